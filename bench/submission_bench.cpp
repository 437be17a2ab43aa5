// What one scan costs on the embedded backend as Movelog grows: Scan Only,
// a normal check-in and a forced check-in, with the store reading only the
// booking's rows beside the same submission over a whole-table reload.
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "db/QxUniqueID.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/SqlConnection.h"
#include "platform/ui/IUserPrompts.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

class AlwaysYes final : public IUserPrompts {
public:
    void information(const QString &) override { }
    void warning(const QString &) override { }
    void error(const QString &text) override
    {
        qFatal("unexpected error box: %s", qPrintable(text));
    }
    bool confirmation(const QString &) override { return true; }
};

class Silent final : public ISoundPlayer {
public:
    void play(const QString &) override { }
};

const QString Here = QStringLiteral("BOOKING");
const QString Elsewhere = QStringLiteral("INTAKE");

// Bookings kept ready for one kind of submission, each used once.
constexpr int PoolSize = 150;

// A site whose Movelog holds `rows` rows: closed history of many bookings,
// plus pools of bookings checked out towards Here (normal check-ins) and
// checked in Elsewhere (forced check-ins), and one checked in Here.
class Site {
public:
    explicit Site(int rows)
    {
        server::installSchema(m_dir.path());
        server::EmbeddedConnection jail(
            server::databaseFilePath(m_dir.path(), QStringLiteral("JAIL")));
        QSqlDatabase &db = jail.db();
        db.transaction();
        QSqlQuery movelog(db);
        movelog.prepare(QStringLiteral(
            "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, Location, "
            "NextLocation, Exception, Active, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)"));
        QSqlQuery booking(db);
        booking.prepare(QStringLiteral(
            "INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, 'BENCH', ?)"));
        const auto addRow = [&](int status, const QString &bookNo, const QString &location,
                                const QString &next, bool active) {
            movelog.addBindValue(status);
            movelog.addBindValue(bookNo);
            movelog.addBindValue(bookNo);
            movelog.addBindValue(QStringLiteral("2026-01-01 00:00:00"));
            movelog.addBindValue(QStringLiteral("1899-12-30 08:00:00"));
            movelog.addBindValue(location);
            movelog.addBindValue(next);
            movelog.addBindValue(active ? 1 : 0);
            movelog.addBindValue(NewUniqueKey());
            if (!movelog.exec())
                qFatal("seeding Movelog failed");
        };
        const auto addBooking = [&](const QString &bookNo) {
            booking.addBindValue(bookNo);
            booking.addBindValue(bookNo);
            booking.addBindValue(NewUniqueKey());
            if (!booking.exec())
                qFatal("seeding JailBook failed");
        };

        int written = 0;
        addBooking(QStringLiteral("SCAN"));
        addRow(1, QStringLiteral("SCAN"), Here, QString(), true);
        ++written;
        for (int i = 0; i < PoolSize; ++i) {
            const QString arriving = QStringLiteral("IN%1").arg(i, 6, 10, QLatin1Char('0'));
            const QString forced = QStringLiteral("FORCE%1").arg(i, 6, 10, QLatin1Char('0'));
            addBooking(arriving);
            addBooking(forced);
            addRow(2, arriving, Elsewhere, Here, true);
            addRow(1, forced, Elsewhere, QString(), true);
            written += 2;
        }
        // Five closed stays per booking of the past.
        for (int i = 0; written < rows; ++i) {
            const QString bookNo = QStringLiteral("H%1").arg(i / 5, 7, 10, QLatin1Char('0'));
            addRow(3, bookNo, Elsewhere, Here, false);
            ++written;
        }
        db.commit();
    }

    QString connectString() const
    {
        return server::embeddedConnectionString(m_dir.path(), QStringLiteral("JAIL"));
    }

    QString nextArriving()
    {
        return QStringLiteral("IN%1").arg(m_arriving++, 6, 10, QLatin1Char('0'));
    }
    QString nextForced()
    {
        return QStringLiteral("FORCE%1").arg(m_forced++, 6, 10, QLatin1Char('0'));
    }

private:
    QTemporaryDir m_dir;
    int m_arriving = 0;
    int m_forced = 0;
};

Site &siteOf(int rows)
{
    static std::map<int, std::unique_ptr<Site>> sites;
    auto &site = sites[rows];
    if (!site)
        site = std::make_unique<Site>(rows);
    return *site;
}

enum Kind { ScanOnly, NormalCheckIn, ForcedCheckIn };

void submission(benchmark::State &state, Kind kind, MovelogTableStore::ReloadScope scope)
{
    Site &site = siteOf(int(state.range(0)));
    SqlConnection jail;
    jail.SetConnectString(site.connectString());
    jail.Open();
    MovelogTableStore store(jail, scope);
    JailBookQueryLookup bookings(jail);
    AlwaysYes prompts;
    Silent sounds;
    MovelogEngine engine(store, bookings, prompts, sounds);
    engine.setOfficer(QStringLiteral("1"), QStringLiteral("bench"));

    for (auto _ : state) {
        state.PauseTiming();
        QString bookNo = QStringLiteral("SCAN");
        StationSelection selection { ScanAction::ScanOnly, Here, QString() };
        if (kind == NormalCheckIn) {
            bookNo = site.nextArriving();
            selection.action = ScanAction::CheckIn;
        } else if (kind == ForcedCheckIn) {
            bookNo = site.nextForced();
            selection.action = ScanAction::CheckIn;
        }
        state.ResumeTiming();
        const SubmissionResult result = engine.SubmitBookNo(bookNo, selection);
        if (!result.displayed || result.displayed->Location != Here)
            state.SkipWithError("the submission did not end at the station's location");
    }
}

void registerAll()
{
    const struct {
        const char *name;
        Kind kind;
    } kinds[] = { { "ScanOnly", ScanOnly }, { "NormalCheckIn", NormalCheckIn },
        { "ForcedCheckIn", ForcedCheckIn } };
    for (const auto &k : kinds) {
        for (const int rows : { 1000, 100000, 1000000 }) {
            benchmark::RegisterBenchmark((std::string(k.name) + "/BookingReload").c_str(),
                submission, k.kind, MovelogTableStore::ReloadScope::Booking)
                ->Arg(rows)
                ->Iterations(20)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
            // Loading a million rows per scan is the point being made; a few
            // runs show it.
            benchmark::RegisterBenchmark((std::string(k.name) + "/WholeTableReload").c_str(),
                submission, k.kind, MovelogTableStore::ReloadScope::WholeTable)
                ->Arg(rows)
                ->Iterations(rows >= 1000000 ? 1 : 5)
                ->Repetitions(rows >= 1000000 ? 1 : 3)
                ->ReportAggregatesOnly(true)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
