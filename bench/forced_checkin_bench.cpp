// What a forced check-in costs beside the bare statements a correct move
// needs: the same move through the engine and store, and written by hand
// with the SQLite C API and system calls (statements prepared once, same
// file and settings: WAL, synchronous FULL). Prints project ÷ bare at 10^3,
// 10^5 and 10^6 rows in Movelog, with the audit rows omitted and written.
#include "BenchSite.h"

#include "tracking/JailBooking.h"
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "audit/AuditTrail.h"
#include "db/QxUniqueID.h"
#include "platform/clock/Clock.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sysinfo/SystemInfo.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using AuditRows = MovelogTableStore::AuditRows;

// These are the Movelog row counts of the ratio table, and a separate site is seeded for each.
constexpr int Sizes[] = { 1000, 100000, 1000000 };
// This must be one of Sizes, because the timed benchmarks and that size's ratio rows share one
// site.
constexpr int LargestSize = 1000000;
constexpr int Iterations = 40;
constexpr int Repetitions = 3;
// Moves of each side for a ratio, taken in turns so that both meet the
// same disk.
constexpr int Pairs = 100;

BenchSite &siteOf(int rows)
{
    // The largest site also serves the four timed benchmarks.
    static std::map<int, std::unique_ptr<BenchSite>> sites;
    std::unique_ptr<BenchSite> &site = sites[rows];
    if (!site) {
        // The largest site's forced pool needs 4 × 40 × 3 = 480 bookings for the four timed
        // benchmarks, plus 2 × 2 × 100 = 400 for printRatio: two audit settings, two bookings per
        // pair. That is 880 in all, while the other sizes get 400. Both pools get this size,
        // though only the forced pool is drawn from.
        const int timed = rows == LargestSize ? 4 * Iterations * Repetitions : 0;
        site = std::make_unique<BenchSite>(rows, timed + 2 * 2 * Pairs);
    }
    return *site;
}

const char *auditText(AuditRows audit)
{
    return audit == AuditRows::Written ? "on" : "off";
}

// Only the calling thread's processor time is counted, so time spent waiting for the disk sync is
// left out.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Mean wall and processor seconds per move of one side. The wall time is
// mostly the commit's sync to disk; the processor time is what the layers
// above SQLite add.
struct Mean {
    double wall = 0;
    double cpu = 0;
    int moves = 0;

    // Processor time is read before and after the wall clock, so the wall span sits inside the
    // processor span. Each call adds one move.
    template <typename Move> void time(Move move)
    {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        move();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += threadCpuSeconds() - cpuStart;
        ++moves;
    }
    // With no moves the result is 0 instead of a division by zero.
    double wallMs() const { return moves ? wall / moves * 1e3 : 0; }
    double cpuMs() const { return moves ? cpu / moves * 1e3 : 0; }
};

// A station checking bookings in at Here, where they are not expected.
class ProjectStation {
public:
    // Members are built in declaration order: m_jail exists before m_store and m_bookings take it,
    // and m_engine comes last over the other four. The connect string is set and the connection
    // opened only afterwards, in the body.
    ProjectStation(BenchSite &site, AuditRows audit)
        : m_store(m_jail, MovelogTableStore::ReloadScope::Booking, audit)
    {
        m_jail.SetConnectString(site.connectString());
        m_jail.Open();
        m_engine.setOfficer(QStringLiteral("1"), QStringLiteral("bench"));
    }

    // False when the move did not end at the station's location.
    bool move(const QString &bookNo)
    {
        // A check-in at Here with no next location is submitted. Any confirmation is answered yes
        // by m_prompts, and an error box ends the program.
        const SubmissionResult result = m_engine.Submit(
            { bookNo, StationSelection { ScanAction::CheckIn, BenchSite::Here, QString() } });
        // A missing displayed record counts as a failed move.
        return result.displayed && result.displayed->Location == BenchSite::Here;
    }

private:
    SqlConnection m_jail;
    MovelogTableStore m_store;
    JailBookQueryLookup m_bookings { m_jail };
    AlwaysYes m_prompts;
    Silent m_sounds;
    MovelogEngine m_engine { m_store, m_bookings, m_prompts, m_sounds };
};

// The work of a correct forced check-in, nothing else: find the booking,
// read its rows through the index; take the row's lock file (create 0600,
// flock, check it is still the named file, write the holder row); BEGIN
// IMMEDIATE; re-read the active row by key and check it is unchanged;
// UPDATE the four changed columns; INSERT the next row; with the audit on,
// read the chain's tail and the server time once and insert one hashed audit
// row per written row; COMMIT; unlink and close the lock file.
class BareMove {
public:
    BareMove(BenchSite &site, AuditRows audit)
        : m_audit(audit)
    {
        const QByteArray path
            = server::databaseFilePath(site.dataFolder(), QStringLiteral("JAIL")).toUtf8();
        // The same JAIL file is opened with the program's settings. The ten-second busy timeout
        // lets it wait on another connection's write lock instead of failing at once.
        check(sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr));
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        sqlite3_busy_timeout(m_db, 10000);
        // Lock files live in Data/tempdb. mkdir's result is ignored so that an existing folder is
        // accepted, and it is the directory open that fails when the folder is missing.
        const QByteArray lockFolder
            = QFile::encodeName(QDir(site.dataFolder()).filePath(QStringLiteral("tempdb")));
        ::mkdir(lockFolder.constData(), 0700);
        m_lockFolder = ::open(lockFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_lockFolder < 0)
            qFatal("cannot open %s", lockFolder.constData());
        // The holder JSON is left open here. takeLock appends TimeLocked and the closing brace on
        // each lock.
        m_holder = QStringLiteral(R"({"ComputerName":"%1","UserName":"%2","ProgramName":"%3")")
                       .arg(SystemInfo::computerName(), SystemInfo::userName(),
                           SystemInfo::programFileName())
                       .toUtf8();

        QStringList columns;
        for (const JailBookColumn column : JailBookColumns())
            columns << JailBookColumnName(column);
        // The booking columns come in JailBookColumns order, and move takes column 0 as the MNI.
        m_booking = prepare(QStringLiteral("SELECT %1 FROM jailbook WHERE BookNo = ?")
                                .arg(columns.join(QStringLiteral(", ")))
                                .toUtf8());
        // move reads SELECT * by index: 0 Status, 7 Location, 14 Comments, 15 Active, 16
        // UNIQUEKEY. These indexes rely on Movelog's column order in the installed schema.
        m_rows = prepare("SELECT * FROM Movelog WHERE BookNo = ?");
        // BEGIN IMMEDIATE takes the write lock at once, so no other writer can come between the
        // reread and the writes.
        m_begin = prepare("BEGIN IMMEDIATE");
        m_reread = prepare("SELECT * FROM Movelog WHERE UNIQUEKEY = ?");
        m_close = prepare("UPDATE Movelog SET Status = 3, Active = 0, Exception = 3, Comments = ? "
                          "WHERE UNIQUEKEY = ?");
        m_open = prepare(
            "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, Location, "
            "CheckInOfficerNo, CheckInOfficerName, Active, Exception, Comments, UNIQUEKEY) "
            "VALUES (1, ?, ?, ?, ?, ?, '1', 'bench', 1, 1, ?, ?)");
        // This reads the chain's tail: the highest SeqNo and its hash, which link the next audit
        // row.
        m_tail = prepare("SELECT SeqNo, RowHash FROM AuditLog ORDER BY SeqNo DESC LIMIT 1");
        m_serverTime = prepare("SELECT strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')");
        m_auditRow = prepare(
            "INSERT INTO AuditLog (SeqNo, ChangedAt, LoginName, OfficerNo, ComputerName, "
            "ProgramName, TableName, RecordKey, Action, Changes, ScanSource, PrevHash, RowHash) "
            "VALUES (?, ?, ?, '', ?, ?, 'Movelog', ?, ?, ?, '', ?, ?)");
        m_commit = prepare("COMMIT");
    }

    ~BareMove()
    {
        for (sqlite3_stmt *statement : { m_booking, m_rows, m_begin, m_reread, m_close, m_open,
                 m_tail, m_serverTime, m_auditRow, m_commit })
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
        ::close(m_lockFolder);
    }

    void move(const QByteArray &bookNo)
    {
        bind(m_booking, { bookNo });
        if (sqlite3_step(m_booking) != SQLITE_ROW)
            qFatal("booking %s not found", bookNo.constData());
        const QByteArray mni = text(m_booking, 0);
        sqlite3_reset(m_booking);

        QByteArray activeKey;
        QByteArray location;
        bind(m_rows, { bookNo });
        // Every row of the booking is scanned, and the last one with Active = 1 wins. If none is
        // active, activeKey stays empty and the reread finds no row, which ends the program.
        while (sqlite3_step(m_rows) == SQLITE_ROW) {
            if (sqlite3_column_int(m_rows, 15) == 1) {
                activeKey = text(m_rows, 16);
                location = text(m_rows, 7);
            }
        }
        sqlite3_reset(m_rows);

        const QByteArray lockName = "LOCK-JAIL.MOVELOG." + activeKey + ".lock";
        const int lock = takeLock(lockName);

        // The check-in date and the check-in time both take this one local timestamp with
        // milliseconds.
        const QByteArray now = QDateTime::currentDateTime()
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                   .toUtf8();
        const QByteArray key = NewUniqueKey().toUtf8();
        // The lock file is taken before the transaction begins and released only after the commit.
        step(m_begin);
        bind(m_reread, { activeKey });
        // Between the first read and the lock, the row must stay active, keep status 1 and keep
        // its location. Otherwise the program ends.
        if (sqlite3_step(m_reread) != SQLITE_ROW || sqlite3_column_int(m_reread, 15) != 1
            || sqlite3_column_int(m_reread, 0) != 1 || text(m_reread, 7) != location)
            qFatal("the record of %s changed", bookNo.constData());
        const QByteArray comments = text(m_reread, 14);
        sqlite3_reset(m_reread);

        // The note is added to the row's existing comments after a CRLF.
        const QByteArray closeNote = comments
            + "\r\nNOTE.  Inmate never Checked Out of this "
              "location (INTAKE).  A Forced Check In was done.";
        bind(m_close, { closeNote, activeKey });
        step(m_close);
        const QByteArray here = BenchSite::Here.toUtf8();
        const QByteArray note = "NOTE.  A Forced Check In was done at this location (BOOKING).";
        // Seven placeholders are filled in order: MNINo, BookNo, CheckInDate, CheckInTime,
        // Location, Comments, UNIQUEKEY.
        bind(m_open, { mni, bookNo, now, now, here, note, key });
        step(m_open);
        // Audit rows go in the same transaction, so they commit together with the move.
        if (m_audit == AuditRows::Written)
            writeAuditRows(activeKey, comments, closeNote, key, mni, bookNo, now, here, note);
        step(m_commit);

        ::unlinkat(m_lockFolder, lockName.constData(), 0);
        ::close(lock);
    }

private:
    int takeLock(const QByteArray &name)
    {
        // O_NOFOLLOW refuses a symbolic link at the name. LOCK_NB makes a lock that is already
        // held end the program instead of waiting.
        const int fd = ::openat(
            m_lockFolder, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            qFatal("cannot lock %s", name.constData());
        struct stat opened { };
        struct stat named { };
        // The inode of the open descriptor is compared with the file now at the name. If they
        // differ, the name was replaced between open and flock, and this lock would guard another
        // file.
        if (::fstat(fd, &opened) != 0 || ::fstatat(m_lockFolder, name.constData(), &named, 0) != 0
            || opened.st_ino != named.st_ino)
            qFatal("the lock file %s was replaced", name.constData());
        const QByteArray holder = m_holder + R"(,"TimeLocked":")"
            + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + "\"}";
        // The holder is written at offset 0, and a short write ends the program.
        if (::pwrite(fd, holder.constData(), holder.size(), 0) != holder.size())
            qFatal("cannot write %s", name.constData());
        return fd;
    }

    void writeAuditRows(const QByteArray &closedKey, const QByteArray &comments,
        const QByteArray &closeNote, const QByteArray &openedKey, const QByteArray &mni,
        const QByteArray &bookNo, const QByteArray &now, const QByteArray &here,
        const QByteArray &note)
    {
        audit::Entry entry;
        // On an empty trail, entry keeps its default seqNo and prevHash.
        if (sqlite3_step(m_tail) == SQLITE_ROW) {
            entry.seqNo = sqlite3_column_int64(m_tail, 0);
            entry.prevHash = QString::fromUtf8(text(m_tail, 1));
        }
        sqlite3_reset(m_tail);
        if (sqlite3_step(m_serverTime) != SQLITE_ROW)
            qFatal("no server time");
        entry.changedAt = QString::fromUtf8(text(m_serverTime, 0));
        sqlite3_reset(m_serverTime);
        entry.loginName = QStringLiteral("bench");
        entry.computerName = QStringLiteral("bench");
        entry.programName = QStringLiteral("bench");
        entry.tableName = QStringLiteral("Movelog");

        // Quote and backslash are escaped with a backslash, and CR and LF become \r and \n. Other
        // characters pass through unchanged: a"b becomes "a\"b".
        const auto json = [](const QByteArray &text) {
            QByteArray quoted = "\"";
            for (const char c : text) {
                if (c == '"' || c == '\\')
                    quoted += '\\';
                if (c == '\r')
                    quoted += "\\r";
                else if (c == '\n')
                    quoted += "\\n";
                else
                    quoted += c;
            }
            return quoted + '"';
        };
        // Each row takes the next seqNo and is hashed with the current prevHash. Its rowHash then
        // becomes prevHash, so the INSERT row chains onto the UPDATE row.
        const auto append
            = [&](const QByteArray &key, const char *action, const QByteArray &changes) {
                  ++entry.seqNo;
                  entry.recordKey = QString::fromUtf8(key);
                  entry.action = QString::fromLatin1(action);
                  entry.changes = QString::fromUtf8(changes);
                  entry.rowHash = audit::chainHash(entry);
                  // Ten values fill the placeholders by position. OfficerNo, TableName and
                  // ScanSource are literals in the SQL.
                  bind(m_auditRow,
                      { QByteArray::number(entry.seqNo), entry.changedAt.toUtf8(), "bench", "bench",
                          "bench", key, action, changes, entry.prevHash.toUtf8(),
                          entry.rowHash.toUtf8() });
                  step(m_auditRow);
                  entry.prevHash = entry.rowHash;
              };
        // Changes lists each changed column in name order as an [old, new] pair.
        append(closedKey, "UPDATE",
            R"({"Active":["1","0"],"Comments":[)" + json(comments) + "," + json(closeNote)
                + R"(],"Exception":["0","3"],"Status":["1","3"]})");
        // An inserted row has null as every old value.
        append(openedKey, "INSERT",
            R"({"Active":[null,"1"],"BookNo":[null,)" + json(bookNo) + R"(],"CheckInDate":[null,)"
                + json(now)
                + R"(],"CheckInOfficerName":[null,"bench"],"CheckInOfficerNo":[null,"1"],)"
                + R"("CheckInTime":[null,)" + json(now) + R"(],"Comments":[null,)" + json(note)
                + R"(],"Exception":[null,"1"],"Location":[null,)" + json(here)
                + R"(],"MNINo":[null,)" + json(mni) + R"(],"Status":[null,"1"],"UNIQUEKEY":[null,)"
                + json(openedKey) + "]}");
    }

    static QByteArray text(sqlite3_stmt *statement, int column)
    {
        // column_text comes before column_bytes, so the length is that of the text form. A NULL
        // column gives an empty array.
        return QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    }
    static void bind(sqlite3_stmt *statement, std::initializer_list<QByteArray> values)
    {
        // Placeholders are numbered from 1, in the order the values are listed.
        int at = 1;
        for (const QByteArray &value : values)
            sqlite3_bind_text(
                statement, at++, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    }
    void check(int rc) const
    {
        if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
            qFatal("sqlite: %s", sqlite3_errmsg(m_db));
    }
    void exec(const char *sql) { check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr)); }
    sqlite3_stmt *prepare(const QByteArray &sql)
    {
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr));
        return statement;
    }
    void step(sqlite3_stmt *statement)
    {
        // SQLITE_ROW also passes, and the reset readies the statement for its next use.
        check(sqlite3_step(statement));
        sqlite3_reset(statement);
    }

    AuditRows m_audit;
    sqlite3 *m_db = nullptr;
    int m_lockFolder = -1;
    QByteArray m_holder;
    sqlite3_stmt *m_booking = nullptr;
    sqlite3_stmt *m_rows = nullptr;
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_reread = nullptr;
    sqlite3_stmt *m_close = nullptr;
    sqlite3_stmt *m_open = nullptr;
    sqlite3_stmt *m_tail = nullptr;
    sqlite3_stmt *m_serverTime = nullptr;
    sqlite3_stmt *m_auditRow = nullptr;
    sqlite3_stmt *m_commit = nullptr;
};

void projectForcedCheckIn(benchmark::State &state, AuditRows audit)
{
    BenchSite &site = siteOf(LargestSize);
    ProjectStation station(site, audit);
    for (auto _ : state) {
        // Drawing the booking is paused, so only the move is timed.
        state.PauseTiming();
        const QString bookNo = site.nextForced();
        state.ResumeTiming();
        if (!station.move(bookNo))
            state.SkipWithError("the move did not end at the station's location");
    }
}

void bareForcedCheckIn(benchmark::State &state, AuditRows audit)
{
    BenchSite &site = siteOf(LargestSize);
    BareMove bare(site, audit);
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bookNo = site.nextForced().toUtf8();
        state.ResumeTiming();
        bare.move(bookNo);
    }
}

// Project and bare moves in turns, timed one by one.
void printRatio(int rows, AuditRows audit)
{
    // Each pair draws two forced bookings from the site, one per side, and within a pair the
    // project move is always timed first.
    BenchSite &site = siteOf(rows);
    ProjectStation station(site, audit);
    BareMove bare(site, audit);
    Mean project;
    Mean bareMean;
    for (int i = 0; i < Pairs; ++i) {
        const QString projectBooking = site.nextForced();
        const QByteArray bareBooking = site.nextForced().toUtf8();
        bool moved = false;
        project.time([&] { moved = station.move(projectBooking); });
        if (!moved)
            qFatal(
                "the move of %s did not end at the station's location", qPrintable(projectBooking));
        bareMean.time([&] { bare.move(bareBooking); });
    }
    // Each ratio divides the project's mean per move by the bare statements' mean per move.
    std::printf("%9d  %-5s  %7.3f / %7.3f  %5.2f     %7.3f / %7.3f  %5.2f\n", rows,
        auditText(audit), project.wallMs(), bareMean.wallMs(), project.wallMs() / bareMean.wallMs(),
        project.cpuMs(), bareMean.cpuMs(), project.cpuMs() / bareMean.cpuMs());
}

} // namespace

int main(int argc, char **argv)
{
    NameLocalTimeZone(); // as the programs run
    QCoreApplication app(argc, argv);
    // Seeding a million rows happens here, outside every timed span.
    siteOf(LargestSize); // seeded before anything is timed
    // Two audit settings times two sides give the four timed benchmarks that siteOf sizes its pool
    // for.
    for (const AuditRows audit : { AuditRows::Omitted, AuditRows::Written }) {
        const std::string suffix = std::string("/audit_") + auditText(audit);
        benchmark::RegisterBenchmark(("ForcedCheckIn/Project" + suffix).c_str(),
            [audit](benchmark::State &state) { projectForcedCheckIn(state, audit); })
            ->Iterations(Iterations)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ForcedCheckIn/BareStatements" + suffix).c_str(),
            [audit](benchmark::State &state) { bareForcedCheckIn(state, audit); })
            ->Iterations(Iterations)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("Forced check-in, project / bare statements, per move:\n"
                "     rows  audit  wall ms             ratio     processor ms        ratio\n");
    // The ratios run after the benchmarks. The largest site reuses the bookings left after the
    // timed runs, and the smaller sites are seeded here, untimed.
    for (const int rows : Sizes) {
        for (const AuditRows audit : { AuditRows::Omitted, AuditRows::Written })
            printRatio(rows, audit);
    }
    return 0;
}
