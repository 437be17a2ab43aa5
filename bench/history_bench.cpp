// What the history window costs as Movelog grows, on the embedded backend:
// from its showing (the query reopened) to the first screen, the first 50
// rows of the grid model with every cell's text; scrolling on through ten
// more chunks; and one booking number's history. Movelog holds 10^3, 10^5
// or 10^6 rows over 10^5 bookings, and 10^3 rows over 10^3 bookings (a
// small site whose bookings all have records).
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
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int Bookings = 100000;
constexpr int FirstScreenRows = 50;
constexpr int ScrolledChunks = 10;

// Movelog's rows and the bookings they go round.
struct Shape {
    int rows;
    int bookings;
    bool operator<(const Shape &other) const
    {
        return std::pair(rows, bookings) < std::pair(other.rows, other.bookings);
    }
};

QString bookNoOf(int booking)
{
    return QStringLiteral("B%1").arg(booking, 7, 10, QLatin1Char('0'));
}

// A site whose bookings carry names in no relation to their numbers, and
// whose records go round the bookings: 10^3 records over 10^5 bookings
// touch one booking in a hundred, 10^6 records give each booking ten.
class Site {
public:
    explicit Site(Shape shape)
    {
        const int rows = shape.rows;
        const int bookingCount = shape.bookings;
        server::installSchema(m_dir.path());
        server::EmbeddedConnection jail(
            server::databaseFilePath(m_dir.path(), QStringLiteral("JAIL")));
        QSqlDatabase &db = jail.db();
        db.transaction();
        QRandomGenerator random(11);
        QSqlQuery booking(db);
        booking.prepare(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, FName, "
                                       "Juvenile, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)"));
        for (int b = 0; b < bookingCount; ++b) {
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
            const QString bookNo = bookNoOf(i % bookingCount);
            const QString day = first.addDays(i / bookingCount).toString(Qt::ISODate)
                + QStringLiteral(" 00:00:00");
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

Site &siteOf(Shape shape)
{
    static std::map<Shape, std::unique_ptr<Site>> sites;
    auto &site = sites[shape];
    if (!site)
        site = std::make_unique<Site>(shape);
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

    // The first screen, then ten more chunks as the grid scrolls down, each
    // read to its last row's text; returns the rows listed.
    int scrollTenChunks()
    {
        showFirstScreen();
        for (int chunk = 0; chunk < ScrolledChunks && grid.canFetchMore(); ++chunk) {
            grid.fetchMore();
            benchmark::DoNotOptimize(grid.index(grid.rowCount() - 1, 0).data());
        }
        return grid.rowCount();
    }

    SqlConnection jail;
    MovelogHistoryQuery query { jail };
    DataSetModel rows { &query.query() };
    MovelogHistoryModel grid { &rows };
};

Shape shapeOf(const benchmark::State &state)
{
    return { int(state.range(0)), int(state.range(1)) };
}

void firstScreen(benchmark::State &state)
{
    History history(siteOf(shapeOf(state)));
    for (auto _ : state) {
        if (history.showFirstScreen() < FirstScreenRows)
            state.SkipWithError("fewer rows than a screen");
    }
}

void scrolling(benchmark::State &state)
{
    History history(siteOf(shapeOf(state)));
    const int wanted
        = qMin(state.range(0), int64_t(MovelogHistoryQuery::ChunkRows) * (ScrolledChunks + 1));
    for (auto _ : state) {
        if (history.scrollTenChunks() < wanted)
            state.SkipWithError("fewer rows than the chunks read");
    }
}

void oneBooking(benchmark::State &state)
{
    const int rows = int(state.range(0));
    History history(siteOf({ rows, Bookings }));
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
    const std::vector<Shape> shapes { { 1000, 1000 }, { 1000, Bookings }, { 100000, Bookings },
        { 1000000, Bookings } };
    for (const Shape &shape : shapes) {
        for (const auto &[name, run] : { std::pair { "FirstScreen", &firstScreen },
                 std::pair { "ScrollTenChunks", &scrolling } }) {
            benchmark::RegisterBenchmark(name, run)
                ->Args({ shape.rows, shape.bookings })
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("OneBooking", oneBooking)
        ->Arg(1000000)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Beside the small site whose bookings all have records.
    const auto printRatio = [&reporter](const char *what, const std::string &run,
                                const std::string &shape, const std::string &base) {
        const auto of = reporter.means.find(run + '/' + shape);
        const auto to = reporter.means.find(run + '/' + base);
        if (of == reporter.means.end() || to == reporter.means.end())
            return;
        std::printf("%s: %.2f (real time), %.2f (CPU time)\n", what,
            of->second.real / to->second.real, of->second.cpu / to->second.cpu);
    };
    printRatio("First screen, 10^3 rows over 10^5 bookings / over 10^3", "FirstScreen",
        "1000/100000", "1000/1000");
    printRatio("First screen, 10^6 rows / 10^3 rows, over 10^5 bookings", "FirstScreen",
        "1000000/100000", "1000/100000");
    printRatio("Ten chunks more, 10^6 rows / 10^5 rows, over 10^5 bookings", "ScrollTenChunks",
        "1000000/100000", "100000/100000");
    benchmark::Shutdown();
    return 0;
}
