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
    // A partial (filtered) index: only the rows this condition holds for,
    // written with unquoted names so that every dialect reads it.
    QString where;
    // It had fewer columns in an earlier release: one with another number
    // of columns is dropped and made again.
    bool widened = false;
    // Made on the embedded backend only: it carries a long text so that a
    // reader finds every column it needs in the index, which there spares
    // a read of a table page at random per row; a PostgreSQL index entry
    // cannot hold a text of every length.
    bool embeddedOnly = false;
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
inline constexpr int SchemaVersion = 11;

// Every suite database the program touches, in a fixed order.
const QList<DatabaseDef> &suiteDatabases();

// The database of that name (compared without regard to letter case), or null.
const DatabaseDef *findDatabase(const QString &name);

// CREATE statements for the embedded backend, each idempotent.
QStringList sqliteStatements(const DatabaseDef &database);

// CREATE statements of one table and its indexes, each idempotent.
QStringList sqliteTableStatements(const TableDef &table);

// ALTER statements that add the columns of `table` missing from `existing`.
QStringList sqliteAddedColumns(const TableDef &table, const QStringList &existing);

// The embedded CREATE TABLE of one table under another name, with only the
// columns named in `columns`.
QString sqliteCreateTable(const TableDef &table, const QString &name, const QStringList &columns);

// The T-SQL script that creates the database, its tables, indexes and views
// on SQL Server when they are missing.
QString sqlServerTableScript(const DatabaseDef &database);

// The T-SQL script that adds one table (the audit trail's) to each suite
// database that has it, when missing: for sites with databases of their own.
QString sqlServerUpgradeScript(const QString &tableName);

// The same for several tables, and for the named indexes of tables a site
// already has; `purpose` heads the script.
QString sqlServerUpgradeScript(
    const QString &purpose, const QStringList &tableNames, const QStringList &indexNames);

// sqlServerUpgradeScript for the location rules, the counts, the change
// counter and the indexes the roll and the counts read by.
QString rollUpgradeScript();

// sqlServerUpgradeScript for the keep-separate pairs, the acknowledgements
// of late arrivals and the indexes the alerts read by.
QString alertsUpgradeScript();

// sqlServerUpgradeScript for the record of exported reports and the indexes
// the reports read by.
QString reportsUpgradeScript();

// sqlServerUpgradeScript for the indexes the roll reads the inmates in
// custody from alone.
QString rollIndexesUpgradeScript();

// The PostgreSQL script that creates the tables, indexes and views of a
// database in the database it runs in, when they are missing. Names are
// made in lower case, as PostgreSQL folds the statements' unquoted names.
QString postgreSqlTableScript(const DatabaseDef &database);

} // namespace server
