#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The suite's tables, written down once. The embedded backend's SQLite DDL,
// the SQL Server and the PostgreSQL table scripts are generated from these.
namespace server {

enum class ColumnType {
    Text, // bounded text; width is the limit
    Memo, // unbounded text
    Integer,
    Float,
    Boolean, // 0/1
    DateTime, // ISO text on the embedded backend
    Blob,
};

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    int width = 0;
    bool notNull = false;
    // Compared without regard to letter case, as a SQL Server site does
    // with its default collation; the embedded schema says so explicitly.
    bool caseInsensitive = false;
    // Compared byte for byte on SQL Server too: row keys use both letter
    // cases, and a case-blind collation would let two keys collide.
    bool exact = false;
    // Trailing blanks do not count in comparisons, as on SQL Server (RTRIM
    // collation on the embedded backend, bpchar on PostgreSQL): booking numbers.
    bool padded = false;
};

struct IndexDef {
    QString name;
    QStringList columns;
    bool unique = false;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QStringList primaryKey;
    QList<IndexDef> indexes;

    const ColumnDef *column(const QString &columnName) const;
};

struct ViewDef {
    QString name;
    QString select; // plain SELECT text both backends accept
};

struct DatabaseDef {
    QString name;
    QList<TableDef> tables;
    QList<ViewDef> views;

    const TableDef *table(const QString &tableName) const;
};

namespace Db {
    inline const QString Jail = QStringLiteral("JAIL");
    inline const QString EmpMast = QStringLiteral("EMPMAST");
    inline const QString UserAccess = QStringLiteral("USERACCESS");
    inline const QString Cfg = QStringLiteral("CFG");
    inline const QString Cad = QStringLiteral("CAD");
    inline const QString Offense = QStringLiteral("OFFENSE");
    inline const QString MctWeb = QStringLiteral("MCT_WEB");
    inline const QString QxAdmin = QStringLiteral("qxadmin");
} // namespace Db

// Version of the schema this release writes; stored in every database.
inline constexpr int SchemaVersion = 5;

// Every suite database the program touches, in a fixed order.
const QList<DatabaseDef> &suiteDatabases();

// The database of that name (compared without regard to letter case), or null.
const DatabaseDef *findDatabase(const QString &name);

// CREATE statements for the embedded backend, each idempotent.
QStringList sqliteStatements(const DatabaseDef &database);

// CREATE statements of one table and its indexes, each idempotent.
QStringList sqliteTableStatements(const TableDef &table);

// The embedded CREATE TABLE of one table under another name, with only the
// columns named in `columns`.
QString sqliteCreateTable(const TableDef &table, const QString &name, const QStringList &columns);

// The T-SQL script that creates the database, its tables, indexes and views
// on SQL Server when they are missing.
QString sqlServerTableScript(const DatabaseDef &database);

// The T-SQL script that adds one table (the audit trail's) to each suite
// database that has it, when missing: for sites with databases of their own.
QString sqlServerUpgradeScript(const QString &tableName);

// The PostgreSQL script that creates the tables, indexes and views of a
// database in the database it runs in, when they are missing. Names are
// made in lower case, as PostgreSQL folds the statements' unquoted names.
QString postgreSqlTableScript(const DatabaseDef &database);

} // namespace server
