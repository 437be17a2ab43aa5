// What the history window costs as Movelog grows, on the embedded backend:
// from its showing (the query reopened) to the first screen, the first 50
// rows of the grid model with every cell's text, and the same for one
// booking number. Movelog holds 10^3, 10^5 or 10^6 rows over 10^5 bookings.
#include "tracking/MovelogHistoryModel.h"
#include "tracking/MovelogHistoryQuery.h"

#include "db/QxUniqueID.h"
#include "platform/clock/Clock.h"
#include "platform/sql/DataSetModel.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDataSet.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int Bookings = 100000;
constexpr int FirstScreenRows = 50;

QString bookNoOf(int booking)
{
    return QStringLiteral("B%1").arg(booking, 7, 10, QLatin1Char('0'));
}

// A site whose bookings carry names in no relation to their numbers, and
// whose records go round the bookings: 10^3 records touch 10^3 bookings,
// 10^6 records give each booking ten.
class Site {
public:
    explicit Site(int rows)
    {
        server::installSchema(m_dir.path());
        server::EmbeddedConnection jail(
            server::databaseFilePath(m_dir.path(), QStringLiteral("JAIL")));
        QSqlDatabase &db = jail.db();
        db.transaction();
        QRandomGenerator random(11);
        QSqlQuery booking(db);
        booking.prepare(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, FName, "
                                       "Juvenile, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)"));
        for (int b = 0; b < Bookings; ++b) {
            booking.addBindValue(bookNoOf(b));
            booking.addBindValue(bookNoOf(b));
            booking.addBindValue(
                QStringLiteral("L%1").arg(random.bounded(5000), 4, 10, QChar(u'0')));
            booking.addBindValue(
                QStringLiteral("F%1").arg(random.bounded(200), 3, 10, QChar(u'0')));
            booking.addBindValue(random.bounded(20) == 0 ? 1 : 0);
            booking.addBindValue(NewUniqueKey());
            if (!booking.exec())
                qFatal("seeding JailBook failed");
        }
        QSqlQuery movelog(db);
        movelog.prepare(QStringLiteral(
            "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, CheckOutDate, "
            "CheckOutTime, Location, NextLocation, Exception, CheckInOfficerName, "
            "CheckOutOfficerName, Comments, Active, UNIQUEKEY) "
            "VALUES (3, ?, ?, ?, ?, ?, ?, 'INTAKE', 'BOOKING', 0, 'officer1', 'officer2', "
            "'Moved.', 0, ?)"));
        const QDate first(2020, 1, 1);
        for (int i = 0; i < rows; ++i) {
            const QString bookNo = bookNoOf(i % Bookings);
            const QString day
                = first.addDays(i / Bookings).toString(Qt::ISODate) + QStringLiteral(" 00:00:00");
            movelog.addBindValue(bookNo);
            movelog.addBindValue(bookNo);
            movelog.addBindValue(day);
            movelog.addBindValue(QStringLiteral("1899-12-30 08:00:00"));
            movelog.addBindValue(day);
            movelog.addBindValue(QStringLiteral("1899-12-30 09:00:00"));
            movelog.addBindValue(NewUniqueKey());
            if (!movelog.exec())
                qFatal("seeding Movelog failed");
        }
        db.commit();
    }

    QString connectString() const
    {
        return server::embeddedConnectionString(m_dir.path(), QStringLiteral("JAIL"));
    }

private:
    QTemporaryDir m_dir;
};

Site &siteOf(int rows)
{
    static std::map<int, std::unique_ptr<Site>> sites;
    auto &site = sites[rows];
    if (!site)
        site = std::make_unique<Site>(rows);
    return *site;
}

// The window's data path without the window: query, chunked model, grid model.
struct History {
    explicit History(const Site &site)
    {
        jail.SetConnectString(site.connectString());
        jail.Open();
    }

    // Reopens the query and reads the text of every cell of the first rows,
    // as the grid's first paint does; returns the rows listed.
    int showFirstScreen()
    {
        query.Reload();
        const int rows = qMin(grid.rowCount(), FirstScreenRows);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < grid.columnCount(); ++column)
                benchmark::DoNotOptimize(grid.index(row, column).data());
        }
        return rows;
    }

    SqlConnection jail;
    MovelogHistoryQuery query { jail };
    DataSetModel rows { &query.query() };
    MovelogHistoryModel grid { &rows };
};

void firstScreen(benchmark::State &state)
{
    History history(siteOf(int(state.range(0))));
    for (auto _ : state) {
        if (history.showFirstScreen() < FirstScreenRows)
            state.SkipWithError("fewer rows than a screen");
    }
}

void oneBooking(benchmark::State &state)
{
    const int rows = int(state.range(0));
    History history(siteOf(rows));
    const int perBooking = qMax(1, rows / Bookings);
    int booking = 0;
    for (auto _ : state) {
        history.query.SetBookNoFilter(bookNoOf(booking));
        booking = (booking + 7919) % qMin(rows, Bookings);
        if (history.showFirstScreen() != perBooking)
            state.SkipWithError("the booking's rows were not listed");
    }
}

// Keeps the mean time of each run so that main can print the ratios.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
                means[run.run_name.function_name + '/' + run.run_name.args]
                    = { run.GetAdjustedRealTime(), run.GetAdjustedCPUTime() };
        }
        ConsoleReporter::ReportRuns(runs);
    }

    struct Times {
        double real = 0;
        double cpu = 0;
    };
    std::map<std::string, Times> means;
};

} // namespace

int main(int argc, char **argv)
{
    NameLocalTimeZone(); // as the programs run
    QCoreApplication app(argc, argv);
    for (const int rows : { 1000, 100000, 1000000 }) {
        benchmark::RegisterBenchmark("FirstScreen", firstScreen)
            ->Arg(rows)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("OneBooking", oneBooking)
        ->Arg(1000000)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto small = reporter.means.find("FirstScreen/1000");
    const auto large = reporter.means.find("FirstScreen/1000000");
    if (small != reporter.means.end() && large != reporter.means.end()) {
        std::printf("First screen, 10^6 rows / 10^3 rows: %.2f (real time), %.2f (CPU time)\n",
            large->second.real / small->second.real, large->second.cpu / small->second.cpu);
    }
    benchmark::Shutdown();
    return 0;
}
