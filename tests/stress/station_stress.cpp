// Several scan stations on one site, each a process of its own, in one of
// three runs: the kill run (KillRun.h), the failover run (FailoverRun.h)
// and the journal run (JournalRun.h). Afterwards the site must show what
// every run must leave (SiteInvariants.h), and the run what only it must.
//
// With --keep-separate, bookings S00 and S01, S02 and S03, ... are pairs
// to be kept apart and the stations run with the site's move policy,
// answering No to its warnings (Yes to forced moves): at no point of the
// audit trail may a pair's two bookings be placed at one location (checked
// in there, or on the way to it).
//
// Usage: station_stress [--stations N] [--seconds S] [--bookings B] [--keep-separate]
//                       [--connect STRING] [--launcher CMD]...
//                       [--cut-connection CMD | --failover CMD]
//                       [--journal FOLDER [--scans N] [--site-ini FILE] [--outage CMD]]
// Without --connect the stations share an embedded site made for the run;
// with it they share the server database it names (PostgreSQL, fresh,
// with the JAIL tables). Each --launcher in turn runs a station (in another
// network namespace, say).
// A station runs as: station_stress --station <seed> (runKillStation) or
// station_stress --journal-station <seed> <folder> <index> <stations>
// (runJournalStation), and reads the connection string from STRESS_CONNECT;
// --await-reply and --hold-lock are the link probes (LinkProbes.h).
#include "FailoverRun.h"
#include "JournalRun.h"
#include "KillRun.h"
#include "LinkProbes.h"
#include "SiteInvariants.h"
#include "StressSite.h"
#include "Tally.h"

#include "platform/Exception.h"
#include "platform/sql/SqlConnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <optional>

namespace {

// What this program does when started as one of the controller's stations
// or probes; none when it is the controller.
std::optional<int> runAsStation(const QStringList &args)
{
    if (args.size() == 3 && args[1] == QStringLiteral("--station"))
        return runKillStation(args[2].toUInt());
    if (args.size() == 2 && args[1] == QStringLiteral("--await-reply"))
        return awaitReply();
    if (args.size() == 2 && args[1] == QStringLiteral("--hold-lock"))
        return holdLock();
    if (args.size() == 6 && args[1] == QStringLiteral("--journal-station"))
        return runJournalStation(args[2].toUInt(), args[3], args[4].toInt(), args[5].toInt());
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (const std::optional<int> exitCode = runAsStation(app.arguments()))
        return *exitCode;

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
    const QCommandLineOption journalOption(QStringLiteral("journal"),
        QStringLiteral("Stations that keep scans offline, their journals in folders of their own "
                       "in this one; they scan --scans times over --seconds, are not killed, and "
                       "end once their journals have drained."),
        QStringLiteral("folder"));
    const QCommandLineOption scansOption(QStringLiteral("scans"),
        QStringLiteral("Scans of each journal station."), QStringLiteral("n"),
        QStringLiteral("20"));
    const QCommandLineOption outageOption(QStringLiteral("outage"),
        QStringLiteral("Shell command run just before the journal stations' first scan that takes "
                       "the first station's link down and back up, printing \"down at <ms>\" "
                       "and \"up at <ms>\"."),
        QStringLiteral("command"));
    const QCommandLineOption siteIniOption(QStringLiteral("site-ini"),
        QStringLiteral("The site file the journal stations' sessions read (default: the embedded "
                       "site's)."),
        QStringLiteral("file"));
    parser.addOptions({ stationsOption, secondsOption, bookingsOption, keepSeparateOption,
        connectOption, launcherOption, cutOption, failoverOption, journalOption, scansOption,
        outageOption, siteIniOption });
    parser.process(app);
    RunPlan plan;
    plan.stations = parser.value(stationsOption).toInt();
    plan.seconds = parser.value(secondsOption).toInt();
    plan.bookings = parser.value(bookingsOption).toInt();
    plan.keepSeparate = parser.isSet(keepSeparateOption);
    plan.launchers = parser.values(launcherOption);
    if (plan.stations < 1 || plan.seconds < 1 || plan.bookings < 1 || plan.bookings > 99) {
        QTextStream(stderr) << "station_stress: --stations and --seconds must be positive and "
                               "--bookings between 1 and 99\n";
        return 2;
    }

    const std::unique_ptr<StressSite> site = StressSite::make(parser.value(connectOption));
    std::unique_ptr<StressMode> mode;
    if (parser.isSet(journalOption)) {
        // A cut or a failover halfway through belongs to the kill run; the
        // journal stations have --outage.
        if (parser.isSet(cutOption) || parser.isSet(failoverOption)) {
            QTextStream(stderr) << "station_stress: --journal runs without --cut-connection "
                                   "and --failover\n";
            return 2;
        }
        JournalRun::Plan journal;
        journal.folder = parser.value(journalOption);
        journal.siteIni
            = parser.isSet(siteIniOption) ? parser.value(siteIniOption) : site->siteIni();
        journal.scans = parser.value(scansOption).toInt();
        journal.outage = parser.value(outageOption);
        if (journal.siteIni.isEmpty()) {
            QTextStream(stderr) << "station_stress: --journal on a server needs --site-ini\n";
            return 2;
        }
        mode = std::make_unique<JournalRun>(plan, journal);
    } else if (parser.isSet(failoverOption)) {
        mode = std::make_unique<FailoverRun>(
            plan, parser.value(cutOption), *site, parser.value(failoverOption));
    } else {
        mode = std::make_unique<KillRun>(plan, parser.value(cutOption), *site);
    }

    SqlConnection jail;
    jail.SetConnectString(site->jailConnectString());
    try {
        seedBookings(jail, plan.bookings);
        if (plan.keepSeparate)
            seedPairs(jail, plan.bookings);
        mode->prepare(jail);
    } catch (const Exception &e) {
        QTextStream(stderr) << "station_stress: " << e.message() << '\n';
        return 2;
    }
    jail.Close();
    qputenv("STRESS_BOOKINGS", QByteArray::number(plan.bookings));
    qputenv("STRESS_KEEP_SEPARATE", plan.keepSeparate ? "1" : "0");
    qputenv("STRESS_CONNECT", site->jailConnectString().toUtf8());

    Tally tally;
    mode->run(tally);
    const SiteInvariants invariants = SiteInvariants::check(
        jail, *site, tally, plan.bookings, plan.keepSeparate, mode->sharedLog());
    mode->check(jail, tally);

    QTextStream out(stdout);
    tally.printCounts(out, plan, mode->seconds());
    invariants.print(out);
    mode->print(out, tally);
    tally.printOtherTexts(out);
    out.flush();

    // Every run: no write may wait on another past its time, nor fail
    // unexplained; with pairs to be kept apart, some warning must have come.
    const bool passed = invariants.hold() && tally.busyFailures == 0 && tally.otherFailures == 0
        && (!plan.keepSeparate || tally.warnedNo > 0) && mode->passed(tally);
    return passed ? 0 : 1;
}
