/*
 * Quotes table and column names for each SQL dialect and picks a statement's text for the
 * connection's dialect. quoteSqlName takes a short path for one plain word. Any other name is
 * split with splitDotted at dots outside quoting, each part is unwrapped if already quoted, and
 * then quoted again. dialectText returns a reference to one of its own arguments, so the caller's
 * strings must outlive its use.
 */
#include "platform/sql/SqlDialect.h"

#include "platform/sql/EDatabaseError.h"

#include <QStringList>

#include <algorithm>

namespace {

// Splits at dots outside [...] and "..." quoting.
QStringList splitDotted(const QString &name)
{
    // closing holds the character that ends the current quoted run, or is null outside one, so a
    // dot inside quoting stays text. Example: [my.db].dbo.T gives the parts [my.db], dbo and T.
    QStringList parts;
    QString current;
    QChar closing;
    for (const QChar c : name) {
        if (!closing.isNull()) {
            current += c;
            if (c == closing)
                closing = QChar();
            continue;
        }
        if (c == u'.') {
            parts << current;
            current.clear();
            continue;
        }
        if (c == u'[')
            closing = u']';
        else if (c == u'"')
            closing = u'"';
        current += c;
    }
    // The last part is pushed after the loop, so an empty name gives one empty part and a trailing
    // dot gives an empty last part.
    parts << current;
    return parts;
}

} // namespace

QString quoteSqlName(SqlDialect dialect, const QString &name)
{
    // Most names are one plain word, quoted on every statement built.
    const bool plain = !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](QChar c) {
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'_';
    });
    // Example: Movelog becomes [Movelog] on SQL Server, "movelog" on PostgreSQL and "Movelog" on
    // SQLite.
    if (plain) {
        if (dialect == SqlDialect::SqlServer)
            return u'[' + name + u']';
        return u'"' + (dialect == SqlDialect::PostgreSql ? name.toLower() : name) + u'"';
    }
    QStringList parts;
    for (const QString &part : splitDotted(name)) {
        QString p = part.trimmed();
        // Already quoted parts stay as they are.
        if ((p.startsWith(u'[') && p.endsWith(u']'))
            || (p.startsWith(u'"') && p.endsWith(u'"') && p.size() > 1)) {
            // The quotes are stripped and the doubling is undone, so re-quoting below does not
            // double an already doubled quote. A lone '"' is kept as is because of the size check.
            p = p.mid(1, p.size() - 2);
            p.replace(QStringLiteral("]]"), QStringLiteral("]"));
            p.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        }
        if (dialect == SqlDialect::SqlServer)
            parts << u'[' + QString(p).replace(u']', QStringLiteral("]]")) + u']';
        else if (dialect == SqlDialect::PostgreSql)
            parts << u'"' + p.toLower().replace(u'"', QStringLiteral("\"\"")) + u'"';
        else
            parts << u'"' + QString(p).replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    return parts.join(u'.');
}

const QString &dialectText(
    SqlDialect dialect, const QString &sqlServer, const QString &sqlite, const QString &postgreSql)
{
    // SQL Server is the starting pick, and its display name goes with it.
    const QString *chosen = &sqlServer;
    QString name = QStringLiteral("SQL Server");
    switch (dialect) {
    case SqlDialect::SqlServer:
        break;
    case SqlDialect::Sqlite:
        chosen = &sqlite;
        name = QStringLiteral("SQLite");
        break;
    case SqlDialect::PostgreSql:
        chosen = &postgreSql;
        name = QStringLiteral("PostgreSQL");
        break;
    }
    // Whichever dialect lacks a form, the error names the statement by its SQL Server text, with
    // runs of whitespace collapsed.
    if (chosen->isEmpty()) {
        throw EDatabaseError(
            QStringLiteral("No %1 form of the statement: %2").arg(name, sqlServer.simplified()));
    }
    return *chosen;
}
