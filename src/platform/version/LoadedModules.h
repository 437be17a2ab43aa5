#pragma once

#include <QList>
#include <QString>

// One module (the program or a shared library) loaded into this process.
struct LoadedModule {
    QString name; // file name
    QString version; // empty when unknown
    QString path; // full path of the file
};

// The modules of this process in load order, the program first. Ours give
// their compiled-in FileVersion, shared libraries the version their file
// name carries ("libQt6Core.so.6.4.2" gives "6.4.2").
QList<LoadedModule> loadedModules();

// The full path of the module whose code holds `address`; the program's own
// path when the module gives no full path.
QString moduleFileContaining(const void *address);

// The version of the module file at `path`, by the same rule.
QString moduleVersion(const QString &path);

// The version a shared library's file name carries after ".so.".
QString sharedLibraryVersion(const QString &fileName);
