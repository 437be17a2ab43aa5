#pragma once

#include <QString>
#include <QStringList>

// The files that come with the program (its sounds and help file), looked for
// in a list of folders in order. The program's own folder comes first, so a
// build tree or a site that keeps a copy of the program with its files in
// Orvik.App uses those; the data folder of the installed package comes next.
class ProgramFiles {
public:
    explicit ProgramFiles(QStringList folders);

    // Beside the running program, then the installed data folder.
    static ProgramFiles installed();
    // The data folder the package installs the program's files into.
    static QString installedDataFolder();

    const QStringList &folders() const { return m_folders; }

    // The file in the first folder that has it; empty when none has.
    QString find(const QString &fileName) const;
    // Where the file is looked for, in order.
    QStringList candidates(const QString &fileName) const;

private:
    QStringList m_folders;
};
