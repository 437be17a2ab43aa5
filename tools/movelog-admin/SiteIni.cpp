/*
 * Reads and rewrites one value at a time in the site's INI files, treating each file as a list of
 * lines. readLines loads the file, isSection and isKey classify each line, and value and setValue
 * walk the lines while tracking the current section. setValue touches only one line and then
 * writes the whole list back.
 */
#include "SiteIni.h"

#include "config/IniFile.h"
#include "platform/Exception.h"

#include <QSaveFile>
#include <QStringList>

namespace SiteIni {

namespace {

    QStringList readLines(const QString &filePath)
    {
        const std::optional<QByteArray> bytes = IniFile::readFile(filePath);
        if (!bytes)
            throw Exception(QStringLiteral("Cannot read %1: it does not exist").arg(filePath));
        // CRLF becomes LF. A final newline leaves an empty last element, which join turns back
        // into the final newline on write.
        return QString::fromUtf8(*bytes)
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .split(u'\n');
    }

    bool isSection(const QString &line, QString *name)
    {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
            return false;
        *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
        return true;
    }

    bool isKey(const QString &line, const QString &key)
    {
        const qsizetype equals = line.indexOf(u'=');
        // The test equals > 0 also passes over a line that begins with '='.
        return equals > 0 && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0;
    }

} // namespace

QString value(const QString &filePath, const QString &section, const QString &key)
{
    // The first match wins. An empty result means either no such key or an empty value.
    QString current;
    for (const QString &line : readLines(filePath)) {
        QString name;
        if (isSection(line, &name))
            current = name;
        else if (current.compare(section, Qt::CaseInsensitive) == 0 && isKey(line, key))
            return line.mid(line.indexOf(u'=') + 1).trimmed();
    }
    return {};
}

void setValue(
    const QString &filePath, const QString &section, const QString &key, const QString &value)
{
    QStringList lines = readLines(filePath);
    const QString entry = key + u'=' + value;
    QString current;
    // One past the section's last non-blank line, so a new key goes after the section's content
    // and before its trailing blank lines: for [S], A=1, blank, [T] this ends as 2, and B=2 lands
    // right after A=1.
    qsizetype sectionEnd = -1;
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSection(lines[i], &name)) {
            current = name;
            if (current.compare(section, Qt::CaseInsensitive) == 0)
                sectionEnd = i + 1;
            continue;
        }
        if (current.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        if (isKey(lines[i], key)) {
            lines[i] = entry;
            done = true;
        } else if (!lines[i].trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            // Drops the empty element left by a final newline, so exactly one blank line comes
            // before the new section.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            lines << QString() << u'[' + section + u']' << entry << QString();
        } else {
            lines.insert(sectionEnd, entry);
        }
    }
    // QSaveFile replaces the file only on commit, so a failed write leaves the old file whole.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)
        || file.write(lines.join(u'\n').toUtf8()) < 0 || !file.commit())
        throw Exception(QStringLiteral("Cannot write %1: %2").arg(filePath, file.errorString()));
}

} // namespace SiteIni
