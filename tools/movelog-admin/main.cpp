// movelog-admin: makes and looks after an embedded Movelog site.
#include "DemoData.h"
#include "ReportText.h"
#include "RollReport.h"
#include "SiteAdmin.h"
#include "TerminalText.h"

#include "audit/AuditAnchors.h"
#include "audit/AuditTrail.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/sysinfo/SystemInfo.h"
#include "reports/ReportExport.h"
#include "roll/LocationRules.h"
#include "server/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>

#include <cstdio>

#include <unistd.h>

namespace {

// Printed for help and after every usage error. The option spellings here must match those each
// command passes to parse, which refuses any other.
const char Usage[] = R"(usage: movelog-admin <command> [arguments]

Commands:
  create-site DIR [--force] [--group NAME]
              [--provider postgresql --server HOST[:PORT] [--standby HOST[:PORT]]
               [--owner ROLE] [--admin-user ROLE] [--admin-password -]]
      Make an embedded site in DIR: DIR/Orvik.App/Movelog for the program
      (its start-station script starts the installed station on the site),
      DIR/Orvik.Cfg/Orvik.ini and JailConfig.Ini, the databases in
      DIR/Orvik.Data. An existing site is refused; --force writes its
      configuration again and keeps its data. What it makes is readable by
      the current account only; --group shares it with the members of
      group NAME, for sites where several accounts run stations.
      With --provider postgresql the databases are made on the PostgreSQL
      server HOST (or the folder of its socket), owned by ROLE (default
      movelog, made when missing), which also owns the audit trail the
      server writes; the stations log in as ROLE_station (made when
      missing), which may change the records but neither write the audit
      trail nor switch its triggers off. Its password stays out of the
      site's files (each station account's ~/.pgpass, or peer/GSSAPI).
      create-site logs in as --admin-user (a superuser; default: libpq's),
      its password from PGPASSFILE or ~/.pgpass, or from standard input
      with --admin-password -.
      --standby names the server's hot standby (streaming replication):
      the stations then reach whichever of the two takes writes, so after
      the standby is promoted they carry on with it.
  upgrade-site DIR
      Bring the site's databases to this release's schema.
  seed-demo DIR [--officer-password P] [--clerk-password P]
                [--supervisor-password P] [--windows-user NAME] [--bookings N]
      Fill a new site with a demo agency, locations, bookings with
      photographs, movement history and three users. The operating-system
      account (default: the current one) logs in as the demo officer.
  user add DIR NAME --perno NUMBER [--first NAME] [--last NAME]
                [--agency ABBREV] [--windows-user NAME] [--password P]
                [--no-change-at-login]
  user passwd DIR NAME [--password P] [--no-change-at-login]
  user grant DIR NAME SUITE MODULE SECTION [LEVEL]   (LEVEL: FA unless given)
  user revoke DIR NAME SUITE MODULE SECTION
  user windows DIR NAME ACCOUNT
      Let the operating-system account ACCOUNT log in as NAME without a
      password (turns the site's [UserAccess] UseWindowsAuthentication on);
      an empty ACCOUNT ("") removes the mapping.
  user list DIR
      List the users, their accounts and access levels.
  location list DIR
      The locations of CFGMOVE with their rules: kind, capacity, transit
      minutes (the site default where none is set), facility, parent.
  location set DIR LOCATION [--kind KIND] [--capacity N] [--transit MINUTES]
               [--facility F] [--parent LOCATION]
      Set the rule of one location; what is not given stays as it was, and
      an empty value ("") clears it. KIND: housing, activity, medical,
      visit, court (or outside), intake (or transit), release. Unknown
      locations and facilities, parents that would make a cycle and
      negative numbers are refused.
  location clear DIR LOCATION
      Remove the rule of one location.
  location default DIR MINUTES
      Set the site's default transit minutes (10 until set).
  roll DIR [--facility F] [--json]
      Who is where now, from the movement log: per facility the inmates in
      custody, in each location, en route (overdue ones marked) and
      unaccounted for, with totals that add up or the reason they do not.
      Juveniles are masked. --json prints it for programs.
  count list DIR [--facility F] [--location L]
      The counts recorded, the latest first (the last hundred), each with
      its key; --location "" lists the counts of whole facilities.
  count show DIR KEY
      One count with every line: who was expected, who was counted and
      when, each discrepancy with where the log placed the inmate and how
      it was explained. KEY may be the beginning of a count's key.
  report out-of-cell|locations|movement|booking DIR --user NAME
         --from YYYY-MM-DD --to YYYY-MM-DD [--facility F] [--booking BOOKNO]
         [--csv FILE | --pdf FILE]
      Run a report from the movement log, as user NAME sees it (NAME needs
      level FA for JAIL/TRACKING/REPORTS; juveniles are masked unless NAME
      may view them): out-of-cell minutes per inmate per day, time per
      location per day, arrivals and departures per location and hour, or
      the stays of booking BOOKNO. Days run midnight to midnight of this
      machine's time zone, both dates included. Printed, or written to
      FILE as CSV or PDF; every file written is recorded in the audit trail
      under NAME.
  separate list DIR
      The keep-separate pairs, the oldest first: key, the two bookings with
      their names (juveniles masked), since, until and reason.
  separate add DIR BOOKNO BOOKNO --reason TEXT [--since TIME] [--until TIME]
      Keep two inmates apart, from now (or --since) for good (or until
      --until; TIME as YYYY-MM-DD or "YYYY-MM-DD HH:MM"). A station asks
      before a move that would put them in one place; a new booking of the
      same person (the same KIVID) keeps the rule. A booking with itself,
      a booking not in JailBook and a pair already kept apart are refused.
  separate remove DIR BOOKNO BOOKNO
  separate remove DIR KEY
      Remove the pair of these two bookings (or people), or the pair with
      this key (or the beginning of it).
  audit verify DIR [--anchors FILE --public-key PUB] [--since-anchor]
      Recompute the audit trails and replay them against the location
      records, users and access levels: report every audit row altered or
      removed and every record changed outside the program (on PostgreSQL:
      every change the server recorded that no program announced). Without
      --anchors the trails are checked only against themselves, and someone
      who can write a database could have rewritten its trail whole. With
      --anchors, every head an anchor in FILE signed must still be in its
      chain with the same hash at the same SeqNo; a rewrite before an
      anchor, anchored changes undone, rows cut off after an anchor, a line
      whose signature does not verify against the public key PUB and a line
      signed with another key are each reported as such. Anchors are
      numbered by their line in FILE; lines cut short, foreign or of another
      site are passed over with a note. --since-anchor checks each chain only
      from the newest anchor that still holds on, and only the records
      changed since. A progress line shows while standard error is a
      terminal.
  audit show DIR BOOKNO
      Print the change history of a booking's location records.
  audit keygen KEYFILE
      Make an Ed25519 key pair for signing anchors: the secret key in
      KEYFILE (mode 0600), the public key in KEYFILE.pub. An existing key is
      never replaced. Keep the secret key with an account of its own, never
      with a station's: whoever holds it can sign anchors.
  audit anchor DIR --key KEYFILE [--log FILE] [--syslog]
      Read the head of every audited database (its last SeqNo and that
      row's hash, and the server's time), sign them with the secret key in
      KEYFILE (which must be its owner's alone) and append the anchor as one
      JSON line to the anchor log FILE, which must lie outside the site's
      data folder, and with --syslog to the system log; with neither the
      line is printed. Run it every few minutes, as an account of its own
      that alone can read the key: the package's systemd timer does it every
      15 minutes as the account movelog-anchor,
        systemctl enable --now \
          movelog-audit-anchor@$(systemd-escape --path /srv/site).timer
      (the anchors then go to /var/lib/movelog-anchor/INSTANCE.anchors);
      without systemd, a line in /etc/cron.d/movelog-anchor does:
        */15 * * * * movelog-anchor movelog-admin audit anchor /srv/site
          --key /var/lib/movelog-anchor/anchor.key
          --log /var/lib/movelog-anchor/srv-site.anchors --syslog
      (one line in the file).
  write-sqlserver-scripts DIR
      Write the generated SQL Server table scripts to DIR/tables, and to
      DIR/upgrade the scripts that add the audit trail's tables, the roll's
      and the counts' tables and indexes, the record of replayed offline
      scans, the alerts' tables and indexes, and the record of exported
      reports with the indexes the reports read
      by, to a site that keeps databases of its own.
  write-postgresql-scripts DIR
      Write the generated PostgreSQL table scripts to DIR/tables.
  help
      Show this text.

Passwords not given are generated and shown once; they are never stored in
the clear. A password given on the command line can be read by every user of
this machine (in the process list) while the command runs: give "-" instead
("--password -", "--officer-password -", ...) to read it from standard
input, one line per password in the order officer, clerk, supervisor. New
and reset passwords must be changed at the next login unless
--no-change-at-login is given.
Values from the databases print with their control characters escaped
(\r, \n, \t, \xHH) and backslashes doubled; give a booking number to audit
show in the same escaped form.
Exit codes: 0 done, 1 the operation failed, 2 wrong usage, 3 audit verify
found something.
)";

// Thrown for wrong usage rather than a failed operation. main prints its message followed by Usage
// and exits with 2, not 1.
struct UsageError {
    QString message;
};

// Result of parse: the arguments not starting with "--" in order, the value options by name
// without their dashes, and the flags given.
struct Arguments {
    QStringList positional;
    QHash<QString, QString> values;
    QSet<QString> flags;

    // Gives an empty string both for an option not given and for one given as "". Callers that
    // must tell these apart test values.contains.
    QString value(const char *name) const { return values.value(QString::fromLatin1(name)); }
    bool flag(const char *name) const { return flags.contains(QString::fromLatin1(name)); }
};

// Splits args into positional arguments, value options and flags, accepting only the names listed.
// minPositional and maxPositional bound the count of positional arguments, and any mistake throws
// UsageError.
Arguments parse(const QStringList &args, std::initializer_list<const char *> valueOptions,
    std::initializer_list<const char *> flagOptions, int minPositional, int maxPositional)
{
    QSet<QString> takesValue;
    for (const char *o : valueOptions)
        takesValue << QString::fromLatin1(o);
    QSet<QString> isFlag;
    for (const char *o : flagOptions)
        isFlag << QString::fromLatin1(o);

    Arguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // A bare word or one with a single dash is positional, so "-" and "-h" pass through as
        // values.
        if (!arg.startsWith(QStringLiteral("--"))) {
            parsed.positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        // --name=value carries its value inline. --name value takes the next argument even when it
        // starts with "--", so --password --force sets the password to "--force".
        const qsizetype equals = name.indexOf(u'=');
        const bool inlineValue = equals >= 0;
        if (inlineValue) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        // A flag given with =value is not taken as a flag. Unless it is also a value option it
        // ends as an unknown option, as --force=yes does.
        if (isFlag.contains(name) && !inlineValue) {
            parsed.flags << name;
        } else if (takesValue.contains(name)) {
            if (!inlineValue) {
                // A value option given as the last argument has no value to take.
                if (++i >= args.size())
                    throw UsageError { QStringLiteral("option --%1 needs a value").arg(name) };
                value = args.at(i);
            }
            // A repeated option keeps its last value.
            parsed.values.insert(name, value);
        } else {
            // Also reached for "--" alone, whose name is empty.
            throw UsageError { QStringLiteral("unknown option %1").arg(arg) };
        }
    }
    // Counted after all arguments are read, so options may come before, between or after the
    // positional ones.
    if (parsed.positional.size() < minPositional)
        throw UsageError { QStringLiteral("missing arguments") };
    if (parsed.positional.size() > maxPositional)
        throw UsageError {
            QStringLiteral("unexpected argument '%1'").arg(parsed.positional.at(maxPositional))
        };
    return parsed;
}

// A password option given as "-" reads the password from standard input,
// so it shows in no process list; several such options read one line each,
// in the order they are asked for.
QString passwordArgument(const Arguments &a, const char *option = "password")
{
    // An option not given yields an empty string, which callers take as asking for a generated
    // password.
    const QString given = a.value(option);
    if (given != QLatin1String("-"))
        return given;
    static QTextStream in(stdin); // one stream: a second would lose what the first buffered
    // Each call reads the next line, so the order of the calls decides which line belongs to which
    // option.
    const QString line = in.readLine();
    // An empty line and end of input both read as empty and are refused, so "-" never yields an
    // empty password.
    if (line.isEmpty())
        throw UsageError {
            QStringLiteral("--%1 - found no password on standard input").arg(QLatin1String(option))
        };
    return line;
}

void showPassword(QTextStream &out, const QString &user, const QString &password)
{
    // Pads the user name to 12 columns so that the passwords of several users line up.
    out << "  " << user.leftJustified(12) << " password: " << password << '\n';
}

// A line of values from the databases, escaped for the terminal.
void printLine(QTextStream &out, const QString &line)
{
    out << TerminalText::escaped(line) << '\n';
}

// Dispatches the user sub-commands. Each one parses its own arguments with parse before it opens
// the site.
int userCommand(const QStringList &args, QTextStream &out)
{
    if (args.isEmpty())
        throw UsageError { QStringLiteral(
            "user needs a sub-command: add, passwd, grant, revoke, windows or list") };
    const QString sub = args.first();
    const QStringList rest = args.mid(1);
    // One clock is shared by the SiteAdmin of every sub-command.
    const IClock &clock = SystemClock::instance();

    if (sub == QLatin1String("add")) {
        const Arguments a
            = parse(rest, { "perno", "first", "last", "agency", "windows-user", "password" },
                { "no-change-at-login" }, 2, 2);
        // --perno is the only option add insists on. The first name, last name and agency are
        // upper-cased before they reach addUser.
        if (a.value("perno").isEmpty())
            throw UsageError { QStringLiteral("user add needs --perno") };
        SiteAdmin admin(a.positional.at(0), clock);
        // The values follow the order of NewUser's fields. The password is read here, after the
        // site is opened.
        NewUser user { a.positional.at(1), a.value("perno"), a.value("first").toUpper(),
            a.value("last").toUpper(), a.value("agency").toUpper(), a.value("windows-user"),
            passwordArgument(a), !a.flag("no-change-at-login") };
        // When no password is given or read, one is generated and shown once after the user is
        // added.
        const bool generated = user.password.isEmpty();
        if (generated)
            user.password = SiteAdmin::generatePassword();
        admin.addUser(user);
        // The name is shown trimmed and upper-cased.
        out << "Added user " << user.userName.trimmed().toUpper() << ".\n";
        if (generated)
            showPassword(out, user.userName.trimmed().toUpper(), user.password);
        return 0;
    }
    if (sub == QLatin1String("passwd")) {
        const Arguments a = parse(rest, { "password" }, { "no-change-at-login" }, 2, 2);
        SiteAdmin admin(a.positional.at(0), clock);
        // Same rule as add: an empty password is replaced by a generated one.
        QString password = passwordArgument(a);
        const bool generated = password.isEmpty();
        if (generated)
            password = SiteAdmin::generatePassword();
        admin.setPassword(a.positional.at(1), password, !a.flag("no-change-at-login"));
        out << "Password of " << a.positional.at(1).trimmed().toUpper() << " changed.\n";
        if (generated)
            showPassword(out, a.positional.at(1).trimmed().toUpper(), password);
        return 0;
    }
    if (sub == QLatin1String("grant")) {
        const Arguments a = parse(rest, {}, {}, 5, 6);
        SiteAdmin admin(a.positional.at(0), clock);
        // LEVEL is the optional sixth positional argument and is FA when absent.
        const QString level = a.positional.size() > 5 ? a.positional.at(5) : QStringLiteral("FA");
        admin.grant(
            a.positional.at(1), a.positional.at(2), a.positional.at(3), a.positional.at(4), level);
        // mid(2, 3) joins SUITE, MODULE and SECTION into the SUITE/MODULE/SECTION form used in
        // UserInfo::grants.
        out << "Granted " << level.toUpper() << " for "
            << a.positional.mid(2, 3).join(u'/').toUpper() << " to " << a.positional.at(1).toUpper()
            << ".\n";
        return 0;
    }
    if (sub == QLatin1String("revoke")) {
        const Arguments a = parse(rest, {}, {}, 5, 5);
        SiteAdmin admin(a.positional.at(0), clock);
        const QString what = a.positional.mid(2, 3).join(u'/').toUpper();
        // A false result from revoke is not an error: the command still exits 0, with a note.
        if (admin.revoke(
                a.positional.at(1), a.positional.at(2), a.positional.at(3), a.positional.at(4)))
            out << "Revoked " << what << " from " << a.positional.at(1).toUpper() << ".\n";
        else
            out << a.positional.at(1).toUpper() << " had no level for " << what
                << "; nothing to revoke.\n";
        return 0;
    }
    if (sub == QLatin1String("windows")) {
        const Arguments a = parse(rest, {}, {}, 3, 3);
        SiteAdmin admin(a.positional.at(0), clock);
        // Unlike the other sub-commands, windows trims and upper-cases the user name before
        // passing it on.
        const QString name = a.positional.at(1).trimmed().toUpper();
        const QString account = a.positional.at(2);
        admin.setWindowsAccount(name, account);
        // An empty ACCOUNT ("" on the command line) removes the mapping instead of setting one.
        if (account.isEmpty())
            out << name << " no longer logs in by an operating-system account.\n";
        else
            out << "The account " << account << " logs in as " << name << ".\n";
        return 0;
    }
    if (sub == QLatin1String("list")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        SiteAdmin admin(a.positional.at(0), clock);
        for (const UserInfo &user : admin.users()) {
            // Fixed columns: user name 16, personnel number 10, full name 24. leftJustified pads
            // short values but never cuts longer ones.
            QString line = user.userName.leftJustified(16) + user.perNo.leftJustified(10)
                + user.name.leftJustified(24) + QStringLiteral("password changed ")
                + user.passwordChanged.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                + (user.changeAtLogin ? QStringLiteral(" (must change)") : QString());
            // The account appears only when one is mapped, marked when it logs in without a
            // password.
            if (!user.windowsUserName.isEmpty())
                line += QStringLiteral("  account ") + user.windowsUserName
                    + (user.windowsLogin ? QStringLiteral(" (logs in without password)")
                                         : QString());
            // printLine escapes the whole line because every value in it comes from the database.
            printLine(out, line);
            for (const QString &grant : user.grants)
                printLine(out, QStringLiteral("    ") + grant);
        }
        return 0;
    }
    throw UsageError { QStringLiteral("unknown user sub-command '%1'").arg(sub) };
}

// How far audit verify has come, on one line of the terminal that each
// report overwrites; nothing when standard error goes elsewhere (a log
// keeps no carriage returns).
class ProgressLine {
public:
    // Shown only when standard error is a terminal. Otherwise reporter gives an empty function and
    // nothing is ever written.
    ProgressLine()
        : m_shown(::isatty(STDERR_FILENO) == 1)
    {
    }
    // Also erases the line when verifyAudit throws, so the error message starts on a clean line.
    ~ProgressLine() { clear(); }

    // The returned function captures this, so the ProgressLine must outlive every call that
    // verifyAudit makes through it.
    std::function<void(const QString &, qint64, qint64)> reporter()
    {
        if (!m_shown)
            return {};
        return [this](const QString &step, qint64 done, qint64 total) {
            // Percent is capped at 100 and is 0 when total is 0, which avoids a division by zero:
            // 250 of 1000 rows gives 25.
            const int percent = total > 0 ? int(std::min<qint64>(100, done * 100 / total)) : 0;
            // \r returns to the start of the line, and ESC [K erases whatever a longer earlier
            // report left to the right.
            const QByteArray text = QStringLiteral("\r%1: %2 of %3 audit rows (%4%)\x1b[K")
                                        .arg(step)
                                        .arg(done)
                                        .arg(total)
                                        .arg(percent)
                                        .toLocal8Bit();
            // Written straight to stderr and flushed, so the line shows at once, apart from the
            // QTextStream buffers.
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            std::fflush(stderr);
            // Records that a line is on screen, for clear to erase.
            m_dirty = true;
        };
    }

    // Erases the progress line if one is shown and does nothing otherwise, so a second call, such
    // as the destructor's, writes nothing.
    void clear()
    {
        if (!m_dirty)
            return;
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_dirty = false;
    }

private:
    bool m_shown = false;
    bool m_dirty = false;
};

int auditVerify(const QStringList &args, QTextStream &out)
{
    // Only the site folder is positional. --anchors and --public-key take values, and
    // --since-anchor is a flag.
    const Arguments a = parse(args, { "anchors", "public-key" }, { "since-anchor" }, 1, 1);
    AuditCheckOptions options;
    options.anchorLog = a.value("anchors");
    options.publicKeyFile = a.value("public-key");
    options.sinceAnchor = a.flag("since-anchor");
    // The comparison is true when exactly one of --anchors and --public-key is given, so they come
    // as a pair or not at all.
    if (options.anchorLog.isEmpty() != options.publicKeyFile.isEmpty())
        throw UsageError { QStringLiteral("--anchors and --public-key go together") };
    // --since-anchor needs anchors to start from, so it is refused without --anchors.
    if (options.sinceAnchor && options.anchorLog.isEmpty())
        throw UsageError { QStringLiteral("--since-anchor needs --anchors") };
    ProgressLine progress;
    options.progress = progress.reporter();
    const AuditCheck check
        = SiteAdmin(a.positional.at(0), SystemClock::instance()).verifyAudit(options);
    // Cleared before any result is printed, so notes and findings never share a terminal line with
    // the progress text.
    progress.clear();
    // Notes are printed first, then findings. Both are escaped because they can carry values from
    // the databases.
    for (const QString &note : check.notes)
        printLine(out, note);
    for (const QString &finding : check.findings)
        printLine(out, finding);
    if (options.anchorLog.isEmpty())
        out << "The trails were checked only against themselves: without anchors (--anchors) "
               "a trail rewritten whole would pass.\n";
    else
        printLine(out,
            QStringLiteral("Checked against %1 anchor(s) of %2.")
                .arg(check.anchors)
                .arg(QDir::toNativeSeparators(options.anchorLog)));
    // Exit code 3 tells a script that verify ran but found something, as distinct from 1 for a run
    // that failed.
    if (!check.findings.isEmpty()) {
        out << check.findings.size() << " finding(s).\n";
        return 3;
    }
    out << "The audit trails verify and match the records.\n";
    return 0;
}

int auditAnchor(const QStringList &args, QTextStream &out)
{
    const Arguments a = parse(args, { "key", "log" }, { "syslog" }, 1, 1);
    // --key is required. --log and --syslog are optional places for the line to go.
    if (a.value("key").isEmpty())
        throw UsageError { QStringLiteral("audit anchor needs --key KEYFILE") };
    const SiteAdmin admin(a.positional.at(0), SystemClock::instance());
    const QString log = a.value("log");
    // The log's place is checked before anything is signed, so a refused log path fails without
    // making an anchor.
    if (!log.isEmpty())
        admin.checkAnchorLogPlace(log);
    const QByteArray line = admin.anchorAudit(a.value("key"));
    // The same line may go to the log, to the system log, or to both.
    if (!log.isEmpty())
        audit::appendAnchorLine(log, line);
    if (a.flag("syslog"))
        audit::logAnchorLine(line);
    // Printed only when it went nowhere else, so the anchor line always goes somewhere.
    if (log.isEmpty() && !a.flag("syslog"))
        out << line << '\n';
    return 0;
}

// A whole number from an option's text; nothing for an empty text.
std::optional<int> optionalNumber(const Arguments &a, const char *option)
{
    // Trimmed first, so "" and blanks both mean no number. A non-number throws UsageError, while
    // negative numbers pass here.
    const QString text = a.value(option).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok)
        throw UsageError {
            QStringLiteral("--%1 needs a whole number, not '%2'").arg(QLatin1String(option), text)
        };
    return number;
}

QString shownNumber(const std::optional<int> &number)
{
    // A missing number shows as "-".
    return number ? QString::number(*number) : QStringLiteral("-");
}

QString kindText(const roll::LocationRule *rule)
{
    // No rule and an Unclassified kind both print as "-".
    if (!rule || rule->kind == roll::LocationKind::Unclassified)
        return QStringLiteral("-");
    return roll::kindName(rule->kind);
}

void printLocations(const roll::SiteLocations &site, QTextStream &out)
{
    // The columns are location 31, kind 10, capacity 10, transit 14 and facility 11, followed by
    // the parent and any note.
    out << "Default transit: " << site.defaultTransitMinutes << " minutes\n";
    out << QStringLiteral("LOCATION").leftJustified(31) << QStringLiteral("KIND").leftJustified(10)
        << QStringLiteral("CAPACITY").leftJustified(10)
        << QStringLiteral("TRANSIT").leftJustified(14)
        << QStringLiteral("FACILITY").leftJustified(11) << "PARENT\n";
    const auto line = [&](const QString &name, const roll::LocationRule *rule,
                          const QString &note) {
        // A location without transit minutes of its own shows the site default, such as "10
        // (default)".
        const QString transit = rule && rule->transitMinutes
            ? QString::number(*rule->transitMinutes)
            : QStringLiteral("%1 (default)").arg(site.defaultTransitMinutes);
        out << name.leftJustified(31) << kindText(rule).leftJustified(10)
            << (rule ? shownNumber(rule->capacity) : QStringLiteral("-")).leftJustified(10)
            << transit.leftJustified(14) << (rule ? rule->facility : QString()).leftJustified(11)
            << (rule ? rule->parent : QString()) << note << '\n';
    };
    // site.rules.find gives null for a location with no rule, and line prints dashes for it.
    for (const roll::Location &location : site.locations)
        line(location.name, site.rules.find(location.name), {});
    // Rules of locations CFGMOVE no longer has still show, so they can be cleared.
    const QStringList names = site.locationNames();
    // Second pass, over the rules whose location is not among CFGMOVE's names.
    for (const roll::LocationRule &rule : site.rules.all()) {
        if (!names.contains(rule.location))
            line(rule.location, &rule, QStringLiteral("  (not in CFGMOVE)"));
    }
}

int locationCommand(const QStringList &args, QTextStream &out)
{
    // args.value(0) gives an empty string when no sub-command is given, which falls through to the
    // usage error at the end.
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    const IClock &clock = SystemClock::instance();
    if (sub == QLatin1String("list")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        printLocations(SiteAdmin(a.positional.at(0), clock).locations(), out);
        return 0;
    }
    if (sub == QLatin1String("set")) {
        const Arguments a
            = parse(rest, { "kind", "capacity", "transit", "facility", "parent" }, {}, 2, 2);
        // Every option here takes a value, so an empty values means no option was given.
        if (a.values.isEmpty())
            throw UsageError { QStringLiteral(
                "location set needs at least one of --kind, --capacity, --transit, --facility, "
                "--parent") };
        // Tests whether an option is present rather than its value, so an option given as ""
        // clears its field instead of leaving it alone.
        const auto given
            = [&](const char *option) { return a.values.contains(QString::fromLatin1(option)); };
        // Parsed before the site is opened: a wrong word is a usage error.
        const roll::LocationKind kind = roll::kindNamed(a.value("kind"));
        // Empty text gives nullopt, which clears capacity or transit when the option is given.
        const std::optional<int> capacity = optionalNumber(a, "capacity");
        const std::optional<int> transit = optionalNumber(a, "transit");
        const QString location = a.positional.at(1);
        // The change function edits only the fields whose options were given, so every other field
        // keeps the value it had.
        const roll::LocationRule rule = SiteAdmin(a.positional.at(0), clock)
                                            .setLocationRule(location, [&](roll::LocationRule &r) {
                                                if (given("kind"))
                                                    r.kind = kind;
                                                if (given("capacity"))
                                                    r.capacity = capacity;
                                                if (given("transit"))
                                                    r.transitMinutes = transit;
                                                if (given("facility"))
                                                    r.facility = a.value("facility").trimmed();
                                                if (given("parent"))
                                                    r.parent = a.value("parent");
                                            });
        // Prints the rule as it stands after the change. An empty facility reads as "any" and an
        // empty parent as "none".
        out << "Rule of " << location << ": kind " << kindText(&rule) << ", capacity "
            << shownNumber(rule.capacity) << ", transit "
            << (rule.transitMinutes
                       ? QString::number(*rule.transitMinutes) + QStringLiteral(" minutes")
                       : QStringLiteral("the site default"))
            << ", facility " << (rule.facility.isEmpty() ? QStringLiteral("any") : rule.facility)
            << ", parent " << (rule.parent.isEmpty() ? QStringLiteral("none") : rule.parent)
            << ".\n";
        return 0;
    }
    if (sub == QLatin1String("clear")) {
        const Arguments a = parse(rest, {}, {}, 2, 2);
        const QString location = a.positional.at(1);
        // A false result means there was no rule, and the command still exits 0.
        if (SiteAdmin(a.positional.at(0), clock).clearLocationRule(location))
            out << "Removed the rule of " << location << ".\n";
        else
            out << location << " had no rule; nothing to remove.\n";
        return 0;
    }
    if (sub == QLatin1String("default")) {
        const Arguments a = parse(rest, {}, {}, 2, 2);
        bool ok = false;
        // toInt accepts a signed whole number. Anything else is a usage error.
        const int minutes = a.positional.at(1).toInt(&ok);
        if (!ok)
            throw UsageError { QStringLiteral("location default needs a whole number of minutes, "
                                              "not '%1'")
                                   .arg(a.positional.at(1)) };
        SiteAdmin(a.positional.at(0), clock).setDefaultTransitMinutes(minutes);
        out << "Default transit: " << minutes << " minutes.\n";
        return 0;
    }
    throw UsageError { QStringLiteral("location needs list, set, clear or default") };
}

// A time given on the command line; invalid for an empty text.
QDateTime timeArgument(const Arguments &a, const char *option)
{
    // An empty or blank option gives an invalid QDateTime, which callers take as not given.
    const QString text = a.value(option).trimmed();
    if (text.isEmpty())
        return {};
    // The formats are tried in order. The date-only form gives midnight of that day.
    for (const QString &format : { QStringLiteral("yyyy-MM-dd HH:mm"),
             QStringLiteral("yyyy-MM-ddTHH:mm"), QStringLiteral("yyyy-MM-dd") }) {
        const QDateTime time = QDateTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    throw UsageError { QStringLiteral("--%1 needs a time as YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", "
                                      "not '%2'")
                           .arg(QLatin1String(option), text) };
}

QString shownBooking(
    const alerts::SeparatedBooking &side, const std::optional<roll::Inmate> &inmate)
{
    // A booking no longer in JailBook shows by its stored number, with a note.
    if (!inmate)
        return side.bookNo + QStringLiteral(" (not in JailBook)");
    // Juveniles print through masked() instead of as stored.
    const roll::Inmate shown = inmate->juvenile ? inmate->masked() : *inmate;
    return shown.bookNo + u' ' + shown.name();
}

void printSeparations(const QList<ListedSeparation> &pairs, const QDateTime &now, QTextStream &out)
{
    if (pairs.isEmpty()) {
        out << "No keep-separate pairs.\n";
        return;
    }
    // Invalid times, such as an until that was never set, print as "-".
    const auto time = [](const QDateTime &value) {
        return value.isValid() ? value.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                               : QStringLiteral("-");
    };
    out << QStringLiteral("KEY").leftJustified(24) << QStringLiteral("BOOKING").leftJustified(32)
        << QStringLiteral("KEPT SEPARATE FROM").leftJustified(32)
        << QStringLiteral("SINCE").leftJustified(18) << QStringLiteral("UNTIL").leftJustified(18)
        << "REASON\n";
    for (const ListedSeparation &listed : pairs) {
        const alerts::SeparationPair &pair = listed.pair;
        // A pair that is not in force counts as not yet in force when since lies after now, and as
        // ended otherwise.
        const QString state = pair.inForce(now) ? QString()
            : pair.since > now                  ? QStringLiteral(" (not yet in force)")
                                                : QStringLiteral(" (ended)");
        // Each booking column is 31 wide plus a space, so neighbouring columns stay apart even
        // when a name fills its width.
        out << pair.key.leftJustified(24)
            << shownBooking(pair.first, listed.first).leftJustified(31) << ' '
            << shownBooking(pair.second, listed.second).leftJustified(31) << ' '
            << time(pair.since).leftJustified(18) << time(pair.until).leftJustified(18)
            << pair.reason << state << '\n';
    }
}

int separateCommand(const QStringList &args, QTextStream &out)
{
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    const IClock &clock = SystemClock::instance();
    if (sub == QLatin1String("list")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        // The same clock's now decides the state of each pair.
        printSeparations(SiteAdmin(a.positional.at(0), clock).separations(), clock.now(), out);
        return 0;
    }
    if (sub == QLatin1String("add")) {
        const Arguments a = parse(rest, { "reason", "since", "until" }, {}, 3, 3);
        // A reason made only of blanks counts as none.
        if (a.value("reason").trimmed().isEmpty())
            throw UsageError { QStringLiteral("separate add needs --reason") };
        const QDateTime since = timeArgument(a, "since");
        // since defaults to now. An empty --until passes an invalid time, which the usage text
        // describes as keeping the pair for good.
        const alerts::SeparationPair pair
            = SiteAdmin(a.positional.at(0), clock)
                  .addSeparation(a.positional.at(1), a.positional.at(2), a.value("reason"),
                      since.isValid() ? since : clock.now(), timeArgument(a, "until"));
        out << pair.first.bookNo << " and " << pair.second.bookNo << " are kept separate (pair "
            << pair.key << ").\n";
        return 0;
    }
    if (sub == QLatin1String("remove")) {
        // Two positional arguments mean DIR KEY, and three mean DIR BOOKNO BOOKNO.
        const Arguments a = parse(rest, {}, {}, 2, 3);
        SiteAdmin admin(a.positional.at(0), clock);
        if (a.positional.size() == 2) {
            const alerts::SeparationPair pair = admin.removeSeparationKey(a.positional.at(1));
            out << "Removed pair " << pair.key << " (" << pair.first.bookNo << ", "
                << pair.second.bookNo << ").\n";
            return 0;
        }
        const QList<alerts::SeparationPair> removed
            = admin.removeSeparation(a.positional.at(1), a.positional.at(2));
        // Removing nothing is reported but is not an error.
        if (removed.isEmpty())
            out << a.positional.at(1) << " and " << a.positional.at(2)
                << " were not kept separate; nothing to remove.\n";
        for (const alerts::SeparationPair &pair : removed)
            out << "Removed pair " << pair.key << " (" << pair.first.bookNo << ", "
                << pair.second.bookNo << ").\n";
        return 0;
    }
    throw UsageError { QStringLiteral("separate needs list, add or remove") };
}

int auditCommand(const QStringList &args, QTextStream &out)
{
    const QString sub = args.value(0);
    if (sub == QLatin1String("verify"))
        return auditVerify(args.mid(1), out);
    if (sub == QLatin1String("show")) {
        const Arguments a = parse(args.mid(1), {}, {}, 2, 2);
        // Unescaped, so a booking number printed in escaped form can be typed back as shown; for
        // example \r in the argument names a carriage return.
        const QString bookNo = TerminalText::unescaped(a.positional.at(1));
        const QStringList lines
            = SiteAdmin(a.positional.at(0), SystemClock::instance()).bookingHistory(bookNo);
        // The message goes through printLine because it repeats the unescaped booking number.
        if (lines.isEmpty())
            printLine(out, QStringLiteral("No recorded changes for booking %1.").arg(bookNo));
        for (const QString &line : lines)
            printLine(out, line);
        return 0;
    }
    if (sub == QLatin1String("keygen")) {
        const Arguments a = parse(args.mid(1), {}, {}, 1, 1);
        // Writes KEYFILE and its public key. The printed path of the public key comes from
        // publicKeyFileOf, the same function that names it.
        audit::makeAnchorKey(a.positional.at(0));
        out << "Made the secret key " << QDir::toNativeSeparators(a.positional.at(0))
            << " (keep it from the stations' accounts) and the public key "
            << QDir::toNativeSeparators(audit::publicKeyFileOf(a.positional.at(0))) << ".\n";
        return 0;
    }
    if (sub == QLatin1String("anchor"))
        return auditAnchor(args.mid(1), out);
    throw UsageError { QStringLiteral("audit needs verify, show, keygen or anchor") };
}

QDate dateArgument(const Arguments &a, const char *option)
{
    const QString text = a.value(option);
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // On top of the ISO parse, the length test holds the text to exactly YYYY-MM-DD, ten
    // characters.
    if (text.size() != 10 || !date.isValid())
        throw UsageError { QStringLiteral("--%1 needs a date as YYYY-MM-DD, not '%2'")
                               .arg(QLatin1String(option), text) };
    return date;
}

int reportCommand(const QStringList &args, QTextStream &out)
{
    const Arguments a
        = parse(args, { "user", "from", "to", "facility", "booking", "csv", "pdf" }, {}, 2, 2);
    reports::ReportRequest request;
    try {
        // An unknown report name counts as wrong usage, so its Exception becomes a UsageError and
        // exit code 2.
        request.kind = reports::reportNamed(a.positional.at(0));
    } catch (const Exception &error) {
        throw UsageError { error.message() };
    }
    if (a.value("user").isEmpty())
        throw UsageError { QStringLiteral("report needs --user NAME: the user it is run for") };
    // Both dates are required. A missing one has length 0 and fails in dateArgument.
    request.range = { dateArgument(a, "from"), dateArgument(a, "to") };
    request.facility = a.value("facility").trimmed();
    request.bookNo = TerminalText::unescaped(a.value("booking").trimmed());
    const bool booking = request.kind == reports::ReportKind::BookingStays;
    // Throws when the two sides agree: a booking report without --booking, or --booking with any
    // other report.
    if (booking == request.bookNo.isEmpty())
        throw UsageError { booking ? QStringLiteral("report booking needs --booking BOOKNO")
                                   : QStringLiteral("--booking goes with report booking only") };
    const bool csv = a.values.contains(QStringLiteral("csv"));
    const bool pdf = a.values.contains(QStringLiteral("pdf"));
    // --csv and --pdf exclude each other. With neither, the report is printed.
    if (csv && pdf)
        throw UsageError { QStringLiteral("give --csv or --pdf, not both") };

    const IClock &clock = SystemClock::instance();
    const SiteAdmin admin(a.positional.at(1), clock);
    // The viewer is looked up before the report runs, so an unknown or unpermitted user fails
    // first. The viewer's juvenile level decides the masking.
    const ReportViewer viewer = admin.reportViewer(a.value("user"));
    // One now serves both the report and its export.
    const QDateTime now = clock.now();
    const reports::ReportResult result = admin.report(request, now);
    if (!csv && !pdf) {
        // The printed report is masked for the viewer's juvenile level, just as the exported one
        // is.
        out << reportText(reports::headingOf(result, viewer.juvenileLevel),
            *reports::tableOf(result, viewer.juvenileLevel));
        return 0;
    }
    const QString path = a.value(csv ? "csv" : "pdf");
    const reports::ExportEntry entry = admin.exportReport(request, result, viewer,
        csv ? reports::ExportFormat::Csv : reports::ExportFormat::Pdf, path, now);
    // The row count, file name and key all come from the entry that exportReport returns.
    out << "Wrote " << entry.rows << " row(s) to " << QDir::toNativeSeparators(entry.fileName)
        << "; recorded as export " << entry.key << ".\n";
    return 0;
}

int run(const QStringList &args, QTextStream &out)
{
    // An empty command line is a usage error, which also prints the usage text.
    if (args.isEmpty())
        throw UsageError { QStringLiteral("no command given") };
    const QString command = args.first();
    const QStringList rest = args.mid(1);

    // help, --help and -h print the usage to standard output and exit 0, unlike a usage error,
    // which goes to standard error with exit code 2.
    if (command == QLatin1String("help") || command == QLatin1String("--help")
        || command == QLatin1String("-h")) {
        out << Usage;
        return 0;
    }
    if (command == QLatin1String("create-site")) {
        const Arguments a = parse(rest,
            { "group", "provider", "server", "standby", "owner", "admin-user", "admin-password" },
            { "force" }, 1, 1);
        // --group given as "" is refused. Not giving it keeps the site to the current account.
        if (a.values.contains(QStringLiteral("group")) && a.value("group").isEmpty())
            throw UsageError { QStringLiteral("--group needs a group name") };
        // The provider name ignores case, and an empty one means embedded.
        const QString provider = a.value("provider").toLower();
        std::optional<PostgreSqlSite> postgreSql;
        if (provider == QLatin1String("postgresql")) {
            if (a.value("server").isEmpty())
                throw UsageError { QStringLiteral("--provider postgresql needs --server") };
            // The admin password never comes from the command line itself: only "-", for standard
            // input, is accepted.
            if (a.values.contains(QStringLiteral("admin-password"))
                && a.value("admin-password") != QLatin1String("-"))
                throw UsageError { QStringLiteral(
                    "--admin-password takes only \"-\" (the password on standard input)") };
            postgreSql = PostgreSqlSite {};
            postgreSql->server = a.value("server");
            if (a.values.contains(QStringLiteral("standby"))) {
                if (a.value("standby").isEmpty())
                    throw UsageError { QStringLiteral("--standby needs a server") };
                // The standby joins the server as a comma-separated host list, such as
                // db1,db2:5433.
                postgreSql->server += u',' + a.value("standby");
            }
            // Without --owner, the owner keeps PostgreSqlSite's own default.
            if (a.values.contains(QStringLiteral("owner")))
                postgreSql->owner = a.value("owner");
            postgreSql->adminUser = a.value("admin-user");
            // Empty when --admin-password is absent, which leaves the password to the sources the
            // usage text names.
            postgreSql->adminPassword = passwordArgument(a, "admin-password");
        } else if (!provider.isEmpty() && provider != QLatin1String("embedded")) {
            // Any provider other than embedded or postgresql is refused.
            throw UsageError { QStringLiteral("--provider is embedded or postgresql") };
        } else if (a.values.contains(QStringLiteral("server"))
            || a.values.contains(QStringLiteral("standby"))
            || a.values.contains(QStringLiteral("owner"))) {
            // Server options without --provider postgresql are refused rather than ignored.
            throw UsageError { QStringLiteral(
                "--server, --standby and --owner need --provider postgresql") };
        }
        SiteAdmin::createSite(a.positional.at(0), a.flag("force"), a.value("group"), postgreSql);
        // A fresh SiteLayout of the same root gives the paths to print.
        const SiteLayout layout(a.positional.at(0));
        out << "Site created in " << QDir::toNativeSeparators(layout.root) << ".\n"
            << "  configuration: " << QDir::toNativeSeparators(layout.orvikIni) << '\n';
        if (postgreSql)
            out << "  databases:     on the PostgreSQL server " << postgreSql->server
                << ", owned by " << postgreSql->owner << "; stations log in as "
                << postgreSql->stationRole() << '\n';
        else
            out << "  databases:     " << QDir::toNativeSeparators(layout.dataFolder) << '\n';
        out << "  program:       " << QDir::toNativeSeparators(layout.programFolder) << '\n'
            << "Start a station on it with " << QDir::toNativeSeparators(layout.stationStarter)
            << " (a login name and level after it, NAME FA, sign in without the dialog).\n";
        return 0;
    }
    if (command == QLatin1String("upgrade-site")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        // Opened with Schema::Upgradable, because the default current-schema check would refuse a
        // site on an older schema.
        SiteAdmin(a.positional.at(0), SystemClock::instance(), SiteAdmin::Schema::Upgradable)
            .upgrade();
        out << "The site's databases are at schema version " << server::SchemaVersion << ".\n";
        return 0;
    }
    if (command == QLatin1String("seed-demo")) {
        const Arguments a = parse(rest,
            { "officer-password", "clerk-password", "supervisor-password", "windows-user",
                "bookings" },
            {}, 1, 1);
        // Braced initialisers run left to right, so passwords given as "-" are read in the order
        // officer, clerk, supervisor, as the usage text says. A windows-user given as "" stays
        // empty. The count is 200 bookings unless --bookings says otherwise.
        DemoOptions options { passwordArgument(a, "officer-password"),
            passwordArgument(a, "clerk-password"), passwordArgument(a, "supervisor-password"),
            a.values.contains(QStringLiteral("windows-user")) ? a.value("windows-user")
                                                              : SystemInfo::userName(),
            200 };
        // --bookings must be a whole number from 0 to 99999.
        if (a.values.contains(QStringLiteral("bookings"))) {
            bool ok = false;
            options.bookings = a.value("bookings").toInt(&ok);
            if (!ok || options.bookings < 0 || options.bookings > 99999)
                throw UsageError { QStringLiteral("--bookings needs a number from 0 to 99999") };
        }
        SiteAdmin admin(a.positional.at(0), SystemClock::instance());
        // seedDemo returns the accounts with their passwords, which are shown here only once.
        const QList<DemoAccount> accounts = seedDemo(admin, options, SystemClock::instance());
        out << "Demo data added: " << options.bookings << " bookings. Users (shown this once):\n";
        for (const DemoAccount &account : accounts) {
            showPassword(out, account.userName, account.password);
            out << "      " << account.role << '\n';
        }
        return 0;
    }
    if (command == QLatin1String("user"))
        return userCommand(rest, out);
    if (command == QLatin1String("audit"))
        return auditCommand(rest, out);
    if (command == QLatin1String("location"))
        return locationCommand(rest, out);
    if (command == QLatin1String("report"))
        return reportCommand(rest, out);
    if (command == QLatin1String("separate"))
        return separateCommand(rest, out);
    if (command == QLatin1String("count")) {
        const QString sub = rest.value(0);
        const IClock &clock = SystemClock::instance();
        if (sub == QLatin1String("list")) {
            const Arguments a = parse(rest.mid(1), { "facility", "location" }, {}, 1, 1);
            // An option that is given, even as "", becomes a value, and an absent one becomes
            // nullopt, so --location "" lists whole-facility counts.
            const auto option = [&](const char *name) {
                return a.values.contains(QString::fromLatin1(name))
                    ? std::optional<QString>(a.value(name))
                    : std::nullopt;
            };
            out << countListText(SiteAdmin(a.positional.at(0), clock)
                                     .counts(option("facility"), option("location")));
            return 0;
        }
        if (sub == QLatin1String("show")) {
            const Arguments a = parse(rest.mid(1), {}, {}, 2, 2);
            // KEY may be just the beginning of a count's key.
            out << countText(SiteAdmin(a.positional.at(0), clock).count(a.positional.at(1)));
            return 0;
        }
        throw UsageError { QStringLiteral("count needs list or show") };
    }
    if (command == QLatin1String("roll")) {
        const Arguments a = parse(rest, { "facility" }, { "json" }, 1, 1);
        // An absent --facility asks for every facility. When it is given, only that facility's
        // roll is taken.
        const std::optional<QString> facility = a.values.contains(QStringLiteral("facility"))
            ? std::optional<QString>(a.value("facility"))
            : std::nullopt;
        const IClock &clock = SystemClock::instance();
        const QList<roll::Roll> rolls
            = SiteAdmin(a.positional.at(0), clock).roll(facility, clock.now());
        if (a.flag("json"))
            out << QString::fromUtf8(rollJson(rolls));
        else
            out << rollText(rolls);
        return 0;
    }
    // Both script commands share the loop below. Only the SQL Server scripts add the upgrade
    // files.
    const bool sqlServerScripts = command == QLatin1String("write-sqlserver-scripts");
    if (sqlServerScripts || command == QLatin1String("write-postgresql-scripts")) {
        const Arguments a = parse(rest, {}, {}, 1, 1);
        // File under DIR -> script.
        QList<std::pair<QString, QString>> scripts;
        // One tables/NAME.sql file per suite database, in the chosen dialect.
        for (const server::DatabaseDef &def : server::suiteDatabases()) {
            scripts.append({ QStringLiteral("tables/%1.sql").arg(def.name),
                sqlServerScripts ? server::sqlServerTableScript(def)
                                 : server::postgreSqlTableScript(def) });
        }
        if (sqlServerScripts) {
            scripts.append({ QStringLiteral("upgrade/%1.sql").arg(audit::LogTable),
                server::sqlServerUpgradeScript(audit::LogTable) });
            scripts.append(
                { QStringLiteral("upgrade/RollAndCounts.sql"), server::rollUpgradeScript() });
            scripts.append({ QStringLiteral("upgrade/OfflineReplays.sql"),
                server::sqlServerUpgradeScript(QStringLiteral("OfflineReplays")) });
            scripts.append({ QStringLiteral("upgrade/Alerts.sql"), server::alertsUpgradeScript() });
            scripts.append(
                { QStringLiteral("upgrade/Reports.sql"), server::reportsUpgradeScript() });
            scripts.append(
                { QStringLiteral("upgrade/RollIndexes.sql"), server::rollIndexesUpgradeScript() });
        }
        const QDir root(a.positional.at(0));
        for (const auto &[name, script] : std::as_const(scripts)) {
            const QString path = root.filePath(name);
            // Each file's folder is made first, so DIR, tables and upgrade need not exist
            // beforehand.
            if (!QDir().mkpath(QFileInfo(path).path()))
                throw Exception(QStringLiteral("Cannot create the folder %1")
                                    .arg(QDir::toNativeSeparators(QFileInfo(path).path())));
            // QSaveFile replaces a file only on commit, so a failed write leaves an older script
            // whole.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0
                || !file.commit())
                throw Exception(
                    QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
            out << "Wrote " << QDir::toNativeSeparators(file.fileName()) << '\n';
        }
        return 0;
    }
    throw UsageError { QStringLiteral("unknown command '%1'").arg(command) };
}

} // namespace

int main(int argc, char **argv)
{
    NameLocalTimeZone();
    // The demo pictures are drawn on QImage, which needs no display.
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        // The program name is dropped, so run sees the command as its first argument.
        return run(app.arguments().mid(1), out);
    } catch (const UsageError &error) {
        // Messages are escaped line by line, since they can quote values from the databases or the
        // command line.
        err << "movelog-admin: " << TerminalText::escapedLines(error.message) << "\n\n" << Usage;
        return 2;
    } catch (const Exception &error) {
        // Pending output is flushed first, so it appears before the error message.
        out.flush();
        err << "movelog-admin: " << TerminalText::escapedLines(error.message()) << '\n';
        // Exit code 1 means the operation itself failed, as distinct from 2 for wrong usage.
        return 1;
    }
}
