// What the out-of-cell report costs as Movelog grows, on the embedded
// backend: one month (November 2026) for a facility with 5 000 inmates in
// custody, each out of cell once a day (two records a day), beside the bare
// statements it needs run with the SQLite C API (prepared once, same file
// and settings, every column read). Movelog holds 10^6 and 10^7 rows; the
// rest are the closed stays of bookings released before the month. Prints
// the report's time, the ratio to the bare statements, and the report's
// growth from 10^6 to 10^7 rows.
#include "BesideBare.h"
#include "RawSqlite.h"

#include "platform/sql/SqlConnection.h"
#include "reports/ReportRun.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr int InCustody = 5000;
constexpr int Housing = 32;
constexpr int Activities = 8;
// These are total Movelog sizes. The month's own records stay at the same count, and the rest are
// filler from earlier bookings.
constexpr long long Sizes[] = { 1000000, 10000000 };
constexpr int Turns = 11;

// Both ends are inclusive in the report request, while the bare statement takes the day after Last
// as an exclusive bound.
const QDate First(2026, 11, 1);
const QDate Last(2026, 11, 30);
// Every inmate's day: out of housing at 08:50 (plus a minute per inmate
// mod 120), at an activity 09:00 to 10:30, back in housing at 10:40. So
// 20 minutes en route and 90 at the activity: 110 out of cell.
constexpr int OutOfCellMinutes = 110;

// Gives two-digit names: i = 5 gives "L05". Indices run from 0 to Housing + Activities - 1.
std::string locationName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "L%02d", i);
    return name;
}

// Zero-pads to eight digits after the prefix: 'C' and 42 give "C00000042". 'C' marks the month's
// inmates and 'H' the earlier bookings.
std::string bookingNumber(char prefix, int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%c%08d", prefix, n);
    return text;
}

// Gives a date at midnight, such as "2026-11-01 00:00:00", the form the bare statement's date
// bounds compare against.
std::string day(const QDate &date)
{
    return date.toString(Qt::ISODate).toStdString() + " 00:00:00";
}

// Puts a time of day on the fixed date 1899-12-30: 530 minutes gives "1899-12-30 08:50:00". The
// bare statement's substr(…, 12) keeps only "08:50:00".
std::string time(int minutes)
{
    char text[32];
    std::snprintf(text, sizeof text, "1899-12-30 %02d:%02d:00", minutes / 60, minutes % 60);
    return text;
}

// Prepares the two insert statements once and rebinds them for each row; they are finalized only
// in the destructor.
class Seeder {
public:
    explicit Seeder(RawSqlite &db)
        : m_db(db)
        , m_booking(db.prepare("INSERT INTO JailBook (BookNo, LName, FName, Juvenile, "
                               "FacilityID, ReleaseDate, UNIQUEKEY) VALUES (?, ?, 'JOHN', ?, "
                               "'MAIN', ?, ?)"))
        , m_record(db.prepare("INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, "
                              "CheckOutDate, CheckOutTime, Location, NextLocation, Exception, "
                              "Active, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?)"))
    {
    }
    ~Seeder()
    {
        sqlite3_finalize(m_booking);
        sqlite3_finalize(m_record);
    }

    // Released bookings get a ReleaseDate before November, so the bare statement's `ReleaseDate >=
    // ?1` drops them. Every 20th booking is marked juvenile.
    void booking(const std::string &bookNo, int n, bool released)
    {
        m_db.bind(m_booking, 1, bookNo);
        m_db.bind(m_booking, 2, "DOE" + std::to_string(n % 997));
        sqlite3_bind_int(m_booking, 3, n % 20 == 0);
        if (released)
            m_db.bind(m_booking, 4, "2026-06-01 00:00:00");
        else
            sqlite3_bind_null(m_booking, 4);
        m_db.bind(m_booking, 5, m_keys.next());
        m_db.run(m_booking);
    }

    // A closed stay from one day and minute to another, then on to `next`;
    // without `out`, the active record.
    void record(const std::string &bookNo, const std::string &location, const QDate &inDay,
        int inMinute, const std::optional<std::pair<QDate, int>> &out, const std::string &next)
    {
        // Status 3 and Active 0 mark a closed stay; Status 1 and Active 1 mark the open one.
        sqlite3_bind_int(m_record, 1, out ? 3 : 1);
        m_db.bind(m_record, 2, bookNo);
        m_db.bind(m_record, 3, day(inDay));
        m_db.bind(m_record, 4, time(inMinute));
        if (out) {
            m_db.bind(m_record, 5, day(out->first));
            m_db.bind(m_record, 6, time(out->second));
            m_db.bind(m_record, 8, next);
        } else {
            sqlite3_bind_null(m_record, 5);
            sqlite3_bind_null(m_record, 6);
            sqlite3_bind_null(m_record, 8);
        }
        // Parameters are bound by index, so binding 7 after the branch is harmless.
        m_db.bind(m_record, 7, location);
        sqlite3_bind_int(m_record, 9, out ? 0 : 1);
        m_db.bind(m_record, 10, m_keys.next());
        m_db.run(m_record);
    }

private:
    RawSqlite &m_db;
    sqlite3_stmt *m_booking;
    sqlite3_stmt *m_record;
    KeyCounter m_keys;
};

class Site {
public:
    explicit Site(long long rows)
    {
        server::installSchema(m_dir.path());
        RawSqlite db(jailFile());
        db.exec("BEGIN");
        db.exec("INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES ('MAIN', "
                "'Main jail', 'FACILITY0000000000001')");
        // ?1 fills MOVEMENT and DESCRIPT with the same name and builds the key as 'M' plus the
        // name.
        sqlite3_stmt *location = db.prepare("INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, "
                                            "UNIQUEKEY) VALUES (?1, ?1, 'M' || ?1)");
        sqlite3_stmt *rule = db.prepare("INSERT INTO LocationRules (MOVEMENT, Kind, FacilityID, "
                                        "UNIQUEKEY) VALUES (?1, ?2, 'MAIN', 'R' || ?1)");
        // These 40 locations split into L00 to L31 as housing and L32 to L39 as activities, the
        // split that `i % Housing` and `Housing + i % Activities` rely on below.
        for (int i = 0; i < Housing + Activities; ++i) {
            db.bind(location, 1, locationName(i));
            db.run(location);
            db.bind(rule, 1, locationName(i));
            db.bind(rule, 2, i < Housing ? "housing" : "activity");
            db.run(rule);
        }
        sqlite3_finalize(location);
        sqlite3_finalize(rule);
        // The Seeder is declared after `db`, so it is destroyed first and finalizes its statements
        // before `db` goes out of scope.
        Seeder seed(db);
        long long written = 0;
        // The month's inmates, from the day before it on.
        for (int i = 0; i < InCustody; ++i) {
            const std::string bookNo = bookingNumber('C', i);
            seed.booking(bookNo, i, false);
            const std::string cell = locationName(i % Housing);
            const std::string activity = locationName(Housing + i % Activities);
            // Each inmate's times shift by 0 to 119 minutes, so starts are spread across inmates
            // while every gap and stay keeps its length; inmate 130 has late = 10, leaving housing
            // at 09:00 and returning at 10:50.
            const int late = i % 120;
            // The first housing stay begins on the day before the month, so the report has to pick
            // up a stay already open at midnight on November 1; the bare statement's
            // MAX(CheckInDate) before ?1 selects exactly this record.
            QDate inDay = First.addDays(-1);
            // Each day closes the housing stay at 08:50 and logs the activity from 09:00 to 10:30,
            // and the next housing stay opens at 10:40. The two 10-minute gaps plus the 90 minutes
            // at the activity give OutOfCellMinutes.
            for (QDate d = First; d <= Last; d = d.addDays(1)) {
                seed.record(bookNo, cell, inDay, 10 * 60 + 40 + late,
                    std::pair(d, 8 * 60 + 50 + late), activity);
                seed.record(
                    bookNo, activity, d, 9 * 60 + late, std::pair(d, 10 * 60 + 30 + late), cell);
                inDay = d;
                written += 2;
            }
            // The last housing stay, from November 30 at 10:40, stays open as the active record,
            // so each inmate has 30 × 2 + 1 = 61 records.
            seed.record(bookNo, cell, inDay, 10 * 60 + 40 + late, std::nullopt, {});
            ++written;
        }
        // Here 5 000 × 61 = 305 000, the rows the month query must read, whatever the total size.
        m_monthRows = written;
        // Earlier bookings, released before the month: five stays each.
        const QDate earlier(2025, 3, 1);
        // The earlier bookings fill Movelog up to exactly `rows`: for 10^6 that is 695 000 records
        // over 139 000 bookings. Their days run from 2025-03-01 over at most 400 days, all before
        // the month.
        for (int i = 0; written < rows; ++i) {
            const std::string bookNo = bookingNumber('H', i);
            seed.booking(bookNo, i, true);
            const QDate d = earlier.addDays(i % 400);
            // The inner test on `written` stops part-way through a booking's five stays, so the
            // total never overshoots `rows`.
            for (int stay = 0; stay < 5 && written < rows; ++stay, ++written)
                seed.record(bookNo, locationName((i + stay) % (Housing + Activities)), d, stay * 60,
                    std::pair(d, stay * 60 + 50),
                    locationName((i + stay + 1) % (Housing + Activities)));
        }
        // Every insert since BEGIN is committed in one transaction.
        db.exec("COMMIT");
    }

    QString dataFolder() const { return m_dir.path(); }
    QString jailFile() const
    {
        return server::databaseFilePath(m_dir.path(), QStringLiteral("JAIL"));
    }
    long long monthRows() const { return m_monthRows; }

private:
    QTemporaryDir m_dir;
    long long m_monthRows = 0;
};

// The report as the window runs it: the rules, the month's records, the
// arithmetic.
class ProjectReport {
public:
    explicit ProjectReport(const Site &site)
    {
        m_jail.SetConnectString(
            server::embeddedConnectionString(site.dataFolder(), QStringLiteral("JAIL")));
        m_jail.Open();
    }

    reports::OutOfCellReport run()
    {
        const reports::ReportRequest request { reports::ReportKind::OutOfCell, { First, Last },
            QStringLiteral("MAIN"), {} };
        // The report gets a fixed "now" after the month, so its result does not depend on the
        // clock when the benchmark runs.
        return reports::runReport(m_jail, request, m_now).outOfCell;
    }

private:
    SqlConnection m_jail;
    const QDateTime m_now { QDate(2026, 12, 13), QTime(9, 30) };
};

// The same statements, every column of every row read as text.
const std::vector<const char *> BareReportStatements
    = { "SELECT MOVEMENT, DESCRIPT FROM CFGMOVE ORDER BY MOVEMENT, DESCRIPT",
          "SELECT FACILITYID, FACILITYDESC FROM CFGFACI ORDER BY FACILITYID",
          "SELECT MOVEMENT, Kind, Capacity, TransitMinutes, FacilityID, ParentLocation "
          "FROM LocationRules ORDER BY MOVEMENT",
          "SELECT J.BookNo, J.LName, J.FName, J.Juvenile, J.FacilityID, J.ReleaseDate, "
          "M.Status, M.Location, M.NextLocation, M.Active, substr(M.CheckInDate, 1, 10) || "
          "' ' || COALESCE(substr(M.CheckInTime, 12), '00:00:00'), substr(M.CheckOutDate, "
          "1, 10) || ' ' || COALESCE(substr(M.CheckOutTime, 12), '00:00:00') FROM JailBook "
          "J JOIN Movelog M ON M.BookNo = J.BookNo WHERE (J.ReleaseDate IS NULL OR "
          "J.ReleaseDate >= ?1) AND M.CheckInDate < ?2 AND M.CheckInDate >= "
          "COALESCE((SELECT MAX(P.CheckInDate) FROM Movelog P WHERE P.BookNo = J.BookNo "
          "AND P.CheckInDate < ?1), ?1) AND J.FacilityID = 'MAIN'" };

// Keyed by Movelog size, filled by reportBeside and read by main after all runs, in ascending
// size.
std::map<long long, BesideBare> measured;

void reportBeside(benchmark::State &state)
{
    const long long rows = state.range(0);
    const Site site(rows);
    ProjectReport project(site);
    BareReads bare(site.jailFile(), BareReportStatements);
    // Only the last statement takes parameters: the start of the month and the exclusive end,
    // December 1.
    sqlite3_bind_text(bare.last(), 1, "2026-11-01 00:00:00", -1, SQLITE_STATIC);
    sqlite3_bind_text(bare.last(), 2, "2026-12-01 00:00:00", -1, SQLITE_STATIC);
    // Both warm the cache once before the turns; the report must add up.
    const reports::OutOfCellReport report = project.run();
    // Here daysTo(Last) is 29, so the check expects 5 000 × 29 + 5 000 = 150 000 rows, one per
    // inmate per day, each with 110 minutes.
    const bool right = report.rows.size() == InCustody * First.daysTo(Last) + InCustody
        && std::all_of(report.rows.begin(), report.rows.end(),
            [](const reports::InmateDay &row) { return row.outOfCellMinutes == OutOfCellMinutes; });
    if (!right)
        state.SkipWithError("the report does not count 110 minutes a day for every inmate");
    const int bareRows = bare.run();
    // The expected count is the rows of the three configuration tables (40 + 1 + 40) plus the
    // month's 305 000 records, 305 081 in all. The released bookings' records must not appear.
    if (bareRows != Housing + Activities + 1 + Housing + Activities + site.monthRows())
        state.SkipWithError("the bare statements do not read the month's records");
    BesideBare result;
    // With Iterations(1) this body runs once, and the repetition comes from the Turns passed to
    // inTurns.
    for (auto _ : state)
        result = inTurns(
            Turns, [&] { benchmark::DoNotOptimize(project.run()); },
            [&] { benchmark::DoNotOptimize(bare.run()); });
    measured[rows] = result;
    state.counters["report_ms"] = result.project;
    state.counters["bare_ms"] = result.bare;
    state.counters["ratio"] = result.ratio();
    state.counters["month_rows"] = double(site.monthRows());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Each size builds its own site inside reportBeside, outside the timed loop, so a single
    // iteration per size is enough.
    for (const long long rows : Sizes)
        benchmark::RegisterBenchmark("OutOfCellMonthBesideBareStatements", reportBeside)
            ->Arg(rows)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n    Movelog rows  report ms   bare ms   report / bare\n");
    for (const auto &[rows, times] : measured)
        std::printf("%16lld %10.2f %9.2f %15.2f\n", rows, times.project, times.bare, times.ratio());
    // The growth line is printed only when both sizes have run, such as when a filter leaves one
    // out.
    const auto small = measured.find(Sizes[0]);
    const auto large = measured.find(Sizes[1]);
    if (small != measured.end() && large != measured.end())
        std::printf("Report at 10^7 rows / 10^6 rows: %.2f\n",
            large->second.project / small->second.project);
    benchmark::Shutdown();
    return 0;
}
