/*
 * Keeps the scans a station takes while its database cannot be reached in a private SQLite file,
 * one per site, and hands them back by state for replay. The constructor opens an existing file
 * only after checking its application id, format version, integrity and columns; a file that fails
 * is renamed aside with its reason kept for setAside(), and a fresh file is created with the
 * Entries table. append stores each scan in its own transaction, stamping its id, Waiting state
 * and any clock-back. select and its wrappers read rows back in Seq order, and the mark methods
 * move one row between states through setState. A failed statement throws EOfflineJournalError.
 */
#include "OfflineJournal.h"

#include "db/QxUniqueID.h"
#include "platform/sql/SqliteCursor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "MLOJ": a file of this program's, not any SQLite file.
constexpr int ApplicationId = 0x4D4C4F4A;
// Written into user_version when a file is created; openExisting refuses a file whose version is
// above this, and accepts a lower or equal one as it is, with no upgrade step.
constexpr int FormatVersion = 1;

// select reads the values back by position in exactly this order, so a column added or moved here
// must be matched there. openExisting also selects these columns to prove the table has them all.
// ScannedAtMs is not listed because only append's clock check reads it.
const char EntryColumns[]
    = "Seq, EntryId, BookNo, Action, CurrentLocation, Destination, ScannedAt, OfficerNo, "
      "OfficerName, LoginName, ComputerName, ScanSource, State, Outcome, RecordKey, "
      "ClockBackSeconds, ResolvedAt, ResolvedBy, Reason";

// Local wall-clock text with milliseconds and no zone; localTime parses with the same format, and
// text that does not match, or is empty, gives an invalid QDateTime.
const QString LocalTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

QString localText(const QDateTime &time)
{
    // An invalid time is written as a null string.
    return time.isValid() ? time.toLocalTime().toString(LocalTimeFormat) : QString();
}

QDateTime localTime(const QVariant &text)
{
    return QDateTime::fromString(text.toString(), LocalTimeFormat);
}

// The message for the last failure on this handle, read before close() clears m_db.
QString sqliteText(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

} // namespace

QString JournalSetAside::message() const
{
    // The native separators show the paths as the officer's system writes them.
    return QStringLiteral("The offline journal %1 could not be used (%2). It was kept aside as %3; "
                          "none of its scans were replayed.")
        .arg(QDir::toNativeSeparators(path), reason, QDir::toNativeSeparators(keptAs));
}

QString OfflineJournal::defaultFolder()
{
    // XDG_STATE_HOME is used only when it is set to an absolute path, as the XDG base-directory
    // rules ask; otherwise the folder falls back to ~/.local/state. The folder is only named here;
    // the constructor makes it.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/movelog");
}

QString OfflineJournal::pathFor(const QString &folder, const QString &siteIni)
{
    // A station may serve several sites; each has a journal of its own.
    const QByteArray site = QFileInfo(siteIni).absoluteFilePath().toUtf8();
    // The absolute path of the INI file is hashed so that each site's file gets its own fixed name
    // whatever characters the path holds. Only the first 16 hex digits of the SHA-256 digest are
    // kept, giving a name such as offline-<16 hex digits>.journal.
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(site, QCryptographicHash::Sha256).toHex());
    return QDir(folder).filePath(QStringLiteral("offline-%1.journal").arg(digest.left(16)));
}

OfflineJournal::OfflineJournal(QString path)
    : m_path(std::move(path))
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // mkpath also succeeds when the folder is already there; the chmod then narrows it to the
    // owner each time a journal is opened.
    if (!QDir().mkpath(folder))
        throw EOfflineJournalError(
            QStringLiteral("The folder of the offline journal %1 cannot be made").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // An existing file that passes openExisting is used as it is. One that fails is closed first,
    // so that no handle or statement is left on it when it is renamed, and then a fresh file is
    // made in its place. If keepAside or create throws, no object is constructed.
    if (QFileInfo::exists(m_path)) {
        QString reason;
        if (openExisting(reason))
            return;
        close();
        keepAside(reason);
    }
    create();
}

OfflineJournal::~OfflineJournal()
{
    close();
}

void OfflineJournal::close()
{
    // Statements go before the connection, since sqlite3_close_v2 only defers the close while
    // prepared statements are still open. Nulling m_db lets close() run again, from the
    // destructor, after a failed open already called it.
    if (m_statements)
        m_statements->close();
    m_statements.reset();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

bool OfflineJournal::openExisting(QString &reason)
{
    // Without SQLITE_OPEN_CREATE, the file must already exist. On any failed check below, the
    // handle is left open, a reason is stored, and false is returned; the constructor does the
    // closing.
    if (sqlite3_open_v2(
            QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        reason = sqliteText(m_db);
        return false;
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    m_statements = std::make_shared<SqliteStatements>(m_db);
    // Each check reads the file; a file that is no database fails the first.
    const auto single = [this](const char *sql, QString &value) {
        std::unique_ptr<SqlCursor> cursor = m_statements->cursor(QString::fromLatin1(sql));
        if (!cursor->exec({}) || !cursor->next()) {
            value = cursor->errorText();
            return false;
        }
        value = cursor->value(0).toString();
        cursor->finish();
        return true;
    };
    QString value;
    if (!single("PRAGMA application_id", value)) {
        reason = value;
        return false;
    }
    // A SQLite file that was never given an application id reads 0, so any other SQLite database
    // is turned away here.
    if (value.toInt() != ApplicationId) {
        reason = QStringLiteral("it is not an offline journal of this program");
        return false;
    }
    if (!single("PRAGMA user_version", value)) {
        reason = value;
        return false;
    }
    if (value.toInt() > FormatVersion) {
        reason = QStringLiteral("it was written by a newer release (format %1)").arg(value);
        return false;
    }
    if (!single("PRAGMA integrity_check", value)) {
        reason = value;
        return false;
    }
    // For the findings a, b, c and d, the reason reads "its integrity check found: a; b; c; ...".
    if (value != QStringLiteral("ok")) {
        // The check lists up to a hundred findings; the first few tell.
        const QStringList findings = value.split(u'\n', Qt::SkipEmptyParts);
        reason = QStringLiteral("its integrity check found: %1%2")
                     .arg(findings.mid(0, 3).join(QStringLiteral("; ")),
                         findings.size() > 3 ? QStringLiteral("; ...") : QString());
        return false;
    }
    // LIMIT 0 reads no rows, yet the statement still names every expected column, so a missing
    // table or column makes exec fail.
    std::unique_ptr<SqlCursor> columns = m_statements->cursor(
        QStringLiteral("SELECT %1 FROM Entries LIMIT 0").arg(QLatin1String(EntryColumns)));
    if (!columns->exec({})) {
        reason = columns->errorText();
        return false;
    }
    columns->finish();
    // WAL and full sync are set only on a file that passed every check; exec throws if either is
    // refused.
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    return true;
}

void OfflineJournal::keepAside(const QString &reason)
{
    // Local time to the second. If that name is already taken, for example by two files set aside
    // within the same second, a counter starting at 2 is added: <path>.damaged-<stamp>-2.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString keptAs = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(keptAs); ++n)
        keptAs = m_path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    // A failed rename throws and names both paths. m_setAside is filled only after the main file
    // has moved.
    if (!QFile::rename(m_path, keptAs))
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 could not be used (%2), nor kept aside as %3")
                .arg(m_path, reason, keptAs));
    // Its log holds the last writes; it goes with it. The shared-memory
    // index is rebuilt from the two.
    QFile::rename(m_path + QStringLiteral("-wal"), keptAs + QStringLiteral("-wal"));
    QFile::remove(m_path + QStringLiteral("-shm"));
    m_setAside = JournalSetAside { m_path, keptAs, reason };
}

void OfflineJournal::create()
{
    // Made private before SQLite opens it: its log files take its mode.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0)
        throw EOfflineJournalError(QStringLiteral("The offline journal %1 cannot be made: %2")
                                       .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    if (sqlite3_open_v2(
            QFile::encodeName(m_path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        // The message is read before close(), which clears the handle it comes from.
        const QString reason = sqliteText(m_db);
        close();
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 cannot be opened: %2").arg(m_path, reason));
    }
    m_statements = std::make_shared<SqliteStatements>(m_db);
    // SQLite cannot switch into WAL inside a transaction, so the mode is set before BEGIN; the id,
    // version and schema are then written between BEGIN IMMEDIATE and COMMIT.
    exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    exec(QStringLiteral("PRAGMA synchronous = FULL"));
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    exec(QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
    exec(QStringLiteral("PRAGMA user_version = %1").arg(FormatVersion));
    // ScannedAtMs sits beside the text time only for append's numeric comparison. The CHECK limits
    // Action to the two enum values, and State starts at 0, which is Waiting.
    exec(QStringLiteral("CREATE TABLE Entries ("
                        "Seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "EntryId TEXT NOT NULL UNIQUE, "
                        "BookNo TEXT NOT NULL, "
                        "Action INTEGER NOT NULL CHECK (Action IN (1, 2)), "
                        "CurrentLocation TEXT, Destination TEXT, "
                        "ScannedAt TEXT NOT NULL, "
                        "ScannedAtMs INTEGER NOT NULL, "
                        "OfficerNo TEXT, OfficerName TEXT, LoginName TEXT, ComputerName TEXT, "
                        "ScanSource TEXT, "
                        "State INTEGER NOT NULL DEFAULT 0, "
                        "Outcome TEXT, RecordKey TEXT, "
                        "ClockBackSeconds INTEGER NOT NULL DEFAULT 0, "
                        "ResolvedAt TEXT, ResolvedBy TEXT, Reason TEXT)"));
    // Serves the per-state reads ordered by Seq: entries, count and oldestOpen.
    exec(QStringLiteral("CREATE INDEX EntriesByState ON Entries (State, Seq)"));
    exec(QStringLiteral("COMMIT"));
}

void OfflineJournal::exec(const QString &sql, const QVariantList &values) const
{
    // Runs one statement through m_statements. Any failure throws with the journal's path, and the
    // cursor is finished only on success.
    std::unique_ptr<SqlCursor> cursor = m_statements->cursor(sql);
    if (!cursor->exec(values))
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 failed: %2").arg(m_path, cursor->errorText()));
    cursor->finish();
}

JournalEntry OfflineJournal::append(JournalEntry entry)
{
    // The id and state set here replace whatever the caller passed.
    entry.id = NewUniqueKey();
    entry.state = JournalEntry::State::Waiting;
    const qint64 at = entry.scannedAt.toMSecsSinceEpoch();
    // Reading the latest time and inserting happen in one IMMEDIATE transaction, so no other
    // connection can add a row between the two. Any exception rolls it back and is rethrown, and
    // the scan is not stored.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // The scans of this outage (or the last one kept) came before this
        // one: a later time among them means the clock went back.
        std::unique_ptr<SqlCursor> latest = m_statements->cursor(
            QStringLiteral("SELECT MAX(ScannedAtMs) FROM Entries WHERE State IN (0, 2) "
                           "OR Seq = (SELECT MAX(Seq) FROM Entries)"));
        if (!latest->exec({}))
            throw EOfflineJournalError(QStringLiteral("The offline journal %1 failed: %2")
                                           .arg(m_path, latest->errorText()));
        // MAX gives NULL when the table is empty, and then no clock-back is noted. For example,
        // with a latest time of 10:00:05.000 and a new one of 10:00:03.400, the gap is 1600 ms,
        // and (1600 + 999) / 1000 gives 2: any part of a second rounds up.
        if (latest->next() && !latest->value(0).isNull() && latest->value(0).toLongLong() > at)
            entry.clockBackSeconds = (latest->value(0).toLongLong() - at + 999) / 1000;
        latest->finish();
        exec(QStringLiteral(
                 "INSERT INTO Entries (EntryId, BookNo, Action, CurrentLocation, Destination, "
                 "ScannedAt, ScannedAtMs, OfficerNo, OfficerName, LoginName, ComputerName, "
                 "ScanSource, ClockBackSeconds) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { entry.id, entry.bookNo, int(entry.action), entry.currentLocation, entry.destination,
                localText(entry.scannedAt), at, entry.officerNo, entry.officerName, entry.loginName,
                entry.computerName, entry.scanSource, entry.clockBackSeconds });
        // Seq is INTEGER PRIMARY KEY, so it is the rowid, and this returns the Seq just given. It
        // is read before COMMIT.
        entry.seq = sqlite3_last_insert_rowid(m_db);
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Called on the raw handle so that a failing rollback cannot throw over the exception
        // being rethrown.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return entry;
}

QList<JournalEntry> OfflineJournal::select(const QString &where, const QVariantList &values) const
{
    // `where` is spliced into the text and `values` bind its placeholders. Rows come back in Seq
    // order, which is the order the scans were kept.
    std::unique_ptr<SqlCursor> cursor
        = m_statements->cursor(QStringLiteral("SELECT %1 FROM Entries WHERE %2 ORDER BY Seq")
                                   .arg(QLatin1String(EntryColumns), where));
    if (!cursor->exec(values))
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 failed: %2").arg(m_path, cursor->errorText()));
    QList<JournalEntry> found;
    while (cursor->next()) {
        JournalEntry e;
        int c = 0;
        // The indexes follow EntryColumns. NULL text comes back as an empty string, and a time
        // that is NULL or does not parse comes back invalid.
        e.seq = cursor->value(c++).toLongLong();
        e.id = cursor->value(c++).toString();
        e.bookNo = cursor->value(c++).toString();
        // The Action cast relies on the table's CHECK, and the State cast on the values that
        // setState and the column default write.
        e.action = JournalEntry::Action(cursor->value(c++).toInt());
        e.currentLocation = cursor->value(c++).toString();
        e.destination = cursor->value(c++).toString();
        e.scannedAt = localTime(cursor->value(c++));
        e.officerNo = cursor->value(c++).toString();
        e.officerName = cursor->value(c++).toString();
        e.loginName = cursor->value(c++).toString();
        e.computerName = cursor->value(c++).toString();
        e.scanSource = cursor->value(c++).toString();
        e.state = JournalEntry::State(cursor->value(c++).toInt());
        e.outcome = cursor->value(c++).toString();
        e.recordKey = cursor->value(c++).toString();
        e.clockBackSeconds = cursor->value(c++).toLongLong();
        e.resolvedAt = localTime(cursor->value(c++));
        e.resolvedBy = cursor->value(c++).toString();
        e.reason = cursor->value(c++).toString();
        found << e;
    }
    cursor->finish();
    return found;
}

QList<JournalEntry> OfflineJournal::entries(JournalEntry::State state) const
{
    return select(QStringLiteral("State = ?"), { int(state) });
}

std::optional<JournalEntry> OfflineJournal::entry(const QString &id) const
{
    // EntryId is UNIQUE, so this finds at most one row.
    const QList<JournalEntry> found = select(QStringLiteral("EntryId = ?"), { id });
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

int OfflineJournal::count(JournalEntry::State state) const
{
    std::unique_ptr<SqlCursor> cursor
        = m_statements->cursor(QStringLiteral("SELECT COUNT(*) FROM Entries WHERE State = ?"));
    // COUNT(*) always returns one row, so a missing row means the query failed.
    if (!cursor->exec({ int(state) }) || !cursor->next())
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 failed: %2").arg(m_path, cursor->errorText()));
    const int n = cursor->value(0).toInt();
    cursor->finish();
    return n;
}

std::optional<QDateTime> OfflineJournal::oldestOpen() const
{
    std::unique_ptr<SqlCursor> cursor = m_statements->cursor(
        QStringLiteral("SELECT ScannedAt FROM Entries WHERE State IN (0, 2) ORDER BY Seq LIMIT 1"));
    if (!cursor->exec({}))
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 failed: %2").arg(m_path, cursor->errorText()));
    std::optional<QDateTime> oldest;
    if (cursor->next())
        oldest = localTime(cursor->value(0));
    cursor->finish();
    return oldest;
}

void OfflineJournal::setState(const QString &id, JournalEntry::State state, const QString &columns,
    const QVariantList &values)
{
    std::unique_ptr<SqlCursor> cursor = m_statements->cursor(
        QStringLiteral("UPDATE Entries SET State = ?, %1 WHERE EntryId = ?").arg(columns));
    // The values bind in this order: the state, then the caller's values for `columns`, then the
    // id. This matches "SET State = ?, columns WHERE EntryId = ?".
    QVariantList bound { int(state) };
    bound << values << id;
    if (!cursor->exec(bound))
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 failed: %2").arg(m_path, cursor->errorText()));
    const int changed = cursor->rowsAffected();
    cursor->finish();
    // Exactly one row must change. Since EntryId is unique, any other count means the id is not in
    // the journal.
    if (changed != 1)
        throw EOfflineJournalError(
            QStringLiteral("The offline journal %1 holds no scan %2").arg(m_path, id));
}

void OfflineJournal::markApplied(const QString &id, const QString &recordKey,
    const QString &outcome, const QDateTime &at, const QString &by)
{
    // Only this state fills RecordKey and ResolvedAt; ResolvedBy is written here too.
    setState(id, JournalEntry::State::Applied,
        QStringLiteral("Outcome = ?, RecordKey = ?, ResolvedAt = ?, ResolvedBy = ?"),
        { outcome, recordKey, localText(at), by });
}

void OfflineJournal::markForReview(const QString &id, const QString &outcome)
{
    // Only State and Outcome change; any resolution fields stay as they were.
    setState(id, JournalEntry::State::Review, QStringLiteral("Outcome = ?"), { outcome });
}

void OfflineJournal::markWaiting(const QString &id, const QString &outcome)
{
    // As with markForReview, only State and Outcome change.
    setState(id, JournalEntry::State::Waiting, QStringLiteral("Outcome = ?"), { outcome });
}

void OfflineJournal::markDiscarded(
    const QString &id, const QString &reason, const QDateTime &at, const QString &by)
{
    // The outcome stays: what the officer saw before dropping it.
    setState(id, JournalEntry::State::Discarded,
        QStringLiteral("Reason = ?, ResolvedAt = ?, ResolvedBy = ?"),
        { reason, localText(at), by });
}
