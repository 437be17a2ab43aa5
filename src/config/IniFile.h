#pragma once

#include "platform/Exception.h"

#include <QHash>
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

    // A missing file reads as empty, as the Windows profile functions do;
    // a file that exists but cannot be read raises EIniFileException.
    static IniFile load(const QString &path);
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

    QHash<QString, QHash<QString, QString>> m_sections; // case-folded names
};
