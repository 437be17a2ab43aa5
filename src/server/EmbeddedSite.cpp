#include "EmbeddedSite.h"

#include "EmbeddedServer.h"

#include "Schema.h"
#include "ServerSql.h"
#include "SiteFiles.h"
#include "audit/AuditTrail.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlDateTime.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>

#include <sqlite3.h>

#include <atomic>
#include <optional>

namespace server {

namespace {

    // "MVLG": marks a SQLite file as one of this suite's databases.
    constexpr int ApplicationId = 0x4D564C47;

    QString nextConnectionName()
    {
        static std::atomic<int> counter { 0 };
        return QStringLiteral("movelog_server_%1").arg(++counter);
    }

    [[noreturn]] void failFile(const QString &filePath, const QString &reason)
    {
        throw EDatabaseError(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(filePath), reason));
    }

    // The schema version stored in the file; nothing for a file still to be
    // made. Anything that is not this suite's `database` is refused here,
    // before a single byte of the file is written. The file is read through
    // SQLite alone: closing a descriptor of our own on it would drop the
    // locks this process's connections hold on it.
    std::optional<int> storedVersion(const QString &filePath, const QString &database)
    {
        const QFileInfo file(filePath);
        if (!file.exists() || file.size() == 0)
            return std::nullopt;
        EmbeddedConnection connection(filePath, EmbeddedConnection::Mode::ReadOnly);
        QSqlDatabase &db = connection.db();
        try {
            const int applicationId
                = sql::scalar(db, QStringLiteral("PRAGMA application_id")).toInt();
            if (applicationId != ApplicationId) {
                const int objects
                    = sql::scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt();
                if (applicationId == 0 && objects == 0)
                    return std::nullopt;
                failFile(
                    filePath, QStringLiteral("belongs to another program; it was left untouched"));
            }
            const QVariant owner
                = sql::scalar(db, QStringLiteral("SELECT DatabaseName FROM SchemaVersion"));
            if (owner.toString().compare(database, Qt::CaseInsensitive) != 0) {
                failFile(filePath,
                    QStringLiteral("holds the %1 database, not %2; it was left untouched")
                        .arg(owner.toString(), database));
            }
            const int version
                = sql::scalar(db, QStringLiteral("SELECT Version FROM SchemaVersion")).toInt();
            if (version > SchemaVersion) {
                failFile(filePath,
                    QStringLiteral("was made by a newer release (schema version %1, this "
                                   "release knows up to %2); it was left untouched")
                        .arg(version)
                        .arg(SchemaVersion));
            }
            return version;
        } catch (const EDatabaseError &error) {
            // Already naming the file: refused above, or damaged.
            if (error.message().contains(QDir::toNativeSeparators(filePath)))
                throw;
            if ((sqlite3_extended_errcode(sql::handleOf(db)) & 0xff) == SQLITE_NOTADB)
                failFile(filePath, QStringLiteral("is not a database file; it was left untouched"));
            failFile(filePath,
                QStringLiteral("cannot be read as a database (%1); it was left untouched")
                    .arg(error.message()));
        }
    }

    QStringList columnsOf(QSqlDatabase &db, const QString &table)
    {
        QStringList columns;
        QSqlQuery info
            = sql::run(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), { table });
        while (info.next())
            columns << info.value(0).toString();
        return columns;
    }

    // Makes the table anew from its definition (the columns it has now),
    // keeps its rows, indexes and triggers; views that name it still work.
    void rebuildTable(QSqlDatabase &db, const TableDef &table)
    {
        const QStringList columns = columnsOf(db, table.name);
        QStringList dependents;
        QSqlQuery objects = sql::run(db,
            QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN "
                           "('index', 'trigger') AND sql IS NOT NULL"),
            { table.name });
        while (objects.next())
            dependents << objects.value(0).toString();
        objects.finish();

        const QString rebuilt = table.name + QStringLiteral("_rebuilt");
        QStringList quotedColumns;
        for (const QString &column : columns)
            quotedColumns << u'"' + QString(column).replace(u'"', QStringLiteral("\"\"")) + u'"';
        const QString list = quotedColumns.join(QStringLiteral(", "));
        sql::run(db, sqliteCreateTable(table, rebuilt, columns));
        sql::run(db,
            QStringLiteral("INSERT INTO \"%1\" (%2) SELECT %2 FROM \"%3\"")
                .arg(rebuilt, list, table.name));
        sql::run(db, QStringLiteral("DROP TABLE \"%1\"").arg(table.name));
        // The old renaming rules leave views that name the table alone.
        sql::run(db, QStringLiteral("PRAGMA legacy_alter_table = ON"));
        sql::run(
            db, QStringLiteral("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(rebuilt, table.name));
        sql::run(db, QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        for (const QString &statement : std::as_const(dependents))
            sql::run(db, statement);
    }

    // Version 2 of JAIL: booking numbers compare as on SQL Server (trailing
    // blanks do not count), and the database itself refuses a second active
    // record of a booking. A file that already holds such records is
    // refused, never changed: which record is the right one is for the site
    // to say.
    void oneActiveRecordPerBooking(QSqlDatabase &db, const DatabaseDef &def)
    {
        if (def.name != Db::Jail)
            return;
        QSqlQuery duplicates = sql::run(db,
            QStringLiteral("SELECT BookNo FROM Movelog WHERE Active = 1 GROUP BY BookNo COLLATE "
                           "RTRIM HAVING COUNT(*) > 1 ORDER BY BookNo"));
        QStringList bookings;
        while (duplicates.next())
            bookings << duplicates.value(0).toString();
        duplicates.finish();
        if (!bookings.isEmpty()) {
            constexpr int named = 20;
            QString list = bookings.mid(0, named).join(QStringLiteral(", "));
            if (bookings.size() > named)
                list += QStringLiteral(" and %1 more").arg(bookings.size() - named);
            throw EDatabaseError(
                QStringLiteral("holds more than one active location record for the bookings %1; "
                               "it was left untouched. Close all but one active record of each "
                               "of them, then upgrade again")
                    .arg(list));
        }
        for (const QString &table : { QStringLiteral("Movelog"), QStringLiteral("JailBook") })
            rebuildTable(db, *def.table(table));
        sql::run(db,
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS UX_Movelog_BookNo_Active ON Movelog "
                           "(BookNo) WHERE Active = 1"));
    }

    // Indexes given more columns since they were made are dropped, to be
    // made again with them.
    void dropNarrowerIndexes(QSqlDatabase &db, const DatabaseDef &def)
    {
        for (const TableDef &table : def.tables) {
            for (const IndexDef &index : table.indexes) {
                if (!index.widened)
                    continue;
                const int columns = sql::scalar(
                    db, QStringLiteral("SELECT count(*) FROM pragma_index_info(?)"), { index.name })
                                        .toInt();
                if (columns != 0 && columns != index.columns.size())
                    sql::run(db, QStringLiteral("DROP INDEX \"%1\"").arg(index.name));
            }
        }
    }

    // The steps from one schema version to the next; step 1 makes the schema.
    void applyUpgrade(QSqlDatabase &db, const DatabaseDef &def, int toVersion)
    {
        switch (toVersion) {
        case 1:
            for (const QString &statement : sqliteStatements(def))
                sql::run(db, statement);
            break;
        case 2:
            oneActiveRecordPerBooking(db, def);
            break;
        case 3:
            // The history window reads bookings in name order from an index.
            if (def.name == Db::Jail)
                sql::run(db,
                    QStringLiteral("CREATE INDEX IF NOT EXISTS \"IX_JailBook_LName_FName\" "
                                   "ON \"JailBook\" (\"LName\", \"FName\")"));
            break;
        case 4:
            // The audit trail; rows already there become its baseline, so
            // only what is changed from now on outside the program shows.
            if (const TableDef *log = def.table(audit::LogTable)) {
                for (const QString &statement : sqliteTableStatements(*log))
                    sql::run(db, statement);
                audit::Writer writer(audit::sessionOn(db),
                    { SystemInfo::userName(), {}, SystemInfo::computerName(),
                        QStringLiteral("schema upgrade") });
                // Tables of later versions are not there yet, and empty.
                for (const audit::AuditedTable &table : audit::auditedTablesOf(def.name)) {
                    if (!columnsOf(db, table.name).isEmpty())
                        writer.adoptUnrecorded(table);
                }
            }
            break;
        case 5:
            // Audit rows name their hash version and the database login.
            if (const TableDef *log = def.table(audit::LogTable)) {
                for (const QString &statement :
                    sqliteAddedColumns(*log, columnsOf(db, audit::LogTable)))
                    sql::run(db, statement);
            }
            break;
        case 7:
            // Offline scans replayed, by journal id.
            if (const TableDef *replays = def.table(QStringLiteral("OfflineReplays"))) {
                for (const QString &statement : sqliteTableStatements(*replays))
                    sql::run(db, statement);
            }
            break;
        case 6:
            // Location rules, counts, the change counter and the indexes the
            // roll and the counts read by;
        case 8:
            // keep-separate pairs, acknowledgements of late arrivals and the
            // indexes the alerts read by: every table and index of the
            // definition that the file lacks.
        case 9:
            // The record of exported reports and the indexes the reports
            // read by, the same way.
        case 11:
            // The index audit verify replays the records from, the same way.
            for (const QString &statement : sqliteStatements(def))
                sql::run(db, statement);
            break;
        case 10:
            // The roll reads the inmates in custody from two indexes alone:
            // the one of the bookings in custody widened, the one of the
            // active records by booking added.
            dropNarrowerIndexes(db, def);
            for (const QString &statement : sqliteStatements(def))
                sql::run(db, statement);
            break;
        default:
            throw EDatabaseError(QStringLiteral("No upgrade to schema version %1").arg(toVersion));
        }
    }

    void installDatabase(const QString &dataFolder, const DatabaseDef &def, SiteSharing sharing)
    {
        const QString path = databaseFilePath(dataFolder, def.name);
        const int version = storedVersion(path, def.name).value_or(0);
        if (version == SchemaVersion)
            return;
        // SQLite gives the WAL and shared-memory files the database's mode.
        createSiteFile(path, sharing);
        try {
            EmbeddedConnection connection(path);
            QSqlDatabase &db = connection.db();
            sql::run(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            sql::WriteTransaction transaction(db);
            sql::run(db, QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
            for (int step = version + 1; step <= SchemaVersion; ++step)
                applyUpgrade(db, def, step);
            sql::run(db,
                QStringLiteral("INSERT INTO SchemaVersion (DatabaseName, Version, AppliedAt) "
                               "VALUES (?, ?, ?) ON CONFLICT (DatabaseName) DO UPDATE SET "
                               "Version = excluded.Version, AppliedAt = excluded.AppliedAt"),
                { def.name, SchemaVersion, SqlDateTime::toText(QDateTime::currentDateTime()) });
            transaction.commit();
        } catch (const EDatabaseError &error) {
            failFile(path, error.message());
        }
    }

} // namespace

QString databaseFilePath(const QString &dataFolder, const QString &database)
{
    return QDir(dataFolder).filePath(database + QStringLiteral(".sqlite"));
}

QString lockFolderPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("tempdb"));
}

QString embeddedConnectionString(const QString &dataFolder, const QString &database)
{
    return QStringLiteral("Provider=Embedded;Data Source=%1;Initial Catalog=%2")
        .arg(QDir::cleanPath(QDir(dataFolder).absolutePath()), database);
}

void installSchema(const QString &dataFolder)
{
    // A new data folder is private; an existing one keeps the sharing its
    // administrator gave it.
    const SiteSharing sharing = siteSharingOf(dataFolder);
    const SiteUmask umask(sharing);
    makeSiteFolder(dataFolder, sharing);
    makeSiteFolder(lockFolderPath(dataFolder), sharing);
    // Check every file first, so a foreign one stops the run before any
    // database of the site has been touched.
    for (const DatabaseDef &def : suiteDatabases())
        storedVersion(databaseFilePath(dataFolder, def.name), def.name);
    for (const DatabaseDef &def : suiteDatabases())
        installDatabase(dataFolder, def, sharing);
}

void checkDatabaseFile(const QString &filePath, const QString &database)
{
    if (!QFile::exists(filePath))
        failFile(filePath, QStringLiteral("does not exist"));
    const std::optional<int> version = storedVersion(filePath, database);
    if (version != SchemaVersion) {
        failFile(filePath,
            !version ? QStringLiteral("holds no %1 database").arg(database)
                     : QStringLiteral("has schema version %1; run movelog-admin "
                                      "upgrade-site to bring it to version %2")
                           .arg(*version)
                           .arg(SchemaVersion));
    }
}

EmbeddedConnection::EmbeddedConnection(const QString &filePath, Mode mode)
    : m_name(nextConnectionName())
{
    if (!QFileInfo(filePath).isFile())
        failFile(filePath, QStringLiteral("does not exist"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(filePath);
    m_db.setConnectOptions(mode == Mode::ReadOnly
            ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000")
            : QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open()) {
        const QString reason = m_db.lastError().text();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        failFile(filePath, QStringLiteral("cannot be opened (%1)").arg(reason));
    }
    registerFunctions(m_db);
}

EmbeddedConnection::~EmbeddedConnection()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

} // namespace server
