#pragma once

#include <QString>

// The two SQL dialects a connection can speak. Units that send statements
// keep one text per dialect side by side and pick by the connection's.
enum class SqlDialect { SqlServer, Sqlite };

// A table or column name quoted for the dialect: [name] with "]" doubled on
// SQL Server, "name" with '"' doubled on SQLite. A dotted name
// (dbo.Movelog) is quoted part by part.
QString quoteSqlName(SqlDialect dialect, const QString &name);
