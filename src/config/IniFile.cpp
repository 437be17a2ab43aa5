/*
 * Loads an INI file for lookups that ignore letter case: readFile caps the size, decode picks the
 * encoding, and fromText parses the lines into a set of section names and a map of values keyed by
 * section and key joined by a line break. Section and key names are trimmed and case-folded both
 * when stored and when looked up in find, so "[Main]" matches "main". Every read goes through
 * find, and readBool through readInteger, so all values are parsed the same way. A missing file
 * gives an empty IniFile, while one too large or unopenable throws EIniFileException.
 */
#include "IniFile.h"

#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

QString decode(const QByteArray &bytes)
{
    // A byte-order mark decides the encoding outright. Without one, the whole input must decode as
    // UTF-8; on any error each byte is read as one Latin-1 character, so a lone byte 0xE9 becomes
    // "é".
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder(bytes);
    }
    // Sites write these files with Windows editors: UTF-8 when it decodes
    // cleanly, else the Western code page.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

std::optional<QByteArray> IniFile::readFile(const QString &path)
{
    QFile file(path);
    // A missing file is no error: load turns the empty optional into an empty IniFile.
    if (!file.exists())
        return std::nullopt;
    if (file.size() > MaximumFileSize) {
        throw EIniFileException(
            QStringLiteral("%1 is %2 bytes long; an INI file may have at most %3 bytes")
                .arg(path)
                .arg(file.size())
                .arg(MaximumFileSize));
    }
    if (!file.open(QIODevice::ReadOnly))
        throw EIniFileException(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    // Read no more than the limit, should the file have grown since.
    QByteArray bytes = file.read(MaximumFileSize + 1);
    if (bytes.size() > MaximumFileSize) {
        throw EIniFileException(
            QStringLiteral("%1 is more than %2 bytes long; an INI file may have at most %2 bytes")
                .arg(path)
                .arg(MaximumFileSize));
    }
    return bytes;
}

IniFile IniFile::load(const QString &path)
{
    const std::optional<QByteArray> bytes = readFile(path);
    return bytes ? fromText(decode(*bytes)) : IniFile();
}

QString IniFile::entryName(const QString &section, const QString &key)
{
    // A line break cannot occur in either name: lines are split at it.
    return section + u'\n' + key;
}

IniFile IniFile::fromText(const QString &text)
{
    IniFile ini;
    std::optional<QString> section;
    // Lines split at '\n' only; trimming drops the '\r' of Windows line ends. Key lines before the
    // first section header are ignored.
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            // A header without ']' takes the rest of the line as its name, so "[Main" gives
            // "main"; text after ']' is ignored. A repeated section merges with the first, its
            // keys added only when absent.
            const qsizetype close = line.indexOf(u']');
            const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            section = name.toString().toCaseFolded();
            ini.m_sections.insert(*section);
            continue;
        }
        // Splitting at the first '=' lets a value hold more: "a=b=c" gives key "a" and value
        // "b=c", whose letter case is kept.
        const qsizetype equals = line.indexOf(u'=');
        if (!section || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed().toString().toCaseFolded();
        if (key.isEmpty())
            continue;
        const QString entry = entryName(*section, key);
        if (!ini.m_values.contains(entry)) // the first of duplicate keys wins
            ini.m_values.insert(entry, line.mid(equals + 1).trimmed().toString());
    }
    return ini;
}

const QString *IniFile::find(const QString &section, const QString &key) const
{
    const auto k = m_values.constFind(
        entryName(section.trimmed().toCaseFolded(), key.trimmed().toCaseFolded()));
    return k == m_values.cend() ? nullptr : &*k;
}

bool IniFile::sectionExists(const QString &section) const
{
    return m_sections.contains(section.trimmed().toCaseFolded());
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    return find(section, key) != nullptr;
}

QString IniFile::readString(
    const QString &section, const QString &key, const QString &defaultValue) const
{
    const QString *value = find(section, key);
    return value ? *value : defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString *value = find(section, key);
    if (!value)
        return defaultValue;
    return parseInteger(*value).value_or(defaultValue);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any nonzero integer is true; a value that is no integer, such as "yes", gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::optional<int> IniFile::parseInteger(const QString &text)
{
    // Accepts one optional sign, an optional "0x", and then only digits of that base: "-0x10"
    // gives -16, while "1 2" or "0x0x1" give nothing.
    QStringView digits = QStringView(text).trimmed();
    bool negative = false;
    if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    int base = 10;
    if (digits.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    }
    // toLongLong would take a second sign, blanks, another "0x" or stop at a
    // NUL; the value must be digits of its base and nothing else.
    const auto isDigit = [base](QChar c) {
        return (c >= u'0' && c <= u'9')
            || (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
    };
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    bool ok = false;
    // toLongLong fails on digits too many for 64 bits, which also gives nothing.
    qlonglong value = digits.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (negative)
        value = -value;
    // Unsigned hex between 0x80000000 and 0xFFFFFFFF is taken as a 32-bit pattern: "0x80000000"
    // gives the lowest int. Any other value out of int range gives nothing.
    if (base == 16 && !negative && value > std::numeric_limits<int>::max()
        && value <= std::numeric_limits<quint32>::max())
        value = static_cast<qint32>(static_cast<quint32>(value)); // 0xFFFFFFFF is -1
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}
