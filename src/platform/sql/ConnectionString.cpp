#include "platform/sql/ConnectionString.h"

#include "platform/sql/EDatabaseError.h"

namespace {

// Reads a value starting at `pos`: quoted ("..." or '...', the quote
// doubled inside) or plain up to the next ";". Leaves `pos` on the ";" or
// at the end.
QString readValue(const QString &text, qsizetype &pos)
{
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
    if (pos < text.size() && (text.at(pos) == u'"' || text.at(pos) == u'\'')) {
        const QChar quote = text.at(pos++);
        QString value;
        while (pos < text.size()) {
            if (text.at(pos) == quote) {
                if (pos + 1 < text.size() && text.at(pos + 1) == quote) {
                    value += quote;
                    pos += 2;
                    continue;
                }
                ++pos;
                break;
            }
            value += text.at(pos++);
        }
        while (pos < text.size() && text.at(pos) != u';')
            ++pos; // blanks after the closing quote
        return value;
    }
    const qsizetype end = text.indexOf(u';', pos);
    const qsizetype stop = end < 0 ? text.size() : end;
    QString value = text.mid(pos, stop - pos).trimmed();
    pos = stop;
    return value;
}

} // namespace

ConnectionString ConnectionString::parse(const QString &text)
{
    ConnectionString result;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype eq = text.indexOf(u'=', pos);
        const qsizetype semi = text.indexOf(u';', pos);
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // An item without "=" carries no setting; skip it.
            pos = semi < 0 ? text.size() : semi + 1;
            continue;
        }
        Item item;
        item.key = text.mid(pos, eq - pos).trimmed();
        pos = eq + 1;
        item.value = readValue(text, pos);
        if (pos < text.size())
            ++pos; // the ";"
        if (!item.key.isEmpty() && !result.contains(item.key))
            result.m_items.append(item);
    }
    if (result.m_items.isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("Invalid connection string: no Key=Value item found in \"%1\"")
                .arg(text));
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
    static const QStringList secrets { QStringLiteral("Password"), QStringLiteral("PWD"),
        QStringLiteral("Pass") };
    return secrets.contains(key.trimmed(), Qt::CaseInsensitive);
}

QString ConnectionString::redacted() const
{
    QStringList parts;
    for (const Item &item : m_items)
        parts << item.key + u'=' + (isSecretKey(item.key) ? QStringLiteral("***") : item.value);
    return parts.join(u';');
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
