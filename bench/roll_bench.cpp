// What the roll costs as Movelog grows, on the embedded backend: the roll
// of a facility with 5 000 inmates in custody over 40 locations (rules,
// locations, every inmate in custody with their active record, and the
// arithmetic) beside the bare statements it needs, run with the SQLite C
// API (prepared once, same file and settings, every column read). Movelog
// holds 10^5, 10^6 and 10^7 rows; the rest are the closed stays of
// released bookings, five each. Prints the roll's time, the ratio to the
// bare statements, and the roll's growth from 10^5 to 10^7 rows.
#include "BesideBare.h"
#include "RawSqlite.h"

#include "roll/LocationRuleStore.h"
#include "roll/Roll.h"
#include "roll/RollReader.h"

#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int InCustody = 5000;
constexpr int Locations = 40;
constexpr int Sizes[] = { 100000, 1000000, 10000000 };
// Rolls of each side, taken in turns (each side first every other turn)
// so that both meet the same cache and the same load.
constexpr int Turns = 21;

const QString Facility = QStringLiteral("MAIN");

class Seeder {
public:
    explicit Seeder(RawSqlite &db)
        : m_db(db)
        , m_booking(db.prepare("INSERT INTO JailBook (BookNo, LName, FName, CellNo, Bed, "
                               "Juvenile, FacilityID, ReleaseDate, UNIQUEKEY) VALUES (?, ?, ?, "
                               "?, ?, ?, ?, ?, ?)"))
        , m_record(db.prepare("INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, "
                              "CheckOutDate, CheckOutTime, Location, NextLocation, Exception, "
                              "Active, UNIQUEKEY) VALUES (?, ?, '2026-12-13 00:00:00', ?, ?, ?, "
                              "?, ?, 0, ?, ?)"))
    {
    }
    ~Seeder()
    {
        sqlite3_finalize(m_booking);
        sqlite3_finalize(m_record);
    }

    void booking(const std::string &bookNo, bool released, int n)
    {
        m_db.bind(m_booking, 1, bookNo);
        m_db.bind(m_booking, 2, "DOE" + std::to_string(n % 997));
        m_db.bind(m_booking, 3, "JOHN");
        // Two to a cell, as a jail's cells hold them.
        m_db.bind(m_booking, 4, "CELL " + std::to_string(n / 2));
        m_db.bind(m_booking, 5, n % 2 ? "B" : "A");
        sqlite3_bind_int(m_booking, 6, n % 20 == 0);
        m_db.bind(m_booking, 7, Facility.toStdString());
        if (released)
            m_db.bind(m_booking, 8, "2026-06-01 00:00:00");
        else
            sqlite3_bind_null(m_booking, 8);
        m_db.bind(m_booking, 9, m_keys.next());
        m_db.run(m_booking);
    }

    // Status 2 carries its check-out and next location. Times differ from
    // record to record, as scans do: checked in from midnight to 09:00,
    // out from 09:00 to 09:30.
    void record(int status, const std::string &bookNo, const std::string &location,
        const std::string &next, int n)
    {
        sqlite3_bind_int(m_record, 1, status);
        m_db.bind(m_record, 2, bookNo);
        m_db.bind(m_record, 3, timeOfDay(n % (9 * 3600)));
        if (status == 3 || status == 2) {
            m_db.bind(m_record, 4, "2026-12-13 00:00:00");
            m_db.bind(m_record, 5, timeOfDay(9 * 3600 + n % 1800));
            m_db.bind(m_record, 7, next);
        } else {
            sqlite3_bind_null(m_record, 4);
            sqlite3_bind_null(m_record, 5);
            sqlite3_bind_null(m_record, 7);
        }
        m_db.bind(m_record, 6, location);
        sqlite3_bind_int(m_record, 8, status == 3 ? 0 : 1);
        m_db.bind(m_record, 9, m_keys.next());
        m_db.run(m_record);
    }

private:
    // A time column's text for `seconds` after midnight.
    static std::string timeOfDay(int seconds)
    {
        char text[32];
        std::snprintf(text, sizeof text, "1899-12-30 %02d:%02d:%02d", seconds / 3600,
            seconds / 60 % 60, seconds % 60);
        return text;
    }

    RawSqlite &m_db;
    sqlite3_stmt *m_booking;
    sqlite3_stmt *m_record;
    KeyCounter m_keys;
};

std::string locationName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "L%02d", i);
    return name;
}

class Site {
public:
    explicit Site(int rows)
    {
        server::installSchema(m_dir.path());
        RawSqlite db(server::databaseFilePath(m_dir.path(), QStringLiteral("JAIL")));
        db.exec("BEGIN");
        db.exec("INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES ('MAIN', "
                "'Main jail', 'FACILITY0000000000001')");
        for (int i = 0; i < Locations; ++i) {
            const std::string name = locationName(i);
            const std::string key = std::string(19, 'M') + name;
            db.exec(("INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES ('" + name
                + "', 'Location " + name + "', '" + key + "')")
                        .c_str());
            // Housing units of 150 under four blocks, the rest activities.
            const std::string rule = i < 32 ? "'housing', 150, NULL, 'MAIN', "
                    + (i < 4 ? std::string("NULL")
                             : std::string("'").append(locationName(i % 4)).append("'"))
                                            : "'activity', NULL, 15, NULL, NULL";
            db.exec(("INSERT INTO LocationRules (MOVEMENT, Kind, Capacity, TransitMinutes, "
                     "FacilityID, ParentLocation, UNIQUEKEY) VALUES ('"
                + name + "', " + rule + ", '" + std::string(19, 'R') + name + "')")
                        .c_str());
        }
        Seeder seed(db);
        int written = 0;
        for (int i = 0; i < InCustody; ++i) {
            const std::string bookNo = std::string("C").append(std::to_string(1000000 + i));
            seed.booking(bookNo, false, i);
            // One in twenty has no record yet; of the others, one in six is
            // on the way somewhere.
            if (i % 20 == 19)
                continue;
            const std::string here = locationName(i % Locations);
            if (i % 6 == 5)
                seed.record(2, bookNo, here, locationName((i + 7) % Locations), i * 7);
            else
                seed.record(1, bookNo, here, {}, i * 7);
            ++written;
        }
        for (int i = 0; written < rows; ++i) {
            const std::string bookNo = std::string("H").append(std::to_string(10000000 + i));
            seed.booking(bookNo, true, i);
            for (int stay = 0; stay < 5 && written < rows; ++stay, ++written)
                seed.record(3, bookNo, locationName((i + stay) % Locations),
                    locationName((i + stay + 1) % Locations), written);
        }
        db.exec("COMMIT");
    }

    QString dataFolder() const { return m_dir.path(); }
    QString jailFile() const
    {
        return server::databaseFilePath(m_dir.path(), QStringLiteral("JAIL"));
    }

private:
    QTemporaryDir m_dir;
};

// The roll as a window makes it: the site's locations and rules, the
// inmates in custody with their records, the arithmetic.
class ProjectRoll {
public:
    explicit ProjectRoll(const Site &site)
    {
        m_jail.SetConnectString(
            server::embeddedConnectionString(site.dataFolder(), QStringLiteral("JAIL")));
        m_jail.Open();
    }

    roll::RollTotals run()
    {
        const roll::SiteLocations site = roll::LocationRuleStore(m_jail).read();
        const QList<roll::CustodyRow> custody = roll::RollReader(m_jail).custody(Facility);
        return roll::computeRoll(site, Facility, custody, m_now).totals;
    }

private:
    SqlConnection m_jail;
    const QDateTime m_now { QDate(2026, 12, 13), QTime(9, 30) };
};

// The same statements, every column of every row read as text.
const std::vector<const char *> BareRollStatements
    = { "SELECT MOVEMENT, DESCRIPT FROM CFGMOVE ORDER BY MOVEMENT, DESCRIPT",
          "SELECT FACILITYID, FACILITYDESC FROM CFGFACI ORDER BY FACILITYID",
          "SELECT MOVEMENT, Kind, Capacity, TransitMinutes, FacilityID, ParentLocation "
          "FROM LocationRules ORDER BY MOVEMENT",
          "SELECT COALESCE(J.BookNo, M.BookNo), J.LName, J.FName, J.CellNo, J.Bed, "
          "J.Juvenile, J.FacilityID, J.ReleaseDate, M.Status, M.Location, M.NextLocation, "
          "CASE WHEN M.Status = 2 THEN substr(M.CheckOutDate, 1, 10) || ' ' || "
          "COALESCE(substr(M.CheckOutTime, 12), '00:00:00') ELSE substr(M.CheckInDate, 1, "
          "10) || ' ' || COALESCE(substr(M.CheckInTime, 12), '00:00:00') END FROM "
          "JailBook J LEFT JOIN Movelog M ON M.BookNo = J.BookNo AND M.Active = 1 WHERE "
          "J.ReleaseDate IS NULL AND J.FacilityID = ?" };

std::map<int, BesideBare> measured;

void rollBeside(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const Site site(rows);
    ProjectRoll project(site);
    BareReads bare(site.jailFile(), BareRollStatements);
    sqlite3_bind_text(bare.last(), 1, Facility.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    // Both warm the cache once before the turns.
    const roll::RollTotals totals = project.run();
    if (totals.inCustody != InCustody || !totals.balanced())
        state.SkipWithError("the roll does not count the inmates in custody");
    bare.run();
    BesideBare result;
    for (auto _ : state)
        result = inTurns(
            Turns, [&] { benchmark::DoNotOptimize(project.run()); },
            [&] { benchmark::DoNotOptimize(bare.run()); });
    measured[rows] = result;
    state.counters["roll_ms"] = result.project;
    state.counters["bare_ms"] = result.bare;
    state.counters["ratio"] = result.ratio();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (const int rows : Sizes)
        benchmark::RegisterBenchmark("RollBesideBareStatements", rollBeside)
            ->Arg(rows)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n    Movelog rows   roll ms   bare ms   roll / bare\n");
    for (const auto &[rows, times] : measured)
        std::printf("%16d %9.2f %9.2f %13.2f\n", rows, times.project, times.bare, times.ratio());
    const auto small = measured.find(100000);
    const auto large = measured.find(10000000);
    if (small != measured.end() && large != measured.end())
        std::printf(
            "Roll at 10^7 rows / 10^5 rows: %.2f\n", large->second.project / small->second.project);
    benchmark::Shutdown();
    return 0;
}
