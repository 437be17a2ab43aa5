// Several scan stations on one site, each a process of its own, checking a
// few bookings in and out at random while the controller kills and restarts
// them. Afterwards every booking must have exactly one active record, no
// record lock may still be held, the audit trail must match the table, and
// on the embedded site every database must pass its integrity check and the
// shared write-ahead log must have stayed within its automatic checkpoint,
// every frame of it written back, though each station keeps its history
// window's list open as an officer leaves it.
//
// With --keep-separate, bookings S00 and S01, S02 and S03, ... are pairs
// to be kept apart and the stations run with the site's move policy,
// answering No to its warnings (Yes to forced moves): at no point of the
// audit trail may a pair's two bookings be placed at one location (checked
// in there, or on the way to it).
//
// Every move a station saw saved must be in the table at the end.
//
// Usage: station_stress [--stations N] [--seconds S] [--bookings B] [--keep-separate]
//                       [--connect STRING] [--launcher CMD]...
//                       [--cut-connection CMD | --failover CMD]
// Without --connect the stations share an embedded site made for the run;
// with it they share the server database it names (PostgreSQL, fresh,
// with the JAIL tables). Each --launcher in turn runs a station (in another
// network namespace, say); --cut-connection runs once halfway through, and
// so does --failover, which takes the server away and brings its standby
// in: the stations may fail from then on until it takes writes, and the
// time from then to the first saved move is reported.
// A station runs as: station_stress --station <seed>, and reads the
// connection string from STRESS_CONNECT. It prints one line per scan: the
// outcome, and for a saved move "commit <UNIQUEKEY> in|out <ms> <server>"
// (milliseconds since the epoch when the save returned; the server that
// took it as address:port on PostgreSQL, "-" elsewhere).
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogHistoryQuery.h"
#include "tracking/MovelogTableStore.h"

#include "SharedLogCheck.h"

#include "alerts/SeparationStore.h"
#include "alerts/SitePolicy.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/ui/IUserPrompts.h"
#include "server/EmbeddedSite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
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
// Asked to stop moving but stay, connections and history open, while the
// controller looks at the site.
std::atomic<bool> idleRequested { false };

// Yes to every question but those after a warning of the move policy.
class YesPrompts final : public IUserPrompts {
public:
    void information(const QString &) override { }
    void warning(const QString &text) override { lastWarning = text; }
    void error(const QString &text) override { errors << text; }
    bool confirmation(const QString &) override
    {
        const bool policy = policyWarnings.contains(lastWarning);
        warned = warned || policy;
        return !policy;
    }
    QStringList errors;
    QString lastWarning;
    QStringList policyWarnings;
    bool warned = false;
};

// The site's policy, telling the prompts which warnings are its own.
class TellingPolicy final : public IMovePolicy {
public:
    TellingPolicy(std::unique_ptr<IMovePolicy> policy, YesPrompts &prompts)
        : m_policy(std::move(policy))
        , m_prompts(prompts)
    {
    }
    QList<MoveWarning> warnings(const PlannedMove &move) override
    {
        const QList<MoveWarning> found = m_policy->warnings(move);
        for (const MoveWarning &warning : found)
            m_prompts.policyWarnings << warning.text;
        return found;
    }
    QList<MoveWarning> recheck(const PlannedMove &move) override { return m_policy->recheck(move); }

private:
    std::unique_ptr<IMovePolicy> m_policy;
    YesPrompts &m_prompts;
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
    if (error.contains(QStringLiteral("was not moved; nothing was written")))
        return QStringLiteral("kept apart");
    if (error.contains(QStringLiteral("database is locked"), Qt::CaseInsensitive)
        || error.contains(QStringLiteral("lock timeout"), Qt::CaseInsensitive)
        || error.contains(QStringLiteral("deadlock detected"), Qt::CaseInsensitive))
        return QStringLiteral("busy");
    // A cut connection: the session lost, or its opening cut short; or no
    // server that takes writes (the primary gone, its standby not promoted).
    if (error.contains(QStringLiteral("was lost"))
        || error.contains(QStringLiteral("Unable to connect"))
        || error.contains(QStringLiteral("Cannot connect to database")))
        return QStringLiteral("lost");
    return QStringLiteral("other ") + QString(error).replace(u'\n', u' ');
}

int runStation(quint32 seed)
{
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    std::signal(SIGUSR1, [](int) { idleRequested = true; });
    QRandomGenerator random(seed);
    SqlConnection jail;
    jail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    MovelogTableStore store(jail);
    JailBookQueryLookup bookings(jail);
    YesPrompts prompts;
    LastSound sounds;
    MovelogEngine engine(store, bookings, prompts, sounds);
    engine.setOfficer(QStringLiteral("S%1").arg(seed % 1000), QStringLiteral("stress"));
    std::unique_ptr<IMovePolicy> policy;
    if (qEnvironmentVariableIntValue("STRESS_KEEP_SEPARATE") == 1) {
        policy = std::make_unique<TellingPolicy>(
            alerts::sitePolicy(jail, SystemClock::instance(), false), prompts);
        engine.setMovePolicy(policy.get());
    }
    const int bookingCount = qEnvironmentVariableIntValue("STRESS_BOOKINGS");
    // Which server the session saving the moves is on, asked once per session.
    QString server = QStringLiteral("-");
    std::optional<quint64> serverSession;
    // The history shown once and left open, on its own connection as the
    // window has it: more rows wait than its first chunk read.
    SqlConnection historyJail;
    historyJail.SetConnectString(qEnvironmentVariable("STRESS_CONNECT"));
    MovelogHistoryQuery history(historyJail);
    history.Reload();

    QTextStream out(stdout);
    while (!stopRequested) {
        if (idleRequested) {
            out << "idle" << Qt::endl;
            while (!stopRequested)
                ::pause();
            break;
        }
        const QString bookNo = bookingNumber(int(random.bounded(bookingCount)));
        const QString here = Locations.at(int(random.bounded(Locations.size())));
        QString there = Locations.at(int(random.bounded(Locations.size())));
        if (there == here)
            there = Locations.at((Locations.indexOf(here) + 1) % Locations.size());
        const bool in = random.bounded(2) == 0;
        const StationSelection selection { in ? ScanAction::CheckIn : ScanAction::CheckOut, here,
            in ? QString() : there };

        prompts.errors.clear();
        prompts.policyWarnings.clear();
        prompts.warned = false;
        sounds.last.clear();
        QString outcome;
        SubmissionResult result;
        try {
            result = engine.Submit({ bookNo, selection });
        } catch (const Exception &e) {
            outcome = outcomeOf(e.message());
        }
        if (outcome.isEmpty() && !prompts.errors.isEmpty())
            outcome = outcomeOf(prompts.errors.last());
        if (outcome.isEmpty() && prompts.warned)
            outcome = QStringLiteral("warned");
        const qint64 savedAt = QDateTime::currentMSecsSinceEpoch();
        if (outcome.isEmpty()) {
            const bool saved = sounds.last == QStringLiteral("CheckIn.Wav")
                || sounds.last == QStringLiteral("CheckOut.Wav");
            if (saved && jail.Dialect() == SqlDialect::PostgreSql
                && jail.SessionId() != serverSession) {
                try {
                    SqlRows rows
                        = jail.runStatement(QStringLiteral("SELECT host(inet_server_addr()) "
                                                           "|| ':' || inet_server_port()"),
                            {});
                    server = rows.next() ? rows.value(0).toString() : QStringLiteral("?");
                    serverSession = jail.SessionId();
                } catch (const EDatabaseError &) {
                    server = QStringLiteral("?");
                }
            }
            // The record shown after a save is the one written.
            outcome = saved && result.displayed
                ? QStringLiteral("commit %1 %2 %3 %4")
                      .arg(result.displayed->UNIQUEKEY,
                          result.displayed->Status == MovelogStatus::CheckedOut
                              ? QStringLiteral("out")
                              : QStringLiteral("in"))
                      .arg(savedAt)
                      .arg(server)
                : QStringLiteral("none");
        }
        out << outcome << Qt::endl;
    }
    return 0;
}

// --- the controller ---------------------------------------------------------

// A move a station saw saved: a record it inserted ("in"), or one it
// checked out ("out"), whose check-out columns are written only once.
struct SavedMove {
    QString key;
    bool checkedOut = false;
    qint64 at = 0; // milliseconds since the epoch
    QString server;
};

struct Tally {
    int attempts = 0;
    int commits = 0;
    QList<SavedMove> saved;
    // When each lost connection was reported, milliseconds since the epoch.
    QList<qint64> lostAt;
    int lockRefusals = 0;
    int changedRefusals = 0;
    int warnedNo = 0; // a keep-separate or capacity warning answered No
    int keptApart = 0; // refused inside the write: the partner came first
    int busyFailures = 0;
    int lostConnections = 0;
    int otherFailures = 0;
    int kills = 0;
    int cuts = 0;
    QStringList otherTexts;

    void count(const QString &line)
    {
        ++attempts;
        if (line.startsWith(QStringLiteral("commit "))) {
            ++commits;
            const QStringList parts = line.split(u' ');
            saved << SavedMove { parts.value(1), parts.value(2) == QStringLiteral("out"),
                parts.value(3).toLongLong(), parts.value(4) };
        } else if (line == QStringLiteral("lock"))
            ++lockRefusals;
        else if (line == QStringLiteral("changed"))
            ++changedRefusals;
        else if (line == QStringLiteral("warned"))
            ++warnedNo;
        else if (line == QStringLiteral("kept apart"))
            ++keptApart;
        else if (line == QStringLiteral("busy"))
            ++busyFailures;
        else if (line == QStringLiteral("lost")) {
            ++lostConnections;
            lostAt << QDateTime::currentMSecsSinceEpoch();
        } else if (line.startsWith(QStringLiteral("other"))) {
            ++otherFailures;
            if (otherTexts.size() < 5)
                otherTexts << line;
        }
    }
};

struct RunPlan {
    int stations = 4;
    int seconds = 15;
    // Run at the end while the stations stay idle.
    std::function<void()> whileIdle;
    // Each station starts through the next of these (none: directly).
    QStringList launchers;
    // Run once halfway through, through the shell.
    QString cutConnection;
    // Run once halfway through, through the shell, while the stations carry
    // on; it prints "killed at <ms> <ms>" (since the epoch, just before and after the kill).
    QString failover;
};

class Controller : public QObject {
public:
    explicit Controller(RunPlan plan)
        : m_plan(std::move(plan))
        , m_idle(std::size_t(m_plan.stations), false)
    {
        for (int i = 0; i < m_plan.stations; ++i)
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
        bool cut = m_plan.cutConnection.isEmpty();
        bool failedOver = m_plan.failover.isEmpty();
        while (clock.elapsed() < m_plan.seconds * 1000LL) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (!cut && clock.elapsed() >= m_plan.seconds * 500LL) {
                cut = true;
                cutConnection();
            }
            if (!failedOver && clock.elapsed() >= m_plan.seconds * 500LL) {
                failedOver = true;
                startFailover();
            }
        }
        finishFailover();
        kills.stop();
        m_stopping = true;
        if (m_plan.whileIdle) {
            for (std::size_t i = 0; i < m_stations.size(); ++i) {
                m_idle[i] = false;
                if (m_stations[i]->state() == QProcess::Running)
                    ::kill(pid_t(m_stations[i]->processId()), SIGUSR1);
            }
            QElapsedTimer waited;
            waited.start();
            while (!allIdle() && waited.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            m_plan.whileIdle();
        }
        for (auto &station : m_stations) {
            if (station->state() != QProcess::NotRunning)
                ::kill(pid_t(station->processId()), SIGTERM);
        }
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            if (!m_stations[i]->waitForFinished(30000))
                m_stations[i]->kill();
            readLines(i);
        }
        m_seconds = double(clock.elapsed()) / 1000.0;
    }

    const Tally &tally() const { return m_tally; }
    double seconds() const { return m_seconds; }
    bool failoverDone() const { return m_failoverDone; }
    // When the failover took the server away (milliseconds since the
    // epoch); 0 without a failover.
    qint64 killedAt() const { return m_killedAt; }
    qint64 killStartedAt() const { return m_killStartedAt; }

private:
    void start(std::size_t i)
    {
        QProcess &station = *m_stations[i];
        station.disconnect(this);
        QStringList command;
        if (!m_plan.launchers.isEmpty())
            command = QProcess::splitCommand(m_plan.launchers.at(int(i) % m_plan.launchers.size()));
        command << QCoreApplication::applicationFilePath() << QStringLiteral("--station")
                << QString::number(QRandomGenerator::global()->generate());
        station.setProgram(command.takeFirst());
        station.setArguments(command);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&station, &QProcess::readyReadStandardOutput, this, [this, i] { readLines(i); });
        connect(&station, &QProcess::finished, this, [this, i] {
            readLines(i);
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

    void cutConnection()
    {
        QProcess cut;
        cut.setProcessChannelMode(QProcess::ForwardedChannels);
        cut.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), m_plan.cutConnection });
        // The stations' output waits meanwhile; the cut is quick.
        if (cut.waitForFinished(10000) && cut.exitStatus() == QProcess::NormalExit
            && cut.exitCode() == 0)
            ++m_tally.cuts;
        else
            QTextStream(stderr) << "station_stress: the connection cut failed: "
                                << m_plan.cutConnection << '\n';
    }

    void startFailover()
    {
        m_failover.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_killedAt = QDateTime::currentMSecsSinceEpoch(); // until it says when
        connect(&m_failover, &QProcess::readyReadStandardOutput, this, [this] { readFailover(); });
        m_failover.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), m_plan.failover });
    }

    void readFailover()
    {
        static const QRegularExpression killed(QStringLiteral("^killed at (\\d+) (\\d+)$"));
        while (m_failover.canReadLine()) {
            const QString line = QString::fromUtf8(m_failover.readLine()).trimmed();
            const QRegularExpressionMatch match = killed.match(line);
            if (match.hasMatch()) {
                m_killStartedAt = match.captured(1).toLongLong();
                m_killedAt = match.captured(2).toLongLong();
            } else
                QTextStream(stdout) << line << Qt::endl;
        }
    }

    void finishFailover()
    {
        if (m_killedAt == 0)
            return;
        if (!m_failover.waitForFinished(60000))
            m_failover.kill();
        readFailover();
        m_failoverDone
            = m_failover.exitStatus() == QProcess::NormalExit && m_failover.exitCode() == 0;
        if (!m_failoverDone)
            QTextStream(stderr) << "station_stress: the failover failed: " << m_plan.failover
                                << '\n';
    }

    void readLines(std::size_t i)
    {
        QProcess &station = *m_stations[i];
        while (station.canReadLine()) {
            const QString line = QString::fromUtf8(station.readLine()).trimmed();
            if (line == QStringLiteral("idle"))
                m_idle[i] = true;
            else
                m_tally.count(line);
        }
    }

    // Every station idle, or gone (a signal can come before a new one
    // listens for it).
    bool allIdle() const
    {
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            if (!m_idle[i] && m_stations[i]->state() != QProcess::NotRunning)
                return false;
        }
        return true;
    }

    RunPlan m_plan;
    QProcess m_failover;
    qint64 m_killedAt = 0;
    qint64 m_killStartedAt = 0; // read just before the kill
    bool m_failoverDone = false;
    bool m_stopping = false;
    double m_seconds = 0;
    std::vector<std::unique_ptr<QProcess>> m_stations;
    std::vector<bool> m_idle;
    Tally m_tally;
};

// --- the site ----------------------------------------------------------------

// What the stations share, and what only one kind of site can be asked.
class StressSite {
public:
    virtual ~StressSite() = default;
    virtual QString jailConnectString() const = 0;
    // Findings of the database's own consistency check; `checked` is false
    // where the backend has none to run.
    virtual QStringList integrityFindings(bool &checked) const = 0;
    virtual QStringList locksStillHeld() const = 0;
    // The shared log of JAIL, where the backend keeps one in a file.
    virtual std::optional<SharedLogCheck> sharedLog() const = 0;
};

class EmbeddedStressSite final : public StressSite {
public:
    EmbeddedStressSite()
        : m_dataFolder(m_folder.filePath(QStringLiteral("Data")))
    {
        server::installSchema(m_dataFolder);
        // The last connection to close would write the log back and remove
        // it before the end report reads its size.
        m_keepLog.SetConnectString(jailConnectString());
        m_keepLog.Open();
    }

    std::optional<SharedLogCheck> sharedLog() const override
    {
        return SharedLogCheck::of(m_dataFolder, QStringLiteral("JAIL"));
    }

    QString jailConnectString() const override
    {
        return server::embeddedConnectionString(m_dataFolder, QStringLiteral("JAIL"));
    }

    QStringList integrityFindings(bool &checked) const override
    {
        checked = true;
        QStringList failing;
        const QStringList files = QDir(m_dataFolder).entryList({ QStringLiteral("*.sqlite") });
        for (const QString &file : files) {
            SqlConnection db;
            db.SetConnectString(
                server::embeddedConnectionString(m_dataFolder, QFileInfo(file).completeBaseName()));
            SqlRows result = db.runStatement(QStringLiteral("PRAGMA integrity_check"), {});
            const QString text = result.next() ? result.value(0).toString() : QString();
            if (text != QStringLiteral("ok"))
                failing << file + QStringLiteral(": ") + text;
        }
        return failing;
    }

    QStringList locksStillHeld() const override
    {
        QStringList held;
        const QDir folder(server::lockFolderPath(m_dataFolder));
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

private:
    QTemporaryDir m_folder;
    QString m_dataFolder;
    SqlConnection m_keepLog;
};

// A PostgreSQL database: record locks are advisory locks with holder rows.
class PostgreSqlStressSite final : public StressSite {
public:
    explicit PostgreSqlStressSite(QString connectString)
        : m_connectString(std::move(connectString))
    {
    }

    QString jailConnectString() const override { return m_connectString; }

    QStringList integrityFindings(bool &checked) const override
    {
        checked = false;
        return {};
    }

    std::optional<SharedLogCheck> sharedLog() const override { return std::nullopt; }

    QStringList locksStillHeld() const override
    {
        SqlConnection jail;
        jail.SetConnectString(m_connectString);
        QStringList held;
        SqlRows locks = jail.runStatement(
            QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND database "
                           "= (SELECT oid FROM pg_database WHERE datname = current_database())"),
            {});
        if (locks.next() && locks.value(0).toInt() > 0)
            held << QStringLiteral("%1 advisory lock(s)").arg(locks.value(0).toInt());
        // Killed stations' rows too: the stations that closed cleanly cleared them.
        SqlRows rows
            = jail.runStatement(QStringLiteral("SELECT LockName FROM RecordLockHolders"), {});
        while (rows.next())
            held << QStringLiteral("holder row ") + rows.value(0).toString();
        return held;
    }

private:
    QString m_connectString;
};

void seedBookings(SqlConnection &jail, int count)
{
    SqlRows existing = jail.runStatement(QStringLiteral("SELECT COUNT(*) FROM Movelog"), {});
    if (existing.next() && existing.value(0).toInt() > 0)
        throw EDatabaseError(
            QStringLiteral("The JAIL database of %1 is not fresh: Movelog has rows")
                .arg(jail.Database()));
    for (int i = 0; i < count; ++i) {
        jail.ExecSQL(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) "
                                    "VALUES (?, ?, 'STRESS', ?)"),
            { bookingNumber(i), bookingNumber(i), NewUniqueKey() });
    }
}

// The saved moves the table does not hold: a record inserted that is not
// there, or one checked out whose check-out is not.
QStringList savedMovesMissing(SqlConnection &jail, const QList<SavedMove> &saved)
{
    QHash<QString, bool> checkedOut; // by UNIQUEKEY
    SqlRows rows
        = jail.runStatement(QStringLiteral("SELECT UNIQUEKEY, CheckOutDate FROM Movelog"), {});
    while (rows.next())
        checkedOut.insert(rows.value(0).toString(), !rows.value(1).isNull());
    QStringList missing;
    for (const SavedMove &move : saved) {
        const auto found = checkedOut.constFind(move.key);
        if (found == checkedOut.cend())
            missing << move.key + QStringLiteral(" (not there)");
        else if (move.checkedOut && !*found)
            missing << move.key + QStringLiteral(" (not checked out)");
    }
    return missing;
}

// The run split at the moment the server was killed (`killedAt`, 0: never).
struct FailoverFigures {
    int commitsBefore = 0;
    int commitsAfter = 0;
    int lostBefore = 0;
    QString oldServer = QStringLiteral("-");
    QString newServer = QStringLiteral("-");
    // From the kill to the first move saved on another server; -1: none.
    qint64 firstCommitAfter = -1;
    // Saves the killed server acknowledged after it was killed: none may be.
    int commitsOnOldAfter = 0;
};

FailoverFigures failoverFigures(const Tally &t, qint64 killStartedAt, qint64 killedAt)
{
    FailoverFigures f;
    QList<SavedMove> saved = t.saved;
    std::sort(saved.begin(), saved.end(),
        [](const SavedMove &a, const SavedMove &b) { return a.at < b.at; });
    for (const SavedMove &move : std::as_const(saved)) {
        if (killedAt == 0 || move.at < killedAt) {
            ++f.commitsBefore;
            f.oldServer = move.server;
            continue;
        }
        ++f.commitsAfter;
        if (move.server == f.oldServer) {
            ++f.commitsOnOldAfter;
        } else if (f.firstCommitAfter < 0) {
            f.firstCommitAfter = move.at - killedAt;
            f.newServer = move.server;
        }
    }
    for (const qint64 at : t.lostAt) {
        if (killedAt == 0 || at < killStartedAt)
            ++f.lostBefore;
    }
    return f;
}

// Bookings checked in once each, more than a chunk of the history: a
// station's history has rows left to read after its first screen.
void seedHistory(SqlConnection &jail)
{
    MovelogTableStore store(jail);
    JailBookQueryLookup lookup(jail);
    YesPrompts prompts;
    LastSound sounds;
    MovelogEngine engine(store, lookup, prompts, sounds);
    engine.setOfficer(QStringLiteral("S0"), QStringLiteral("stress"));
    for (int i = 0; i < 2 * MovelogHistoryQuery::ChunkRows; ++i) {
        const QString bookNo = QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0'));
        jail.ExecSQL(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) "
                                    "VALUES (?, ?, 'HISTORY', ?)"),
            { bookNo, bookNo, NewUniqueKey() });
        engine.Submit({ bookNo, { ScanAction::CheckIn, Locations.first(), QString() } });
    }
    if (!prompts.errors.isEmpty())
        throw EDatabaseError(prompts.errors.first());
}

// Bookings with other than one active record, as "S03: 2".
QStringList bookingsBreakingTheRule(SqlConnection &jail, int count)
{
    QStringList broken;
    for (int i = 0; i < count; ++i) {
        SqlRows active = jail.runStatement(
            QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = ? AND Active = 1"),
            { bookingNumber(i) });
        const int n = active.next() ? active.value(0).toInt() : -1;
        if (n != 1)
            broken << QStringLiteral("%1: %2").arg(bookingNumber(i)).arg(n);
    }
    return broken;
}

void seedPairs(SqlConnection &jail, int count)
{
    alerts::SeparationStore pairs(jail);
    const audit::Actor actor { QStringLiteral("stress"), {}, QStringLiteral("controller"),
        QStringLiteral("station_stress") };
    for (int i = 0; i + 1 < count; i += 2) {
        pairs.add(bookingNumber(i), bookingNumber(i + 1), QStringLiteral("Stress pair"),
            QDateTime::currentDateTime().addDays(-1), {}, actor);
    }
}

// Where the trail, replayed row by row, ever placed both bookings of a pair
// at one location: "S00 and S01 at MEDICAL (audit row 123)".
QStringList pairsEverTogether(SqlConnection &jail, int count)
{
    QHash<QString, QJsonObject> records; // record key -> its values as audited
    QHash<QString, QString> activeKeyOf; // BookNo -> its active record's key
    const auto placeOf = [&](const QString &bookNo) {
        const QJsonObject values = records.value(activeKeyOf.value(bookNo));
        const int status = values.value(QStringLiteral("Status")).toVariant().toInt();
        return (status == 2 ? values.value(QStringLiteral("NextLocation"))
                            : values.value(QStringLiteral("Location")))
            .toString();
    };
    QStringList found;
    for (const audit::Entry &entry :
        audit::readEntries(AuditSessionOn(jail), QStringLiteral("Movelog"))) {
        QJsonObject &values = records[entry.recordKey];
        if (entry.action != QLatin1String("UPDATE"))
            values = {};
        const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values.insert(it.key(), it.value().toArray().at(1));
        const QString bookNo = values.value(QStringLiteral("BookNo")).toString().trimmed();
        if (values.value(QStringLiteral("Active")).toVariant().toInt() == 1)
            activeKeyOf.insert(bookNo, entry.recordKey);
        else if (activeKeyOf.value(bookNo) == entry.recordKey)
            activeKeyOf.remove(bookNo);
        for (int i = 0; i + 1 < count; i += 2) {
            const QString place = placeOf(bookingNumber(i));
            if (!place.isEmpty() && place == placeOf(bookingNumber(i + 1)) && found.size() < 10)
                found << QStringLiteral("%1 and %2 at %3 (audit row %4)")
                             .arg(bookingNumber(i), bookingNumber(i + 1), place)
                             .arg(entry.seqNo);
        }
    }
    return found;
}

QString listed(const QStringList &findings, const QString &none, const QString &separator)
{
    return findings.isEmpty() ? none : findings.join(separator);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QStringLiteral("--station"))
        return runStation(args[2].toUInt());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Scan stations under random kills."));
    parser.addHelpOption();
    const QCommandLineOption stationsOption(QStringLiteral("stations"),
        QStringLiteral("Station processes."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
        QStringLiteral("Length of the run."), QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption bookingsOption(QStringLiteral("bookings"),
        QStringLiteral("Bookings moved about."), QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption connectOption(QStringLiteral("connect"),
        QStringLiteral("The server's fresh JAIL database (default: an embedded site)."),
        QStringLiteral("connection string"));
    const QCommandLineOption launcherOption(QStringLiteral("launcher"),
        QStringLiteral("Command that stations start through, in turn (repeatable)."),
        QStringLiteral("command"));
    const QCommandLineOption cutOption(QStringLiteral("cut-connection"),
        QStringLiteral("Shell command run once halfway through that cuts a station's "
                       "connection."),
        QStringLiteral("command"));
    const QCommandLineOption keepSeparateOption(QStringLiteral("keep-separate"),
        QStringLiteral("Bookings in pairs kept apart; stations answer No to the warnings."));
    const QCommandLineOption failoverOption(QStringLiteral("failover"),
        QStringLiteral("Shell command run once halfway through that takes the server away and "
                       "promotes its standby (named in the connection string too)."),
        QStringLiteral("command"));
    parser.addOptions({ stationsOption, secondsOption, bookingsOption, keepSeparateOption,
        connectOption, launcherOption, cutOption, failoverOption });
    parser.process(app);
    RunPlan plan;
    plan.stations = parser.value(stationsOption).toInt();
    plan.seconds = parser.value(secondsOption).toInt();
    plan.launchers = parser.values(launcherOption);
    plan.cutConnection = parser.value(cutOption);
    plan.failover = parser.value(failoverOption);
    const int bookings = parser.value(bookingsOption).toInt();
    const bool keepSeparate = parser.isSet(keepSeparateOption);
    if (plan.stations < 1 || plan.seconds < 1 || bookings < 1 || bookings > 99) {
        QTextStream(stderr) << "station_stress: --stations and --seconds must be positive and "
                               "--bookings between 1 and 99\n";
        return 2;
    }

    std::unique_ptr<StressSite> site;
    if (parser.isSet(connectOption))
        site = std::make_unique<PostgreSqlStressSite>(parser.value(connectOption));
    else
        site = std::make_unique<EmbeddedStressSite>();
    SqlConnection jail;
    jail.SetConnectString(site->jailConnectString());
    try {
        seedBookings(jail, bookings);
        seedHistory(jail);
        if (keepSeparate)
            seedPairs(jail, bookings);
    } catch (const Exception &e) {
        QTextStream(stderr) << "station_stress: " << e.message() << '\n';
        return 2;
    }
    jail.Close();
    qputenv("STRESS_BOOKINGS", QByteArray::number(bookings));
    qputenv("STRESS_KEEP_SEPARATE", keepSeparate ? "1" : "0");
    qputenv("STRESS_CONNECT", site->jailConnectString().toUtf8());

    // Several stations writing at once keep a checkpoint from finishing
    // now and then, so the log may pass its mark for a while; with them all
    // idle, their histories open, every frame must go back.
    std::optional<SharedLogCheck> log;
    plan.whileIdle = [&site, &log] { log = site->sharedLog(); };
    Controller controller(plan);
    controller.run();
    const Tally &t = controller.tally();

    const QStringList broken = bookingsBreakingTheRule(jail, bookings);
    const QStringList missing = savedMovesMissing(jail, t.saved);
    bool integrityChecked = false;
    const QStringList damaged = site->integrityFindings(integrityChecked);
    const QStringList held = site->locksStillHeld();
    // Every station's rows must form one unbroken chain that matches the table.
    const QStringList audited = audit::verify(AuditSessionOn(jail), QStringLiteral("JAIL"));
    const QStringList together = keepSeparate ? pairsEverTogether(jail, bookings) : QStringList();

    QTextStream out(stdout);
    out << "stations " << plan.stations << ", " << plan.seconds << " s, " << bookings
        << " bookings, " << t.kills << " kills, " << t.cuts << " connection cuts\n"
        << "attempts " << t.attempts << ", commits " << t.commits << " ("
        << QString::number(t.commits / controller.seconds(), 'f', 1) << " moves/s), lock refusals "
        << t.lockRefusals << ", changed by another station " << t.changedRefusals
        << ", warnings answered No " << t.warnedNo << ", kept apart inside the write "
        << t.keptApart << ", busy failures " << t.busyFailures << ", lost connections "
        << t.lostConnections << ", other failures " << t.otherFailures << '\n'
        << "saved moves missing from the table: "
        << listed(missing, QStringLiteral("none"), QStringLiteral(", ")) << '\n'
        << "bookings with other than one active record: "
        << listed(broken, QStringLiteral("none"), QStringLiteral(", ")) << '\n'
        << "integrity: "
        << (integrityChecked ? listed(damaged, QStringLiteral("ok"), QStringLiteral("; "))
                             : QStringLiteral("not checked (no such check on this backend)"))
        << '\n'
        << "locks still held: " << listed(held, QStringLiteral("none"), QStringLiteral(", "))
        << '\n'
        << "audit verify: " << listed(audited, QStringLiteral("clean"), QStringLiteral("; "))
        << '\n'
        << "shared log: "
        << (log ? log->describe() + (log->allWrittenBack() ? QString() : QStringLiteral(": FAILED"))
                : QStringLiteral("not checked (the server keeps its own)"))
        << '\n';
    if (keepSeparate)
        out << "pairs ever at one location: "
            << listed(together, QStringLiteral("none"), QStringLiteral("; ")) << '\n';
    const FailoverFigures failover
        = failoverFigures(t, controller.killStartedAt(), controller.killedAt());
    if (!plan.failover.isEmpty()) {
        out << "failover: " << (controller.failoverDone() ? "done" : "FAILED")
            << ", commits before " << failover.commitsBefore << " (on " << failover.oldServer
            << "), after " << failover.commitsAfter << " (on " << failover.newServer
            << "), first commit "
            << (failover.firstCommitAfter < 0
                       ? QStringLiteral("never")
                       : QStringLiteral("%1 ms").arg(failover.firstCommitAfter))
            << " after the primary was killed; scans failed meanwhile "
            << t.lostConnections - failover.lostBefore << ", commits on the killed primary "
            << failover.commitsOnOldAfter << '\n';
    }
    for (const QString &text : t.otherTexts)
        out << "  " << text << '\n';
    out.flush();

    // A cut connection may fail the move it was in, and nothing else; after
    // a failover every scan may fail until the standby takes writes.
    const bool failoverPassed = plan.failover.isEmpty()
        || (controller.failoverDone() && failover.firstCommitAfter >= 0
            && failover.commitsOnOldAfter == 0);
    const bool passed = broken.isEmpty() && missing.isEmpty() && damaged.isEmpty() && held.isEmpty()
        && audited.isEmpty() && together.isEmpty() && (!keepSeparate || t.warnedNo > 0)
        && (!log || log->allWrittenBack()) && t.busyFailures == 0 && t.otherFailures == 0
        && failover.lostBefore <= t.cuts && failoverPassed && t.commits > 0 && t.kills > 0;
    return passed ? 0 : 1;
}
