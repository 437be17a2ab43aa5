// Several scan stations on one embedded site, each a process of its own,
// checking a few bookings in and out at random while the controller kills
// and restarts them. Afterwards every booking must have exactly one active
// record, every database must pass its integrity check and no record lock
// may still be held.
//
// Usage: station_stress [--stations N] [--seconds S] [--bookings B]
//        (a station runs as: station_stress --station <data folder> <seed>)
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "db/QxUniqueID.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/SqlConnection.h"
#include "platform/ui/IUserPrompts.h"
#include "server/EmbeddedSite.h"
#include "server/ServerSql.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QStringList Locations { QStringLiteral("INTAKE"), QStringLiteral("MEDICAL"),
    QStringLiteral("COURT"), QStringLiteral("GYM") };

QString bookingNumber(int i)
{
    return QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
}

// --- one station ----------------------------------------------------------

std::atomic<bool> stopRequested { false };

class YesPrompts final : public IUserPrompts {
public:
    void information(const QString &) override { }
    void warning(const QString &) override { }
    void error(const QString &text) override { errors << text; }
    bool confirmation(const QString &) override { return true; }
    QStringList errors;
};

class LastSound final : public ISoundPlayer {
public:
    void play(const QString &file) override { last = file; }
    QString last;
};

// How a refusal reads to the officer.
QString outcomeOf(const QString &error)
{
    if (error.contains(QStringLiteral("The requested lock could not be granted")))
        return QStringLiteral("lock");
    if (error.contains(QStringLiteral("changed by another station")))
        return QStringLiteral("changed");
    if (error.contains(QStringLiteral("database is locked"), Qt::CaseInsensitive))
        return QStringLiteral("busy");
    return QStringLiteral("other ") + QString(error).replace(u'\n', u' ');
}

int runStation(const QString &dataFolder, quint32 seed)
{
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    QRandomGenerator random(seed);
    SqlConnection jail;
    jail.SetConnectString(server::embeddedConnectionString(dataFolder, QStringLiteral("JAIL")));
    MovelogTableStore store(jail);
    JailBookQueryLookup bookings(jail);
    YesPrompts prompts;
    LastSound sounds;
    MovelogEngine engine(store, bookings, prompts, sounds);
    engine.setOfficer(QStringLiteral("S%1").arg(seed % 1000), QStringLiteral("stress"));
    const int bookingCount = qEnvironmentVariableIntValue("STRESS_BOOKINGS");

    QTextStream out(stdout);
    while (!stopRequested) {
        const QString bookNo = bookingNumber(int(random.bounded(bookingCount)));
        const QString here = Locations.at(int(random.bounded(Locations.size())));
        QString there = Locations.at(int(random.bounded(Locations.size())));
        if (there == here)
            there = Locations.at((Locations.indexOf(here) + 1) % Locations.size());
        const bool in = random.bounded(2) == 0;
        const StationSelection selection { in ? ScanAction::CheckIn : ScanAction::CheckOut, here,
            in ? QString() : there };

        prompts.errors.clear();
        sounds.last.clear();
        QString outcome;
        try {
            engine.SubmitBookNo(bookNo, selection);
        } catch (const Exception &e) {
            outcome = outcomeOf(e.message());
        }
        if (outcome.isEmpty() && !prompts.errors.isEmpty())
            outcome = outcomeOf(prompts.errors.last());
        if (outcome.isEmpty()) {
            outcome = sounds.last == QStringLiteral("CheckIn.Wav")
                    || sounds.last == QStringLiteral("CheckOut.Wav")
                ? QStringLiteral("commit")
                : QStringLiteral("none");
        }
        out << outcome << Qt::endl;
    }
    return 0;
}

// --- the controller ---------------------------------------------------------

struct Tally {
    int attempts = 0;
    int commits = 0;
    int lockRefusals = 0;
    int changedRefusals = 0;
    int busyFailures = 0;
    int otherFailures = 0;
    int kills = 0;
    QStringList otherTexts;

    void count(const QString &line)
    {
        ++attempts;
        if (line == QStringLiteral("commit"))
            ++commits;
        else if (line == QStringLiteral("lock"))
            ++lockRefusals;
        else if (line == QStringLiteral("changed"))
            ++changedRefusals;
        else if (line == QStringLiteral("busy"))
            ++busyFailures;
        else if (line.startsWith(QStringLiteral("other"))) {
            ++otherFailures;
            if (otherTexts.size() < 5)
                otherTexts << line;
        }
    }
};

class Controller : public QObject {
public:
    Controller(QString dataFolder, int stations, int seconds)
        : m_dataFolder(std::move(dataFolder))
        , m_seconds(seconds)
    {
        for (int i = 0; i < stations; ++i)
            m_stations.push_back(std::make_unique<QProcess>());
    }

    void run()
    {
        for (std::size_t i = 0; i < m_stations.size(); ++i)
            start(i);
        QTimer kills;
        kills.setSingleShot(true);
        connect(&kills, &QTimer::timeout, this, [this, &kills] {
            killOne();
            kills.start(300 + int(QRandomGenerator::global()->bounded(1200)));
        });
        kills.start(500);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < m_seconds * 1000LL)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        kills.stop();
        m_stopping = true;
        for (auto &station : m_stations) {
            if (station->state() != QProcess::NotRunning)
                ::kill(pid_t(station->processId()), SIGTERM);
        }
        for (auto &station : m_stations) {
            if (!station->waitForFinished(30000))
                station->kill();
            readLines(*station);
        }
    }

    const Tally &tally() const { return m_tally; }

private:
    void start(std::size_t i)
    {
        QProcess &station = *m_stations[i];
        station.disconnect(this);
        station.setProgram(QCoreApplication::applicationFilePath());
        station.setArguments({ QStringLiteral("--station"), m_dataFolder,
            QString::number(QRandomGenerator::global()->generate()) });
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&station, &QProcess::readyReadStandardOutput, this,
            [this, &station] { readLines(station); });
        connect(&station, &QProcess::finished, this, [this, i] {
            readLines(*m_stations[i]);
            if (!m_stopping)
                start(i);
        });
        station.start();
    }

    void killOne()
    {
        QProcess &victim
            = *m_stations[QRandomGenerator::global()->bounded(quint32(m_stations.size()))];
        if (victim.state() != QProcess::Running)
            return;
        ::kill(pid_t(victim.processId()), SIGKILL);
        ++m_tally.kills;
    }

    void readLines(QProcess &station)
    {
        while (station.canReadLine())
            m_tally.count(QString::fromUtf8(station.readLine()).trimmed());
    }

    QString m_dataFolder;
    int m_seconds;
    bool m_stopping = false;
    std::vector<std::unique_ptr<QProcess>> m_stations;
    Tally m_tally;
};

void seedBookings(const QString &dataFolder, int count)
{
    server::EmbeddedConnection jail(server::databaseFilePath(dataFolder, QStringLiteral("JAIL")));
    for (int i = 0; i < count; ++i) {
        server::sql::run(jail.db(),
            QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) "
                           "VALUES (?, ?, 'STRESS', ?)"),
            { bookingNumber(i), bookingNumber(i), NewUniqueKey() });
    }
}

// Bookings with other than one active record, as "S03: 2".
QStringList bookingsBreakingTheRule(const QString &dataFolder, int count)
{
    server::EmbeddedConnection jail(server::databaseFilePath(dataFolder, QStringLiteral("JAIL")));
    QStringList broken;
    for (int i = 0; i < count; ++i) {
        const int active = server::sql::scalar(jail.db(),
            QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = ? AND Active = 1"),
            { bookingNumber(i) })
                               .toInt();
        if (active != 1)
            broken << QStringLiteral("%1: %2").arg(bookingNumber(i)).arg(active);
    }
    return broken;
}

QStringList databasesFailingIntegrity(const QString &dataFolder)
{
    QStringList failing;
    const QStringList files = QDir(dataFolder).entryList({ QStringLiteral("*.sqlite") });
    for (const QString &file : files) {
        server::EmbeddedConnection db(QDir(dataFolder).filePath(file));
        const QString result
            = server::sql::scalar(db.db(), QStringLiteral("PRAGMA integrity_check")).toString();
        if (result != QStringLiteral("ok"))
            failing << file + QStringLiteral(": ") + result;
    }
    return failing;
}

QStringList locksStillHeld(const QString &dataFolder)
{
    QStringList held;
    const QDir folder(server::lockFolderPath(dataFolder));
    for (const QString &file : folder.entryList(QDir::Files)) {
        const int fd = ::open(QFile::encodeName(folder.filePath(file)).constData(), O_RDWR);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            held << file;
        ::close(fd);
    }
    return held;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QStringLiteral("--station"))
        return runStation(args[2], args[3].toUInt());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scan stations under random kills."));
    parser.addHelpOption();
    const QCommandLineOption stationsOption(QStringLiteral("stations"),
        QStringLiteral("Station processes."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Length of the run."), QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption bookingsOption(QStringLiteral("bookings"),
        QStringLiteral("Bookings moved about."), QStringLiteral("n"), QStringLiteral("10"));
    parser.addOptions({ stationsOption, secondsOption, bookingsOption });
    parser.process(app);
    const int stations = parser.value(stationsOption).toInt();
    const int seconds = parser.value(secondsOption).toInt();
    const int bookings = parser.value(bookingsOption).toInt();
    if (stations < 1 || seconds < 1 || bookings < 1 || bookings > 99) {
        QTextStream(stderr) << "station_stress: --stations and --seconds must be positive and "
                               "--bookings between 1 and 99\n";
        return 2;
    }

    QTemporaryDir site;
    const QString dataFolder = site.filePath(QStringLiteral("Data"));
    server::installSchema(dataFolder);
    seedBookings(dataFolder, bookings);
    qputenv("STRESS_BOOKINGS", QByteArray::number(bookings));

    Controller controller(dataFolder, stations, seconds);
    controller.run();
    const Tally &t = controller.tally();

    const QStringList broken = bookingsBreakingTheRule(dataFolder, bookings);
    const QStringList damaged = databasesFailingIntegrity(dataFolder);
    const QStringList held = locksStillHeld(dataFolder);

    QTextStream out(stdout);
    out << "stations " << stations << ", " << seconds << " s, " << bookings << " bookings, "
        << t.kills << " kills\n"
        << "attempts " << t.attempts << ", commits " << t.commits << ", lock refusals "
        << t.lockRefusals << ", changed by another station " << t.changedRefusals
        << ", busy failures " << t.busyFailures << ", other failures " << t.otherFailures << '\n'
        << "bookings with other than one active record: "
        << (broken.isEmpty() ? QStringLiteral("none") : broken.join(QStringLiteral(", "))) << '\n'
        << "integrity: "
        << (damaged.isEmpty() ? QStringLiteral("ok") : damaged.join(QStringLiteral("; "))) << '\n'
        << "locks still held: "
        << (held.isEmpty() ? QStringLiteral("none") : held.join(QStringLiteral(", "))) << '\n';
    for (const QString &text : t.otherTexts)
        out << "  " << text << '\n';
    out.flush();

    const bool passed = broken.isEmpty() && damaged.isEmpty() && held.isEmpty()
        && t.busyFailures == 0 && t.otherFailures == 0 && t.commits > 0 && t.kills > 0;
    return passed ? 0 : 1;
}
