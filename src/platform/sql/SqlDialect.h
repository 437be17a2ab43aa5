#pragma once

#include <QString>

// The SQL dialects a connection can speak. Units that send statements
// keep one text per dialect side by side and pick by the connection's.
enum class SqlDialect { SqlServer, Sqlite, PostgreSql };

// One statement as each dialect writes it, side by side.
struct DialectSql {
    QString sqlServer;
    QString sqlite;
    QString postgreSql;

    // The text for `dialect`; throws EDatabaseError when it has none.
    const QString &text(SqlDialect dialect) const;
};

// A table or column name quoted for the dialect: [name] with "]" doubled on
// SQL Server, "name" with '"' doubled on SQLite and PostgreSQL. A dotted
// name (dbo.Movelog) is quoted part by part. PostgreSQL folds the unquoted
// names of the schema and the statements to lower case, so a quoted name is
// lower-cased there to meet them.
QString quoteSqlName(SqlDialect dialect, const QString &name);
