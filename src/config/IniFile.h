#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

// A site INI file could not be found, opened or lacks a required value.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// A Windows-style INI file held in memory: "[Section]" headers and
// "Key=Value" lines. Section and key names compare without regard to letter
// case, blanks around names and values are dropped, lines starting with ";"
// are comments, and the first of duplicate keys wins (a repeated section
// adds its keys to the first one). Values keep everything after the first
// "=", ";" included, because connection strings live in values.
class IniFile {
public:
    IniFile() = default;

    // Site and settings files hold a few dozen lines. Anything larger than
    // this is refused unread: a file of absurd size would cost seconds and
    // gigabytes to take in.
    static constexpr qint64 MaximumFileSize = 4 * 1024 * 1024;

    // A missing file reads as empty, as the Windows profile functions do;
    // a file that exists but cannot be read, or is larger than
    // MaximumFileSize, raises EIniFileException naming it.
    static IniFile load(const QString &path);
    // The bytes of the file, checked as `load` checks them; nothing when
    // the file does not exist.
    static std::optional<QByteArray> readFile(const QString &path);
    static IniFile fromText(const QString &text);

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;

    QString readString(
        const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Decimal or "0x" hexadecimal; a missing or non-integer value gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    // 0 is false, any other integer true.
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;

    static std::optional<int> parseInteger(const QString &text);

private:
    const QString *find(const QString &section, const QString &key) const;

    // One flat table, keyed by section and key together: a table per
    // section would cost a kilobyte for each one.
    static QString entryName(const QString &section, const QString &key);

    QSet<QString> m_sections; // case-folded names
    QHash<QString, QString> m_values; // entryName of case-folded names
};
