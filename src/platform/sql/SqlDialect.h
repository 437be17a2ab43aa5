#pragma once

#include <QString>

// The SQL dialects a connection can speak. Units that send statements
// keep one text per dialect side by side and pick by the connection's.
enum class SqlDialect { SqlServer, Sqlite, PostgreSql };

// Of one statement's texts, the one for `dialect`; throws EDatabaseError
// when that one is empty (no form for the dialect).
const QString &dialectText(
    SqlDialect dialect, const QString &sqlServer, const QString &sqlite, const QString &postgreSql);

// One statement as each dialect writes it, side by side.
struct DialectSql {
    QString sqlServer;
    QString sqlite;
    QString postgreSql;

    const QString &text(SqlDialect dialect) const
    {
        return dialectText(dialect, sqlServer, sqlite, postgreSql);
    }
};

// A table or column name quoted for the dialect: [name] with "]" doubled on
// SQL Server, "name" with '"' doubled on SQLite and PostgreSQL. A dotted
// name (dbo.Movelog) is quoted part by part. PostgreSQL folds the unquoted
// names of the schema and the statements to lower case, so a quoted name is
// lower-cased there to meet them.
QString quoteSqlName(SqlDialect dialect, const QString &name);
