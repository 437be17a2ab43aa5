#include "platform/sql/ConnectionString.h"

#include "platform/sql/EDatabaseError.h"

#include <algorithm>

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// ODBC's braces quote a value too; only redaction reads them, so that no
// secret slips out of a string written for an ODBC driver.
enum class Quoting { Quotes, QuotesAndBraces };

bool opensQuoted(QChar c, Quoting quoting)
{
    return isQuote(c) || (quoting == Quoting::QuotesAndBraces && c == u'{');
}

QChar closerOf(QChar opener)
{
    return opener == u'{' ? QChar(u'}') : opener;
}

// The end of the quoted value whose opening quote is at `open`: the index
// just past its closing quote, or -1 when it is never closed. A doubled
// closing quote inside stands for one.
qsizetype endOfQuoted(const QString &text, qsizetype open)
{
    const QChar closer = closerOf(text.at(open));
    for (qsizetype pos = open + 1; pos < text.size(); ++pos) {
        if (text.at(pos) != closer)
            continue;
        if (pos + 1 < text.size() && text.at(pos + 1) == closer) {
            ++pos;
            continue;
        }
        return pos + 1;
    }
    return -1;
}

// The position of a value's opening quote: the first non-blank of `raw`
// from `from` on, when that opens a quoted value; else -1.
qsizetype openingQuote(const QString &raw, qsizetype from, Quoting quoting)
{
    qsizetype pos = from;
    while (pos < raw.size() && raw.at(pos).isSpace())
        ++pos;
    return pos < raw.size() && opensQuoted(raw.at(pos), quoting) ? pos : -1;
}

// Where the value of an item starts when it is quoted: the first non-blank
// after the item's first "=", when that is a quote; else -1.
qsizetype quoteOfItem(const QString &text, qsizetype itemStart, Quoting quoting)
{
    // Looked for up to the item's first ";" only, so a long run of items
    // without "=" costs linear time, not quadratic.
    qsizetype pos = itemStart;
    while (pos < text.size() && text.at(pos) != u'=' && text.at(pos) != u';')
        ++pos;
    if (pos == text.size() || text.at(pos) == u';')
        return -1;
    return openingQuote(text, pos + 1, quoting);
}

QStringList splitItemsWith(const QString &text, Quoting quoting)
{
    QStringList items;
    qsizetype start = 0;
    for (;;) {
        qsizetype searchFrom = start;
        if (const qsizetype quote = quoteOfItem(text, start, quoting); quote >= 0) {
            // An unclosed quote runs to the end of the text.
            const qsizetype end = endOfQuoted(text, quote);
            searchFrom = end < 0 ? text.size() : end;
        }
        const qsizetype semi = text.indexOf(u';', searchFrom);
        if (semi < 0) {
            items << text.mid(start);
            return items;
        }
        items << text.mid(start, semi - start);
        start = semi + 1;
    }
}

[[noreturn]] void failAt(qsizetype position, const char *what)
{
    throw EDatabaseError(QStringLiteral("Invalid connection string: %1 at character %2")
                             .arg(QLatin1String(what))
                             .arg(position + 1));
}

// The value of an item from the text after its "=", which starts at
// `offset` in the whole string: unquoted, or trimmed.
QString valueOf(const QString &raw, qsizetype offset)
{
    const qsizetype pos = openingQuote(raw, 0, Quoting::Quotes);
    if (pos < 0)
        return raw.trimmed();
    const qsizetype end = endOfQuoted(raw, pos);
    if (end < 0)
        failAt(offset + pos, "a quoted value without its closing quote");
    if (!raw.mid(end).trimmed().isEmpty())
        failAt(offset + end, "text after a quoted value");
    const QChar quote = raw.at(pos);
    QString value = raw.mid(pos + 1, end - pos - 2);
    value.replace(QString(2, quote), QString(quote));
    return value;
}

} // namespace

QStringList ConnectionString::splitItems(const QString &text)
{
    return splitItemsWith(text, Quoting::Quotes);
}

ConnectionString ConnectionString::parse(const QString &text)
{
    ConnectionString result;
    result.m_text = text;
    qsizetype offset = 0;
    for (const QString &raw : splitItems(text)) {
        const qsizetype eq = raw.indexOf(u'=');
        // An item without "=" carries no setting; skip it.
        if (eq >= 0) {
            Item item { raw.left(eq).trimmed(), valueOf(raw.mid(eq + 1), offset + eq + 1) };
            if (!item.key.isEmpty() && !result.contains(item.key))
                result.m_items.append(item);
        }
        offset += raw.size() + 1;
    }
    if (result.m_items.isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("Invalid connection string: no Key=Value item found in its %1 "
                           "characters")
                .arg(text.size()));
    }
    return result;
}

bool ConnectionString::contains(const QString &key) const
{
    for (const Item &item : m_items) {
        if (item.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString ConnectionString::value(const QString &key, const QString &fallback) const
{
    for (const Item &item : m_items) {
        if (item.key.compare(key, Qt::CaseInsensitive) == 0)
            return item.value;
    }
    return fallback;
}

bool ConnectionString::isSecretKey(const QString &key)
{
    // "Password", "PWD" and every provider's variant of them ("Jet
    // OLEDB:Database Password", "ProxyPassword", "Passwd", ...).
    const QString name = key.trimmed();
    for (const QLatin1String ending :
        { QLatin1String("password"), QLatin1String("pwd"), QLatin1String("passwd") }) {
        if (name.endsWith(ending, Qt::CaseInsensitive))
            return true;
    }
    return name.compare(QLatin1String("Pass"), Qt::CaseInsensitive) == 0;
}

QString ConnectionString::writtenValue(const QString &value)
{
    const bool plain = value == value.trimmed()
        && std::none_of(value.begin(), value.end(),
            [](QChar c) { return c == u';' || c == u'=' || c == u'{' || c == u'}' || isQuote(c); });
    if (plain)
        return value;
    const QChar quote = value.contains(u'"') && !value.contains(u'\'') ? u'\'' : u'"';
    QString quoted = value;
    quoted.replace(quote, QString(2, quote));
    return quote + quoted + quote;
}

QString ConnectionString::write(const QList<Item> &items)
{
    QStringList written;
    for (const Item &item : items)
        written << item.key + u'=' + writtenValue(item.value);
    return written.join(u';');
}

namespace {

// Beyond this many connection strings inside one another a value is hidden
// whole rather than read further.
constexpr int MaximumNesting = 16;

QString redactedItems(const QString &text, int depth);

// A value that may itself be a connection string, quoted or not, with its
// secrets hidden; a value without "=" holds none.
QString redactedValue(const QString &raw, int depth)
{
    if (!raw.contains(u'='))
        return raw;
    if (depth >= MaximumNesting)
        return QStringLiteral("***");
    const qsizetype open = openingQuote(raw, 0, Quoting::QuotesAndBraces);
    if (open < 0)
        return redactedItems(raw, depth + 1);
    const qsizetype end = endOfQuoted(raw, open);
    // Where an unclosed value would end is anyone's guess.
    if (end < 0)
        return QStringLiteral("***");
    const QChar closer = closerOf(raw.at(open));
    const QString doubled(2, closer);
    QString inner = raw.mid(open + 1, end - open - 2);
    inner.replace(doubled, QString(closer));
    QString redacted = redactedItems(inner, depth + 1);
    if (redacted == inner)
        return raw;
    redacted.replace(QString(closer), doubled);
    return raw.left(open + 1) + redacted + closer + raw.mid(end);
}

QString redactedItems(const QString &text, int depth)
{
    QStringList items = splitItemsWith(text, Quoting::QuotesAndBraces);
    for (QString &item : items) {
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0)
            continue;
        item = item.left(eq + 1)
            + (ConnectionString::isSecretKey(item.left(eq))
                    ? QStringLiteral("***")
                    : redactedValue(item.mid(eq + 1), depth));
    }
    return items.join(u';');
}

} // namespace

QString ConnectionString::redact(const QString &text)
{
    return redactedItems(text, 0);
}

QString odbcQuoted(const QString &value)
{
    const bool needsBraces = value.contains(u';') || value.contains(u'{') || value.contains(u'}')
        || value.contains(u'=') || value != value.trimmed();
    if (!needsBraces)
        return value;
    QString escaped = value;
    escaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + escaped + u'}';
}

namespace {

bool isTrue(const QString &value)
{
    static const QStringList yes { QStringLiteral("SSPI"), QStringLiteral("true"),
        QStringLiteral("yes"), QStringLiteral("1") };
    return yes.contains(value.trimmed(), Qt::CaseInsensitive);
}

bool isFreeTds(const QString &driver)
{
    return driver.contains(QStringLiteral("FreeTDS"), Qt::CaseInsensitive)
        || driver.contains(QStringLiteral("tdsodbc"), Qt::CaseInsensitive);
}

} // namespace

QString sqlServerOdbcConnectString(const ConnectionString &oleDb, const QString &driver)
{
    // OLE DB keys (and their common synonyms) and the ODBC key each becomes.
    struct Mapping {
        QStringList oleDbKeys;
        QString odbcKey;
    };
    static const QList<Mapping> mappings {
        { { QStringLiteral("Initial Catalog"), QStringLiteral("Database") },
            QStringLiteral("Database") },
        { { QStringLiteral("User ID"), QStringLiteral("UID"), QStringLiteral("User") },
            QStringLiteral("UID") },
        { { QStringLiteral("Password"), QStringLiteral("PWD") }, QStringLiteral("PWD") },
        { { QStringLiteral("Application Name"), QStringLiteral("APP") }, QStringLiteral("APP") },
        { { QStringLiteral("Workstation ID"), QStringLiteral("WSID") }, QStringLiteral("WSID") },
        { { QStringLiteral("Current Language"), QStringLiteral("Language") },
            QStringLiteral("Language") },
        { { QStringLiteral("Use Encryption for Data"), QStringLiteral("Encrypt") },
            QStringLiteral("Encrypt") },
        { { QStringLiteral("Trust Server Certificate"), QStringLiteral("TrustServerCertificate") },
            QStringLiteral("TrustServerCertificate") },
    };
    auto firstOf = [&](const QStringList &keys) {
        for (const QString &key : keys) {
            if (oleDb.contains(key))
                return oleDb.value(key);
        }
        return QString();
    };

    QStringList parts { QStringLiteral("Driver=") + odbcQuoted(driver) };

    QString server = firstOf({ QStringLiteral("Data Source"), QStringLiteral("Server"),
        QStringLiteral("Address"), QStringLiteral("Network Address") });
    // "tcp:host,port" is the OLE DB way to name a port; FreeTDS wants it apart.
    if (server.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive))
        server = server.mid(4);
    const qsizetype comma = server.indexOf(u',');
    if (comma >= 0 && isFreeTds(driver)) {
        parts << QStringLiteral("Server=") + odbcQuoted(server.left(comma).trimmed());
        parts << QStringLiteral("Port=") + odbcQuoted(server.mid(comma + 1).trimmed());
    } else if (!server.isEmpty()) {
        parts << QStringLiteral("Server=") + odbcQuoted(server);
    }

    for (const Mapping &m : mappings) {
        const QString value = firstOf(m.oleDbKeys);
        if (!value.isEmpty())
            parts << m.odbcKey + u'=' + odbcQuoted(value);
    }
    const QString integrated
        = firstOf({ QStringLiteral("Integrated Security"), QStringLiteral("Trusted_Connection") });
    if (isTrue(integrated))
        parts << QStringLiteral("Trusted_Connection=Yes");
    return parts.join(u';');
}
