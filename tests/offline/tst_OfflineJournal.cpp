/*
 * Exercises OfflineJournal through its public calls only: scans are appended, the journal is
 * closed by leaving a scope, then reopened at the same path to stand for a restart, and the
 * entries read back are compared field by field. The helpers build fully filled scan entries, read
 * permission bits with stat, and write or damage the file from outside the journal. Damage goes in
 * as raw bytes or through Qt's SQLite driver on a connection of its own, so the journal's handling
 * of foreign, newer or corrupted files can be checked. Each test uses its own temporary folder, so
 * no journal is shared between tests.
 */
#include "offline/OfflineJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The station's journal of scans kept while its database could not be
// reached: what it keeps, across restarts, and what it refuses to read.
class tst_OfflineJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keepsScansInOrderAcrossRestarts();
    void isPrivateToTheAccount();
    void eachSiteHasAJournalOfItsOwn();
    void notesTheClockGoingBack_data();
    void notesTheClockGoingBack();
    void recordsEachOutcome();
    void setsDamagedFilesAsideUntouched_data();
    void setsDamagedFilesAsideUntouched();
};

namespace {

// The 250 milliseconds let the round-trip test show that scan times keep their milliseconds.
const QDateTime Morning(QDate(2026, 12, 13), QTime(14, 2, 5, 250));

// Every field is filled so a round trip that drops a column fails a compare; only a CheckOut gets
// a destination ("MEDICAL"), a CheckIn gets an empty one.
JournalEntry scan(const QString &bookNo, const QDateTime &at,
    JournalEntry::Action action = JournalEntry::Action::CheckIn)
{
    JournalEntry e;
    e.bookNo = bookNo;
    e.action = action;
    e.currentLocation = u"INTAKE"_s;
    e.destination = action == JournalEntry::Action::CheckOut ? u"MEDICAL"_s : QString();
    e.scannedAt = at;
    e.officerNo = u"1001"_s;
    e.officerName = u"jdoe"_s;
    e.loginName = u"JDOE"_s;
    e.computerName = u"STATION-7"_s;
    e.scanSource = u"scanned"_s;
    return e;
}

// Masking with 0777 keeps the permission bits and drops the file type and the special bits; a
// failed stat gives -1, which never equals an expected mode.
int modeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// A journal of `count` scans, closed, at `path`.
void writeJournal(const QString &path, int count)
{
    // The journal is destroyed at return, so the file is closed before the caller reads or damages
    // it.
    OfflineJournal journal(path);
    // Booking numbers are padded to four digits: i = 7 gives "B0007".
    for (int i = 0; i < count; ++i)
        journal.append(scan(u"B%1"_s.arg(i, 4, 10, QChar(u'0')), Morning.addSecs(i)));
}

QByteArray contents(const QString &path)
{
    // An unreadable or missing file yields an empty array, so a missing copy only matches an empty
    // original.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate removes any longer earlier content; a failed open records the failure and returns
    // from this helper only.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs statements on a SQLite file through Qt's driver, outside the journal.
void runSqlite(const QString &path, const QStringList &statements)
{
    {
        // The inner scope destroys the handle before removeDatabase, and the name "raw" keeps this
        // connection apart from Qt's default one.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const QString &statement : statements)
            QVERIFY2(query.exec(statement), qPrintable(statement));
    }
    // Removing the connection lets the same name be added again by a later data row.
    QSqlDatabase::removeDatabase(u"raw"_s);
}

} // namespace

void tst_OfflineJournal::keepsScansInOrderAcrossRestarts()
{
    QTemporaryDir dir;
    // The subfolders do not exist yet, so the journal has to create them.
    const QString path = dir.filePath(u"state/movelog/offline.journal"_s);
    QStringList ids;
    {
        OfflineJournal journal(path);
        // A new file that was never written is not set aside.
        QVERIFY(!journal.setAside());
        const JournalEntry first = journal.append(scan(u"B0001"_s, Morning));
        const JournalEntry second
            = journal.append(scan(u"B0002"_s, Morning.addSecs(30), JournalEntry::Action::CheckOut));
        // Only the id's length and its difference from the next id are checked, not its content.
        QCOMPARE(first.id.size(), 22);
        QVERIFY(first.id != second.id);
        QVERIFY(first.seq < second.seq);
        ids << first.id << second.id;
    }
    // The station starts again.
    OfflineJournal journal(path);
    // The restarted journal accepts its own file without setting it aside.
    QVERIFY(!journal.setAside());
    const QList<JournalEntry> waiting = journal.entries(JournalEntry::State::Waiting);
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(waiting.at(0).id, ids.at(0));
    QCOMPARE(waiting.at(1).id, ids.at(1));
    const JournalEntry &out = waiting.at(1);
    QCOMPARE(out.bookNo, u"B0002"_s);
    QCOMPARE(out.action, JournalEntry::Action::CheckOut);
    QCOMPARE(out.currentLocation, u"INTAKE"_s);
    QCOMPARE(out.destination, u"MEDICAL"_s);
    QCOMPARE(out.scannedAt, Morning.addSecs(30)); // to the millisecond
    QCOMPARE(out.officerNo, u"1001"_s);
    QCOMPARE(out.officerName, u"jdoe"_s);
    QCOMPARE(out.loginName, u"JDOE"_s);
    QCOMPARE(out.computerName, u"STATION-7"_s);
    QCOMPARE(out.scanSource, u"scanned"_s);
    // The oldest open scan is the first one appended, at Morning.
    QCOMPARE(journal.oldestOpen(), std::optional<QDateTime>(Morning));
}

// The journal names inmates: nobody else on the machine reads it, its log
// files included.
void tst_OfflineJournal::isPrivateToTheAccount()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"state"_s);
    QVERIFY(QDir().mkpath(folder));
    // The folder starts open to everyone, so the 0700 below shows the journal narrowing it rather
    // than inheriting it.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    const QString path = folder + u"/offline.journal"_s;
    OfflineJournal journal(path);
    journal.append(scan(u"B0001"_s, Morning));
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(path), 0600);
    // The -wal file is the SQLite write-ahead log; it is checked to exist before its mode, so -1
    // from modeOf is not the only sign it is missing.
    QVERIFY(QFileInfo::exists(path + u"-wal"_s));
    QCOMPARE(modeOf(path + u"-wal"_s), 0600);
}

void tst_OfflineJournal::eachSiteHasAJournalOfItsOwn()
{
    // The paths for two sites differ, both lie under the state root, and the same inputs always
    // give the same path.
    const QString a = OfflineJournal::pathFor(u"/state"_s, u"/sites/north/Orvik.Cfg/Orvik.ini"_s);
    const QString b = OfflineJournal::pathFor(u"/state"_s, u"/sites/south/Orvik.Cfg/Orvik.ini"_s);
    QVERIFY(a != b);
    QVERIFY(a.startsWith(u"/state/"_s));
    QCOMPARE(a, OfflineJournal::pathFor(u"/state"_s, u"/sites/north/Orvik.Cfg/Orvik.ini"_s));
}

void tst_OfflineJournal::notesTheClockGoingBack_data()
{
    // The lists run in parallel: one expected clockBackSeconds per scan, in append order.
    QTest::addColumn<QList<int>>("secondsAfterMorning");
    QTest::addColumn<QList<qint64>>("clockBack");
    QTest::newRow("clock going forward") << QList<int> { 0, 60, 61 } << QList<qint64> { 0, 0, 0 };
    // Worked example for the next row: the latest time seen is 600, so 300 notes 300 back, 420
    // notes 600 − 420 = 180, and 601 has passed it, so 0.
    QTest::newRow("set back five minutes")
        << QList<int> { 0, 600, 300 } << QList<qint64> { 0, 0, 300 };
    // Scans after the jump that are still earlier than the latest one are
    // affected too, until the clock has passed it again.
    QTest::newRow("later scans after the jump")
        << QList<int> { 0, 600, 300, 420, 601 } << QList<qint64> { 0, 0, 300, 180, 0 };
    // Two scans at the same instant note nothing: an equal time is not a step back.
    QTest::newRow("less than a second back") << QList<int> { 0, 0 } << QList<qint64> { 0, 0 };
}

void tst_OfflineJournal::notesTheClockGoingBack()
{
    QFETCH(QList<int>, secondsAfterMorning);
    QFETCH(QList<qint64>, clockBack);
    QTemporaryDir dir;
    OfflineJournal journal(dir.filePath(u"offline.journal"_s));
    for (const int seconds : secondsAfterMorning)
        journal.append(scan(u"B0001"_s, Morning.addSecs(seconds)));
    QList<qint64> noted;
    // Waiting entries come back in append order, so noted lines up with secondsAfterMorning.
    for (const JournalEntry &e : journal.entries(JournalEntry::State::Waiting))
        noted << e.clockBackSeconds;
    QCOMPARE(noted, clockBack);
}

void tst_OfflineJournal::recordsEachOutcome()
{
    QTemporaryDir dir;
    OfflineJournal journal(dir.filePath(u"offline.journal"_s));
    const QString a = journal.append(scan(u"B0001"_s, Morning)).id;
    const QString b = journal.append(scan(u"B0002"_s, Morning.addSecs(1))).id;
    const QString c = journal.append(scan(u"B0003"_s, Morning.addSecs(2))).id;
    const QDateTime later = Morning.addSecs(3600);
    // Each of the three leaves Waiting by a different path; c goes to review first and then to
    // Discarded.
    journal.markApplied(a, u"KEY0000000000000000001"_s, u"Applied."_s, later, u"JDOE"_s);
    journal.markForReview(b, u"Force inmate check in at this location (GYM)?"_s);
    journal.markForReview(c, u"Inmate SMITH is already checked in at this location: (INTAKE)."_s);
    journal.markDiscarded(c, u"Moved on paper"_s, later, u"SUPERVISOR"_s);

    // No scan is waiting any more, and each of the other states holds exactly one.
    QCOMPARE(journal.count(JournalEntry::State::Waiting), 0);
    QCOMPARE(journal.count(JournalEntry::State::Applied), 1);
    QCOMPARE(journal.count(JournalEntry::State::Review), 1);
    QCOMPARE(journal.count(JournalEntry::State::Discarded), 1);
    const JournalEntry applied = *journal.entry(a);
    QCOMPARE(applied.recordKey, u"KEY0000000000000000001"_s);
    QCOMPARE(applied.resolvedAt, later);
    const JournalEntry discarded = *journal.entry(c);
    // What the officer was shown stays beside the reason.
    QCOMPARE(
        discarded.outcome, u"Inmate SMITH is already checked in at this location: (INTAKE)."_s);
    QCOMPARE(discarded.reason, u"Moved on paper"_s);
    QCOMPARE(discarded.resolvedBy, u"SUPERVISOR"_s);
    // Applied a and discarded c no longer count, but b under review is still open, so the oldest
    // open scan is b's.
    QCOMPARE(journal.oldestOpen(), std::optional<QDateTime>(Morning.addSecs(1)));
    // An unknown id throws instead of being ignored.
    QVERIFY_THROWS_EXCEPTION(EOfflineJournalError, journal.markForReview(u"NOSUCHSCAN"_s, u"x"_s));
}

void tst_OfflineJournal::setsDamagedFilesAsideUntouched_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    // The reason column is a fragment expected inside the set-aside reason.
    QTest::newRow("not a database") << u"garbage"_s << u"file is not a database"_s;
    QTest::newRow("cut short") << u"truncate"_s << u"database disk image is malformed"_s;
    QTest::newRow("pages overwritten") << u"overwrite"_s << u"its integrity check found"_s;
    QTest::newRow("another program's file")
        << u"foreign"_s << u"not an offline journal of this program"_s;
    QTest::newRow("newer release") << u"newer"_s << u"written by a newer release"_s;
}

// A journal that cannot be trusted is never replayed in part: it is moved
// aside as it is, the officer told its name, and a fresh one kept from then on.
void tst_OfflineJournal::setsDamagedFilesAsideUntouched()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"offline.journal"_s);
    if (damage == u"garbage"_s) {
        // 8 KiB of one repeated byte, with no database header for SQLite to accept.
        writeContents(path, QByteArray(8192, '\x5a'));
    } else if (damage == u"foreign"_s) {
        // A valid SQLite file with a table named Entries, but not laid out as the journal's.
        runSqlite(path, { u"CREATE TABLE Entries (x)"_s });
    } else {
        // 150 scans make the file larger than 16 KiB after the checkpoint, so the page at offset
        // 8192 lies inside it.
        writeJournal(path, 150);
        if (damage == u"newer"_s) {
            // Raises the schema version the journal reads above the one it writes.
            runSqlite(path, { u"PRAGMA user_version = 99"_s });
        } else {
            // Checkpointed into the main file, then damaged there.
            runSqlite(path, { u"PRAGMA wal_checkpoint(TRUNCATE)"_s });
            QByteArray bytes = contents(path);
            QVERIFY(bytes.size() > 16384);
            // Halving cuts pages off the end; the other case fills the 4096 bytes from offset 8192
            // and keeps the header, so the file still opens and only the integrity check finds the
            // damage.
            if (damage == u"truncate"_s)
                bytes.truncate(bytes.size() / 2);
            else
                bytes.replace(8192, 4096, QByteArray(4096, '\xff'));
            writeContents(path, bytes);
        }
    }
    // Taken before opening, so the copy kept aside can be compared byte for byte.
    const QByteArray before = contents(path);

    OfflineJournal journal(path);
    QVERIFY(journal.setAside());
    const JournalSetAside &aside = *journal.setAside();
    QVERIFY2(aside.reason.contains(reason), qPrintable(aside.reason));
    QCOMPARE(aside.path, path);
    // Only the prefix of the kept name is fixed; its suffix is not checked.
    QVERIFY(aside.keptAs.startsWith(path + u".damaged-"_s));
    QCOMPARE(contents(aside.keptAs), before);
    QVERIFY(aside.message().contains(path));
    QVERIFY(aside.message().contains(aside.keptAs));
    QVERIFY(aside.message().contains(u"none of its scans were replayed"_s));
    // The fresh journal holds nothing of the old one, and keeps new scans.
    QCOMPARE(journal.count(JournalEntry::State::Waiting), 0);
    // The fresh file at the same path takes new scans normally.
    journal.append(scan(u"B0001"_s, Morning));
    QCOMPARE(journal.count(JournalEntry::State::Waiting), 1);
}

QTEST_GUILESS_MAIN(tst_OfflineJournal)
#include "tst_OfflineJournal.moc"
