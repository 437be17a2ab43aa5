#pragma once

#include <QList>
#include <QString>

// An OLE DB style connection string: "Key=Value" items separated by ";".
// A value may be quoted ("..." or '...', the quote doubled inside) so that it
// can hold ";". Keys compare without regard to letter case; the first of
// duplicate keys wins, as the OLE DB providers read them.
class ConnectionString {
public:
    struct Item {
        QString key;
        QString value;
    };

    ConnectionString() = default;

    // Throws EDatabaseError when the text holds no "Key=Value" item at all or
    // a quoted value is malformed; the message gives the position, never the
    // text, which may hold a password.
    static ConnectionString parse(const QString &text);

    // The items as written, split at every ";" outside a quoted value, as
    // QString::split would: "a;" gives "a" and "", empty text one empty item.
    static QStringList splitItems(const QString &text);

    const QList<Item> &items() const { return m_items; }
    bool contains(const QString &key) const;
    QString value(const QString &key, const QString &fallback = {}) const;

    // The items as text that parse() reads back unchanged: a value is
    // quoted when it holds ";", "=", a quote or a brace or has blanks at
    // its ends, so no value can end its item early or add keys.
    static QString write(const QList<Item> &items);
    // One value as write() puts it after its "=".
    static QString writtenValue(const QString &value);

    // Keys whose values are secrets: they never appear in a message or log.
    static bool isSecretKey(const QString &key);

    // The text with every secret value replaced by "***": the one form in
    // which a connection string may appear in a message or log. Reads any
    // text, malformed or not; values quoted with quotes or ODBC's braces are
    // read whole, and a quoted or plain value that is itself a connection
    // string (Extended Properties and the like) is redacted too.
    static QString redact(const QString &text);
    QString redacted() const { return redact(m_text); }

private:
    QString m_text;
    QList<Item> m_items;
};

// The ODBC connection string for a SQL Server OLE DB string (Data Source,
// Initial Catalog, Integrated Security, User ID, Password and the like),
// using the ODBC driver `driver`. Unknown OLE DB keys are dropped.
QString sqlServerOdbcConnectString(const ConnectionString &oleDb, const QString &driver);

// Wraps an ODBC value in braces when it needs them, doubling any "}".
QString odbcQuoted(const QString &value);
