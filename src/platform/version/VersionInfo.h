#pragma once

#include <QHash>
#include <QString>

// Reads the version information a module of ours carries in its file (the
// ".movelog_version" section that movelog_version_info() compiles in), as
// a version resource is read from a program file.
class TVersionInfo {
public:
    // What a key reads when the file or the key is absent.
    static QString ValueNotAvailable();

    TVersionInfo() = default;
    explicit TVersionInfo(const QString &filePath) { setFilePath(filePath); }

    // Points the reader at a file and reads it.
    void setFilePath(const QString &filePath);
    QString FilePath() const { return FFilePath; }

    // The file could be read and carries version information.
    bool Valid() const { return FValid; }

    QString FileVersion() const { return Value(QStringLiteral("FileVersion")); }
    QString ProductName() const { return Value(QStringLiteral("ProductName")); }
    QString FileDescription() const { return Value(QStringLiteral("FileDescription")); }
    // Any key of the information, custom keys included.
    QString Value(const QString &key) const;

private:
    QString FFilePath;
    bool FValid = false;
    QHash<QString, QString> FValues;
};
