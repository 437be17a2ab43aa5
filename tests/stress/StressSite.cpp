/*
 * Builds the site a run uses: an embedded one in a temporary folder, or the PostgreSQL database a
 * connect string names. make picks the kind by whether a connect string is given. seedBookings
 * needs an empty Movelog; it adds the S bookings plus history bookings and checks the history ones
 * in through the same engine the stations use. seedPairs records the pairs to be kept apart. After
 * a run, each kind answers the integrity, lock and shared-log questions in its own way.
 */
#include "StressSite.h"

#include "StressStation.h"

#include "alerts/SeparationStore.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"
#include "tracking/MovelogHistoryQuery.h"
#include "tracking/MovelogTableStore.h"

#include "db/QxUniqueID.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class EmbeddedStressSite final : public StressSite {
public:
    // m_dataFolder can be built from m_folder here because m_folder is declared first and so is
    // constructed first.
    EmbeddedStressSite()
        : m_dataFolder(m_folder.filePath(QStringLiteral("Data")))
    {
        server::installSchema(m_dataFolder);
        writeSiteIni();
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

    QString siteIni() const override { return m_folder.filePath(QStringLiteral("Orvik.ini")); }

    QStringList integrityFindings(bool &checked) const override
    {
        // Runs SQLite's integrity check on every database file in the data folder. Each file's
        // base name is used as the database name, so JAIL.sqlite opens as JAIL.
        checked = true;
        QStringList failing;
        const QStringList files = QDir(m_dataFolder).entryList({ QStringLiteral("*.sqlite") });
        for (const QString &file : files) {
            SqlConnection db;
            db.SetConnectString(
                server::embeddedConnectionString(m_dataFolder, QFileInfo(file).completeBaseName()));
            SqlRows result = db.runStatement(QStringLiteral("PRAGMA integrity_check"), {});
            const QString text = result.next() ? result.value(0).toString() : QString();
            // Anything other than the single word ok, including no row at all, is reported
            // together with the file name.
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
            // If an exclusive flock on a lock file cannot be taken at once, some process still
            // holds it. A file that cannot be opened is skipped, not reported.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                held << file;
            ::close(fd);
        }
        return held;
    }

private:
    // Its connection string reaches the CFG database, where each program's is.
    void writeSiteIni() const
    {
        QFile file(siteIni());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(
                QStringLiteral("Cannot write %1: %2").arg(siteIni(), file.errorString()));
        // The site file holds a single DataProvider section whose ConnStr points at the CFG
        // database in the same data folder.
        file.write("[DataProvider]\nConnStr="
            + server::embeddedConnectionString(m_dataFolder, QStringLiteral("CFG")).toUtf8()
            + '\n');
    }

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
        // No integrity check is run on this backend, so print reports it as not checked instead of
        // ok.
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
        // Counts only the advisory locks of the current database; a count of zero adds no finding.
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

void addBooking(SqlConnection &jail, const QString &bookNo, const QString &name)
{
    // KIVID and BookNo both get the booking number, and each row gets a new unique key.
    jail.ExecSQL(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) "
                                "VALUES (?, ?, ?, ?)"),
        { bookNo, bookNo, name, NewUniqueKey() });
}

} // namespace

std::unique_ptr<StressSite> StressSite::make(const QString &connectString)
{
    if (connectString.isEmpty())
        return std::make_unique<EmbeddedStressSite>();
    return std::make_unique<PostgreSqlStressSite>(connectString);
}

void seedBookings(SqlConnection &jail, int count)
{
    SqlRows existing = jail.runStatement(QStringLiteral("SELECT COUNT(*) FROM Movelog"), {});
    // Refuses a JAIL whose Movelog has any row, so every active record the invariants count comes
    // from this seeding and this run.
    if (existing.next() && existing.value(0).toInt() > 0)
        throw EDatabaseError(
            QStringLiteral("The JAIL database of %1 is not fresh: Movelog has rows")
                .arg(jail.Database()));
    for (int i = 0; i < count; ++i)
        addBooking(jail, bookingNumber(i), QStringLiteral("STRESS"));
    // Checked in once each.
    QStringList history;
    // Twice ChunkRows history bookings, numbered with three zero-padded digits: if ChunkRows were
    // 50, they would run from H000 to H099.
    for (int i = 0; i < 2 * MovelogHistoryQuery::ChunkRows; ++i) {
        history << QStringLiteral("H%1").arg(i, 3, 10, QLatin1Char('0'));
        addBooking(jail, history.last(), QStringLiteral("HISTORY"));
    }
    // The history bookings are checked in after all of them exist; the S bookings are left without
    // any Movelog record here.
    checkIn(jail, history);
}

void seedPairs(SqlConnection &jail, int count)
{
    alerts::SeparationStore pairs(jail);
    const audit::Actor actor { QStringLiteral("stress"), {}, QStringLiteral("controller"),
        QStringLiteral("station_stress") };
    // Pairs each even-numbered booking with the next one; with an odd count, the last booking gets
    // no pair.
    for (int i = 0; i + 1 < count; i += 2) {
        pairs.add(bookingNumber(i), bookingNumber(i + 1), QStringLiteral("Stress pair"),
            QDateTime::currentDateTime().addDays(-1), {}, actor);
    }
}

void checkIn(SqlConnection &jail, const QStringList &bookNos)
{
    MovelogTableStore store(jail);
    JailBookQueryLookup lookup(jail);
    // No policy warnings are listed, so every confirmation during seeding is answered Yes.
    YesPrompts prompts;
    LastSound sounds;
    MovelogEngine engine(store, lookup, prompts, sounds);
    engine.setOfficer(QStringLiteral("S0"), QStringLiteral("stress"));
    for (const QString &bookNo : bookNos)
        engine.Submit({ bookNo, { ScanAction::CheckIn, Locations.first(), QString() } });
    // All bookings are submitted first; then the first error the engine reported, if any, is
    // raised.
    if (!prompts.errors.isEmpty())
        throw EDatabaseError(prompts.errors.first());
}
