// What a forced check-in costs beside the bare SQLite statements it needs:
// the same move through the engine and store, and written by hand with the
// SQLite C API (statements prepared once, same file and settings: WAL,
// synchronous FULL). Prints project ÷ bare at 10^6 rows in Movelog.
#include "BenchSite.h"

#include "tracking/JailBooking.h"
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "db/QxUniqueID.h"
#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

constexpr int Rows = 1000000;
constexpr int Iterations = 40;
constexpr int Repetitions = 3;
// Moves of each side for the ratio, taken in turns so that both meet the
// same disk.
constexpr int Pairs = 100;

BenchSite &site()
{
    static BenchSite site(Rows, 2 * Iterations * Repetitions + 2 * Pairs);
    return site;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Mean wall and processor seconds per move of each side, over all
// repetitions. The wall time is mostly the commit's sync to disk; the
// processor time is what the layers above SQLite add.
struct Mean {
    double wall = 0;
    double cpu = 0;
    int moves = 0;

    template <typename Move> void time(Move move)
    {
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        move();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu += threadCpuSeconds() - cpuStart;
        ++moves;
    }
    double wallMs() const { return moves ? wall / moves * 1e3 : 0; }
    double cpuMs() const { return moves ? cpu / moves * 1e3 : 0; }
};
Mean projectMean;
Mean bareMean;

// A station checking bookings in at Here, where they are not expected.
class ProjectStation {
public:
    ProjectStation()
    {
        m_jail.SetConnectString(site().connectString());
        m_jail.Open();
        m_engine.setOfficer(QStringLiteral("1"), QStringLiteral("bench"));
    }

    // False when the move did not end at the station's location.
    bool move(const QString &bookNo)
    {
        const SubmissionResult result = m_engine.SubmitBookNo(
            bookNo, StationSelection { ScanAction::CheckIn, BenchSite::Here, QString() });
        return result.displayed && result.displayed->Location == BenchSite::Here;
    }

private:
    SqlConnection m_jail;
    MovelogTableStore m_store { m_jail };
    JailBookQueryLookup m_bookings { m_jail };
    AlwaysYes m_prompts;
    Silent m_sounds;
    MovelogEngine m_engine { m_store, m_bookings, m_prompts, m_sounds };
};

void projectForcedCheckIn(benchmark::State &state)
{
    ProjectStation station;
    for (auto _ : state) {
        state.PauseTiming();
        const QString bookNo = site().nextForced();
        state.ResumeTiming();
        if (!station.move(bookNo))
            state.SkipWithError("the move did not end at the station's location");
    }
}

// The statements of a forced check-in, nothing else: find the booking, read
// its rows through the index, close the active one and open the next in one
// write transaction.
class BareMove {
public:
    BareMove()
    {
        const QByteArray path
            = server::databaseFilePath(site().dataFolder(), QStringLiteral("JAIL")).toUtf8();
        check(sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr));
        exec("PRAGMA journal_mode=WAL");
        exec("PRAGMA synchronous=FULL");
        sqlite3_busy_timeout(m_db, 10000);
        QStringList columns;
        for (const JailBookColumn column : JailBookColumns())
            columns << JailBookColumnName(column);
        m_booking = prepare(QStringLiteral("SELECT %1 FROM jailbook WHERE BookNo = ?")
                                .arg(columns.join(QStringLiteral(", ")))
                                .toUtf8());
        m_rows = prepare("SELECT * FROM Movelog WHERE BookNo = ?");
        m_begin = prepare("BEGIN IMMEDIATE");
        m_close = prepare("UPDATE Movelog SET Status = 3, Active = 0, Exception = 3, Comments = ? "
                          "WHERE UNIQUEKEY = ?");
        m_open = prepare(
            "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, Location, "
            "CheckInOfficerNo, CheckInOfficerName, Active, Exception, Comments, UNIQUEKEY) "
            "VALUES (1, ?, ?, ?, ?, ?, '1', 'bench', 1, 1, ?, ?)");
        m_commit = prepare("COMMIT");
    }

    ~BareMove()
    {
        for (sqlite3_stmt *statement : { m_booking, m_rows, m_begin, m_close, m_open, m_commit })
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    void move(const QByteArray &bookNo)
    {
        sqlite3_bind_text(m_booking, 1, bookNo.constData(), int(bookNo.size()), SQLITE_STATIC);
        if (sqlite3_step(m_booking) != SQLITE_ROW)
            qFatal("booking %s not found", bookNo.constData());
        const QByteArray mni(reinterpret_cast<const char *>(sqlite3_column_text(m_booking, 0)));
        sqlite3_reset(m_booking);

        QByteArray activeKey;
        QByteArray comments;
        sqlite3_bind_text(m_rows, 1, bookNo.constData(), int(bookNo.size()), SQLITE_STATIC);
        while (sqlite3_step(m_rows) == SQLITE_ROW) {
            if (sqlite3_column_int(m_rows, 15) == 1) {
                activeKey = reinterpret_cast<const char *>(sqlite3_column_text(m_rows, 16));
                comments = reinterpret_cast<const char *>(sqlite3_column_text(m_rows, 14));
            }
        }
        sqlite3_reset(m_rows);

        const QByteArray now = QDateTime::currentDateTime()
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                   .toUtf8();
        const QByteArray closeNote = comments
            + "\r\nNOTE.  Inmate never Checked Out of this "
              "location (INTAKE).  A Forced Check In was done.";
        const QByteArray key = NewUniqueKey().toUtf8();
        step(m_begin);
        sqlite3_bind_text(m_close, 1, closeNote.constData(), int(closeNote.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_close, 2, activeKey.constData(), int(activeKey.size()), SQLITE_STATIC);
        step(m_close);
        const QByteArray here = BenchSite::Here.toUtf8();
        const QByteArray note = "NOTE.  A Forced Check In was done at this location (BOOKING).";
        int at = 1;
        for (const QByteArray *value : { &mni, &bookNo, &now, &now, &here, &note, &key })
            sqlite3_bind_text(m_open, at++, value->constData(), int(value->size()), SQLITE_STATIC);
        step(m_open);
        step(m_commit);
    }

private:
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
        check(sqlite3_step(statement));
        sqlite3_reset(statement);
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_booking = nullptr;
    sqlite3_stmt *m_rows = nullptr;
    sqlite3_stmt *m_begin = nullptr;
    sqlite3_stmt *m_close = nullptr;
    sqlite3_stmt *m_open = nullptr;
    sqlite3_stmt *m_commit = nullptr;
};

void bareForcedCheckIn(benchmark::State &state)
{
    BareMove bare;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray bookNo = site().nextForced().toUtf8();
        state.ResumeTiming();
        bare.move(bookNo);
    }
}

// Project and bare moves in turns, timed one by one.
void measureRatio()
{
    ProjectStation station;
    BareMove bare;
    for (int i = 0; i < Pairs; ++i) {
        const QString projectBooking = site().nextForced();
        const QByteArray bareBooking = site().nextForced().toUtf8();
        bool moved = false;
        projectMean.time([&] { moved = station.move(projectBooking); });
        if (!moved)
            qFatal(
                "the move of %s did not end at the station's location", qPrintable(projectBooking));
        bareMean.time([&] { bare.move(bareBooking); });
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    site(); // seeded before anything is timed
    for (const auto &[name, function] :
        { std::pair { "ForcedCheckIn/Project", &projectForcedCheckIn },
            std::pair { "ForcedCheckIn/BareStatements", &bareForcedCheckIn } }) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(Iterations)
            ->Repetitions(Repetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    measureRatio();
    {
        std::printf("Forced check-in at %d rows, project / bare statements:\n"
                    "  wall time %.3f ms / %.3f ms, ratio %.2f\n"
                    "  processor time %.3f ms / %.3f ms, ratio %.2f\n",
            Rows, projectMean.wallMs(), bareMean.wallMs(), projectMean.wallMs() / bareMean.wallMs(),
            projectMean.cpuMs(), bareMean.cpuMs(), projectMean.cpuMs() / bareMean.cpuMs());
    }
    return 0;
}
