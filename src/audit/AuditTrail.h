#pragma once

#include "audit/AuditStatements.h"

#include "platform/ScanSource.h"
#include "platform/json/CompactJson.h"
#include "platform/sql/SqlRows.h"

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QMap>

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>

// Every change the program makes to a custody record, a user or an access
// level leaves one row in the AuditLog table of the same database, written
// in the same transaction. Each row carries SHA-256 over the previous row's
// hash and its own content, in SeqNo order; SeqNo is the table's primary
// key, so two writers can never fork the chain. On PostgreSQL the server
// writes the rows itself (triggers on the audited tables, see
// sql/postgresql/routines/AuditLog.sql): the program only tells it who acts.
namespace audit {

inline const QString LogTable = QStringLiteral("AuditLog");

// Where the audit statements run: the caller's connection, inside the
// caller's transaction. `run` binds `?` placeholders in order.
struct Session {
    std::function<SqlRows(const QString &sql, const QVariantList &values)> run;
    // Asked at each statement: a connection may learn its backend late.
    std::function<SqlDialect()> dialect = [] { return SqlDialect::Sqlite; };
    // Takes back the rows of run(sql, ...) once read, so that the statement
    // can stay prepared for the next run.
    std::function<void(const QString &sql, SqlRows &&rows)> recycle
        = [](const QString &, SqlRows &&) {};
    // A number for the write transaction open on the session that holds the
    // chain's writer lock from its first read to its end (BEGIN IMMEDIATE,
    // UPDLOCK); 0 when there is none. Rows appended in one such transaction
    // chain on without reading the tail and the server time again.
    std::function<quint64()> lockedTransaction = [] { return quint64(0); };
    // A number for whatever transaction is open on the session; 0 outside one.
    std::function<quint64()> transaction = [] { return quint64(0); };
};

// Whether the database server writes the session's audit rows (PostgreSQL,
// by trigger) rather than the program.
bool serverWritesTrail(const Session &session);

// A session on a Qt connection (the site tool's, the embedded server's).
Session sessionOn(const QSqlDatabase &db, SqlDialect dialect = SqlDialect::Sqlite);

// Who makes the changes.
struct Actor {
    QString loginName;
    QString officerNo;
    QString computerName;
    QString programName;
};

using ScanSource = ::ScanSource;
QString scanSourceText(ScanSource source);

struct AuditedTable {
    QString database;
    QString name;
    QString keyColumn;
    QStringList labelColumns; // what a reader knows the row by
    QStringList ignoredColumns; // counters the login routine keeps
    QStringList digestColumns; // secrets: only their digest is kept
};

// Movelog, LocationRules, Counts, CountLines, OfflineReplays, KeepSeparate,
// OverdueAcknowledgements, ReportExports (JAIL), Users (EMPMAST), ACCESSv4
// (USERACCESS).
const QList<AuditedTable> &auditedTables();
const AuditedTable &auditedTable(const QString &name);
QList<AuditedTable> auditedTablesOf(const QString &database);

// A row as stored, column name -> value; empty when there is no row.
using Row = QVariantMap;

// The value of `column` in `row`, whatever case the backend gave the name in.
QVariant rowValue(const Row &row, const QString &column);

// The row `rows` is on.
Row currentRow(const SqlRows &rows);

// The row of `table` whose key is `key`, read on the session.
Row readRow(const Session &session, const AuditedTable &table, const QString &key);

// The audited columns of a record, column -> audited text; a null is absent.
using AuditedValues = QMap<QString, QString>;

// The audited state of each row of a statement over an audited table,
// with what it takes of each column (its name, whether it is left out or
// kept as a digest) worked out once for the statement.
class AuditedColumns {
public:
    AuditedColumns(const AuditedTable &table, const SqlRows &rows);
    QString key(const SqlRows &rows) const;
    AuditedValues values(const SqlRows &rows) const;
    // Whether the current row's audited state is `values`, without
    // building it.
    bool holds(const SqlRows &rows, const AuditedValues &values) const;

    struct Column {
        int index;
        QString name;
        bool secret;
    };
    const QList<Column> &columns() const { return m_columns; }

private:
    QList<Column> m_columns;
    int m_key = -1;
};

// How a row's hash is taken. 1: the rows written before the trail named
// the database login; 2: the version and the login are hashed too.
inline constexpr int CurrentHashVersion = 2;
bool knownHashVersion(int version);

// One audit row.
struct Entry {
    qint64 seqNo = 0;
    QString changedAt; // server time, YYYY-MM-DD HH:MM:SS.zzz
    QString loginName;
    QString officerNo;
    QString computerName;
    QString programName;
    QString tableName;
    QString recordKey;
    QString action; // INSERT, UPDATE, DELETE, BASELINE, BREAK
    QString changes; // JSON {"column": [old, new]}, or the break's findings
    QString scanSource;
    QString prevHash; // empty at the start of a chain segment
    QString rowHash;
    int hashVersion = CurrentHashVersion;
    // The server's login and client the change came from, where the server
    // writes the trail ("movelog_station@10.0.0.5"); empty otherwise.
    QString databaseLogin;

    friend bool operator==(const Entry &, const Entry &) = default;
};

// The bytes a row's hash is taken over: the previous hash, a line feed and
// the row's content as a JSON array in a fixed order (its hash version's).
// The server's trigger builds the same bytes. Empty for an unknown version.
QByteArray hashedText(const Entry &entry);

// SHA-256 (hex) over hashedText(entry); empty for an unknown version.
QString chainHash(const Entry &entry);

// Valid UTF-8 (no surrogates, overlong forms or points past U+10FFFF) that
// does not open with a byte-order mark: a text whose bytes and QStrings
// agree both ways, whatever the backend read it with.
bool isPlainUtf8(QByteArrayView text);

// An audit row with its texts as valid UTF-8, the previous hash in ASCII.
struct EntryBytes {
    qint64 seqNo = 0;
    int hashVersion = CurrentHashVersion;
    QByteArrayView prevHash;
    // ChangedAt, LoginName, OfficerNo, ComputerName, ProgramName, TableName,
    // RecordKey, Action, Changes, ScanSource, DatabaseLogin: the order of
    // the hashed content.
    std::array<QByteArrayView, 11> texts;
    QByteArrayView rowHash;
};

// Checks row after row against its hash, reusing its buffers: the bytes
// hashed are hashedText's for the same row, built straight from the row's.
class ChainHasher {
public:
    // Whether the row's hash is chainHash of the Entry with its texts.
    bool holds(const EntryBytes &entry);

private:
    CompactJson m_content;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
};

// A text column's value as read: on PostgreSQL the statements read texts as
// their UTF-8 bytes, which decode here keeping a byte-order mark at the
// start (the driver's own decoding drops it).
QString textOf(const QVariant &value);

// The audit row the current row of `rows` holds (the columns of the
// statements in AuditSql, in their order).
Entry entryOf(const SqlRows &rows);

// The session's audit rows in SeqNo order: all, those of one table, or
// those of one record.
QList<Entry> readEntries(
    const Session &session, const QString &tableName = {}, const QString &recordKey = {});

// {"column": [old, new]} for every audited column that differs, as the
// text an audit row keeps ("{}" when none does).
QString changedColumns(const AuditedTable &table, const Row &before, const Row &after);

// What the trail says of one record: its last audited values.
struct RecordState {
    AuditedValues values;
    bool deleted = false;
    Entry last;
};

// Applies one audit row of the record to its state. False, leaving the
// state as it was, when the row's changes cannot be read.
bool applyEntry(RecordState &state, const Entry &entry);

// Replays the trail's rows of `tableName`, record key -> state.
QHash<QString, RecordState> replay(const QList<Entry> &entries, const QString &tableName);

// Appends audit rows on a session, inside the caller's write transaction.
class Writer {
public:
    Writer(Session session, Actor actor);

    void setActor(const Actor &actor) { m_actor = actor; }
    const Actor &actor() const { return m_actor; }

    // The writes below return a chain break they met: the tail was not what
    // its hash says, so the row went on after a BREAK row naming the finding.
    // The change is never blocked by it; the caller tells its user.
    using ChainBreak = std::optional<QString>;

    // Runs `change` on record `key` (which may make or remove it) and
    // records what it did to the row. Where the server writes the trail, it
    // tells the server who acts (for the open transaction, which there must
    // be) and leaves the row to the server.
    ChainBreak recordChange(const AuditedTable &table, const QString &key,
        const std::function<void()> &change, ScanSource source = ScanSource::Unknown);
    // The same for a change that touches several records at once.
    ChainBreak recordChanges(const AuditedTable &table, const QStringList &keys,
        const std::function<void()> &change, ScanSource source = ScanSource::Unknown);
    // The same for a change whose rows before and after are known without
    // reading them: nothing is read.
    ChainBreak recordKnownChange(const AuditedTable &table, const QString &key, const Row &before,
        const Row &after, const std::function<void()> &change,
        ScanSource source = ScanSource::Unknown);
    // The same for a change that inserts record `key` under a new key: no
    // row had it before, so only the row after is read.
    ChainBreak recordInsert(const AuditedTable &table, const QString &key,
        const std::function<void()> &change, ScanSource source = ScanSource::Unknown);

    // A BASELINE row for every row of `table` whose current values the
    // trail does not show yet (rows written before the trail existed, or
    // by a bulk load). Returns how many.
    int adoptUnrecorded(const AuditedTable &table);

private:
    // One row for the change of record `key` from `before` to `after`
    // (empty `before`: an insert; empty `after`: a delete). Nothing when no
    // audited column changed.
    ChainBreak record(const AuditedTable &table, const QString &key, const Row &before,
        const Row &after, ScanSource source);
    // Runs `change` with the server writing its rows: tells the server who
    // makes the open transaction's changes, then asks what it met.
    ChainBreak serverRecorded(const std::function<void()> &change, ScanSource source);
    ChainBreak append(Entry entry);
    void insert(Entry &entry);

    Session m_session;
    Actor m_actor;
    // The row this writer appended last, in which locked transaction (0:
    // none).
    struct Appended {
        quint64 transaction = 0;
        Entry entry;
    };
    std::optional<Appended> m_appended;
};

} // namespace audit
