/*
 * Runs the scan engine against the database store of a whole temporary site, with the JAIL
 * connection found through the site's connection library. init seeds three bookings and builds the
 * connection, store, booking lookup and engine, using recording prompts, recording sounds and a
 * manual clock; cleanup tears them down in reverse. Each test submits scans, then checks the
 * result, the rows counted over a separate connection, and the audit trail. Lock and crash cases
 * run helper processes that hold a record lock or stop part way through a move. Database failures
 * are forced with triggers that refuse inserts. OtherStation plays a second station, and
 * LockAwareConnection logs whether a record lock was held as each statement ran.
 */
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogTableStore.h"

#include "audit/AuditVerify.h"
#include "server/EmbeddedSite.h"

#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TemporaryEmbeddedSite.h"
#include "TestDatabases.h"

#include "config/QxConfigInfo.h"
#include "db/AuditSession.h"
#include "db/QxSQLDatabase.h"
#include "db/QxUniqueID.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlQuery>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Prompt = RecordingPrompts::Prompt;

namespace {

// File names compared with what RecordingSoundPlayer::played() reports.
const QString CheckInSound = u"CheckIn.Wav"_s;
const QString CheckOutSound = u"CheckOut.Wav"_s;
const QString Unexpected = u"UnexpectedStatus.Wav"_s;
const QString NotFound = u"InmateNotFound.Wav"_s;

// A check in has no destination, so the third field is left empty.
StationSelection checkIn(const QString &at)
{
    return { ScanAction::CheckIn, at, QString() };
}

StationSelection checkOut(const QString &from, const QString &to)
{
    return { ScanAction::CheckOut, from, to };
}

// The closing words of the error shown when a station decides on rows that another station has
// changed since it read them.
const QString ChangedElsewhere = u"was changed by another station; nothing was written."_s;

// A second scan station on the same site, with its own connection.
struct OtherStation {
    // lockTimeout is passed straight to SetDefaultLockTimeout;
    // closedRowStaysLockedUntilTheMoveCommits gives 3000 so the second station is refused within a
    // bounded wait.
    explicit OtherStation(const QString &connectString, int lockTimeout = -1)
    {
        jail.SetConnectString(connectString);
        jail.SetDefaultLockTimeout(lockTimeout);
        // A different officer from the main station's 1042/jdoe, so rows written by each station
        // can be told apart.
        engine.setOfficer(u"2001"_s, u"second"_s);
    }

    // Members are built in declaration order: jail must come before the store and lookup that take
    // it, and engine must come last because it takes all the others.
    SqlConnection jail;
    MovelogTableStore store { jail };
    JailBookQueryLookup bookings { jail };
    RecordingPrompts prompts;
    RecordingSoundPlayer sounds;
    ManualClock clock;
    MovelogEngine engine { store, bookings, prompts, sounds, clock };
};

// Records each statement with whether a record lock was held as it ran.
class LockAwareConnection final : public SqlConnection {
public:
    explicit LockAwareConnection(QString lockFolder)
        : m_lockFolder(std::move(lockFolder))
    {
    }

    QStringList log;

protected:
    void BeforeStatement(const QString &sql) override
    {
        // Keeps the first two words of the statement, e.g. "SELECT KIVID," or "UPDATE
        // \"Movelog\"", which are the entries the expected log lists.
        const QString verb = sql.section(u' ', 0, 1);
        log << (lockHeld() ? u"locked "_s : u"free "_s) + verb;
    }

private:
    bool lockHeld() const
    {
        // Every file in the lock folder is tried, because any one of them may hold the record
        // lock.
        const QStringList files = QDir(m_lockFolder).entryList(QDir::Files);
        for (const QString &file : files) {
            const int fd = ::open(QFile::encodeName(QDir(m_lockFolder).filePath(file)).constData(),
                O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            // A shared non-blocking flock fails while another descriptor holds an exclusive lock
            // on the file; closing the descriptor straight afterwards drops any shared lock this
            // probe took.
            const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
            ::close(fd);
            if (held)
                return true;
        }
        return false;
    }

    QString m_lockFolder;
};

} // namespace

// The engine over the database store of a whole site, reached the way the
// station reaches it: a JAIL connection that finds its connection string in
// the connection library. JAIL is embedded, or on PostgreSQL when the suite
// runs there (tst_MovelogTableStore_postgresql).
class tst_MovelogTableStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void initialNormalOutAndIn();
    void forcedMoves_data();
    void forcedMoves();
    void bookingNumbersAreBoundValues_data();
    void bookingNumbersAreBoundValues();
    void reloadReadsOnlyTheBookingAtHand();
    void lockHeldByAnotherProcessRefusesTheClose();
    void killedBetweenCloseAndOpenLeavesOneActiveRecord();
    void failedOpenUndoesTheClose();
    void refusedAuditRowUndoesTheMove_data();
    void refusedAuditRowUndoesTheMove();
    void bareUpdateIsReportedByVerify();
    void decisionOnRowsChangedByAnotherStationIsRefused_data();
    void decisionOnRowsChangedByAnotherStationIsRefused();
    void closedRowStaysLockedUntilTheMoveCommits();
    void moveLocksBeforeItsTransactionAndUnlocksAfter();
    void trailingBlanksNeverOpenASecondRecord_data();
    void trailingBlanksNeverOpenASecondRecord();
    void auditRowsHoldWhatIsStored_data();
    void auditRowsHoldWhatIsStored();

private:
    void execJail(const QString &sql, const QVariantList &values = {}) const;
    // The database refuses new rows of `table` (of `action` when given),
    // as a constraint or a full disk would.
    void refuseInserts(
        const QString &table, const QString &message, const QString &action = {}) const;

    // Total Movelog rows of one booking, and how many of them are active.
    struct Counts {
        int all = 0;
        int active = 0;
    };
    Counts countRecords(const QString &bookNo) const;
    // What audit verify finds on JAIL, and the Movelog audit rows whose old
    // values are not the values the trail gave the record before them.
    QStringList auditFindings() const;
    MovelogRecord activeRecord(const QString &bookNo);

    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    QString m_jailString;
    std::unique_ptr<TQxConfigInfo> m_config;
    std::unique_ptr<TQxSQLDatabase> m_jail;
    std::unique_ptr<MovelogTableStore> m_store;
    std::unique_ptr<JailBookQueryLookup> m_bookings;
    RecordingPrompts m_prompts;
    RecordingSoundPlayer m_sounds;
    ManualClock m_clock;
    std::unique_ptr<MovelogEngine> m_engine;
};

void tst_MovelogTableStore::init()
{
    m_databases = std::make_unique<TestDatabases>();
    // TestDatabases gives a reason when the chosen database cannot be used, and then every test is
    // skipped.
    if (!m_databases->skipReason().isEmpty())
        QSKIP(qPrintable(m_databases->skipReason()));
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    // On PostgreSQL JAIL is the suite's own database; otherwise it is the embedded site's JAIL.
    m_jailString = m_databases->postgreSql() ? m_databases->suiteDatabase(u"JAIL"_s)
                                             : m_site->connectString(u"JAIL"_s);
    // The station does not use m_jailString directly: TQxSQLDatabase with program name JAIL looks
    // it up in this ConnectLib row.
    m_site->exec(u"CFG"_s,
        u"INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES (?, ?, 0)"_s,
        { u"JAIL"_s, m_jailString });
    // Three bookings: KIVID "M-" plus the booking number becomes MNINo "M-B1", and O'BRIEN puts a
    // quote in a booking number that must be found.
    for (const auto &[bookNo, name] : { std::pair { u"B1"_s, u"SMITH"_s },
             std::pair { u"B2"_s, u"JONES"_s }, std::pair { u"O'BRIEN"_s, u"OBRIEN"_s } }) {
        execJail(u"INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, ?, ?)"_s,
            { u"M-"_s + bookNo, bookNo, name, NewUniqueKey() });
    }

    // Deferred loading, so the ini path can be pointed at the temporary site before anything is
    // read.
    m_config = std::make_unique<TQxConfigInfo>(nullptr, TOrvikIni::LoadMode::Deferred);
    m_config->setOverrideIniFileName(true);
    m_config->setOrvikIni(m_site->iniPath());
    m_jail = std::make_unique<TQxSQLDatabase>();
    m_jail->SetQxConfigInfo(m_config.get());
    m_jail->SetProgramName(u"JAIL"_s);
    m_jail->Open();

    m_store = std::make_unique<MovelogTableStore>(*m_jail);
    m_bookings = std::make_unique<JailBookQueryLookup>(*m_jail);
    // The test object lives across all test functions, so the recorders are reset here to drop
    // prompts, answers and sounds left by the previous test.
    m_prompts = RecordingPrompts();
    m_sounds = RecordingSoundPlayer();
    m_engine = std::make_unique<MovelogEngine>(*m_store, *m_bookings, m_prompts, m_sounds, m_clock);
    m_engine->setOfficer(u"1042"_s, u"jdoe"_s);
}

void tst_MovelogTableStore::cleanup()
{
    // Torn down in reverse order of dependency: the engine refers to the store and lookup, those
    // refer to m_jail, and m_jail to the config, so none outlives what it uses.
    m_engine.reset();
    m_bookings.reset();
    m_store.reset();
    m_jail.reset();
    m_config.reset();
    m_site.reset();
    m_databases.reset();
}

void tst_MovelogTableStore::execJail(const QString &sql, const QVariantList &values) const
{
    // A fresh connection on each call, separate from the station's m_jail.
    SqlConnection jail;
    jail.SetConnectString(m_jailString);
    jail.ExecSQL(sql, values);
}

void tst_MovelogTableStore::refuseInserts(
    const QString &table, const QString &message, const QString &action) const
{
    // The SQLite and PostgreSQL triggers spell the column condition differently; with no action,
    // every insert into the table is refused.
    const QString when = action.isEmpty() ? QString() : u"WHEN NEW.Action = '%1' "_s.arg(action);
    const QString pgWhen
        = action.isEmpty() ? QString() : u"WHEN (NEW.action = '%1') "_s.arg(action);
    // text() picks the statement for the suite's dialect; both versions abort the insert with the
    // given message before the row is written.
    const DialectSql trigger { {},
        u"CREATE TRIGGER Refuse%1 BEFORE INSERT ON %1 %2BEGIN SELECT RAISE(ABORT, '%3'); END"_s.arg(
            table, when, message),
        u"CREATE FUNCTION refuse_%1() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        u"RAISE EXCEPTION '%3'; END $$; CREATE TRIGGER refuse_%1 BEFORE INSERT ON %1 "
        u"FOR EACH ROW %2EXECUTE FUNCTION refuse_%1()"_s.arg(table, pgWhen, message) };
    execJail(trigger.text(m_databases->dialect()));
}

// Counted on its own connection, so it sees only what has been committed.
tst_MovelogTableStore::Counts tst_MovelogTableStore::countRecords(const QString &bookNo) const
{
    SqlConnection check;
    check.SetConnectString(m_jailString);
    SqlQuery query;
    query.SetConnection(&check);
    query.SetSQL(
        u"SELECT COUNT(*), COALESCE(SUM(Active), 0) FROM Movelog WHERE BookNo = :BookNo"_s);
    query.ParamByName(u"BookNo"_s).SetValue(bookNo);
    query.Open();
    return { query.Fields(0).AsInteger(), query.Fields(1).AsInteger() };
}

// Replays each record's trail in order, keeping for each field the new value of the last audit
// row; every later audit row's old value must match it. A field seen for the first time must have
// an old value of null.
QStringList tst_MovelogTableStore::auditFindings() const
{
    SqlConnection jail;
    jail.SetConnectString(m_jailString);
    const audit::Session session = AuditSessionOn(jail);
    QStringList findings = audit::verify(session, u"JAIL"_s);
    QHash<QString, QJsonObject> trail;
    for (const audit::Entry &entry : audit::readEntries(session, u"Movelog"_s)) {
        QJsonObject &values = trail[entry.recordKey];
        const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            const QJsonArray oldAndNew = it.value().toArray();
            const QJsonValue known
                = values.contains(it.key()) ? values.value(it.key()) : QJsonValue();
            const QJsonValue old = oldAndNew.at(0);
            // The station reads text without its trailing blanks: an old
            // value may lack them.
            const auto trimmed = [](QString text) {
                while (text.endsWith(u' '))
                    text.chop(1);
                return text;
            };
            // Example: if the trail had "Line 'two'   " and the next row's old value is "Line
            // 'two'", the trimmed comparison accepts it.
            if (old != known && !(old.isString() && old.toString() == trimmed(known.toString())))
                findings << u"audit row %1: %2 was %3, the trail had %4"_s.arg(entry.seqNo)
                                .arg(it.key(), old.toString(), known.toString());
            // The new value becomes what the next audit row of this record must give as its old
            // value.
            values.insert(it.key(), oldAndNew.at(1));
        }
    }
    return findings;
}

MovelogRecord tst_MovelogTableStore::activeRecord(const QString &bookNo)
{
    // A fresh store, so the rows m_store has cached cannot answer; the result is what the database
    // now holds.
    MovelogTableStore fresh(*m_jail);
    const std::optional<MovelogRecord> record = fresh.FindActive(bookNo);
    // qFatal stops the whole run, since the tests that call this cannot go on without the record.
    if (!record)
        qFatal("no active record of %s", qPrintable(bookNo));
    return *record;
}

void tst_MovelogTableStore::initialNormalOutAndIn()
{
    // The manual clock's time appears as 2026-12-13 09:30:15, split into CheckInDate at midnight
    // and CheckInTime on 1899-12-30. The first check in carries Exception 2 and the initial note.
    SubmissionResult result = m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    QVERIFY(result.displayed);
    QCOMPARE(result.displayed->Status, 1);
    QCOMPARE(result.displayed->Exception, 2);
    QCOMPARE(result.displayed->Comments, u"NOTE.  Initial check in."_s);
    QCOMPARE(result.displayed->MNINo, u"M-B1"_s);
    QCOMPARE(result.displayed->UNIQUEKEY.size(), 22);
    QCOMPARE(result.displayed->CheckInDate, QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    QCOMPARE(result.displayed->CheckInTime, QDateTime(QDate(1899, 12, 30), QTime(9, 30, 15)));
    const QString firstKey = result.displayed->UNIQUEKEY;

    // A normal check out updates the open row: same UNIQUEKEY, Status 2, and the destination in
    // NextLocation.
    result = m_engine->Submit({ u"B1"_s, checkOut(u"INTAKE"_s, u"CELL A"_s) });
    QCOMPARE(result.displayed->UNIQUEKEY, firstKey); // checked out in place
    QCOMPARE(result.displayed->Status, 2);
    QCOMPARE(result.displayed->NextLocation, u"CELL A"_s);
    QCOMPARE(result.displayed->CheckOutOfficerName, u"jdoe"_s);

    m_clock.advanceSeconds(600);
    // Arriving at the destination opens a new row with Exception 0 and no note, so B1 ends with 2
    // rows, 1 of them active.
    result = m_engine->Submit({ u"B1"_s, checkIn(u"CELL A"_s) });
    QVERIFY(result.displayed->UNIQUEKEY != firstKey);
    QCOMPARE(result.displayed->Location, u"CELL A"_s);
    QCOMPARE(result.displayed->Exception, 0);
    QCOMPARE(result.displayed->Comments, QString());

    QCOMPARE(m_sounds.played(), (QStringList { CheckInSound, CheckOutSound, CheckInSound }));
    QVERIFY(m_prompts.shown().isEmpty());
    QCOMPARE(countRecords(u"B1"_s).all, 2);
    QCOMPARE(countRecords(u"B1"_s).active, 1);
    QCOMPARE(countRecords(u"B2"_s).all, 0);
}

void tst_MovelogTableStore::forcedMoves_data()
{
    // closedException is the Exception written on the row the forced move closes; newStatus and
    // newException belong to the row that is left active.
    QTest::addColumn<bool>("checkedOutFirst");
    QTest::addColumn<StationSelection>("selection");
    QTest::addColumn<int>("closedException");
    QTest::addColumn<int>("newStatus");
    QTest::addColumn<int>("newException");

    // Example: checked in at INTAKE, then checked in at MEDICAL. The INTAKE row closes with
    // Exception 3, and a new row opens with Status 1 and Exception 1.
    QTest::newRow("check in while checked in elsewhere")
        << false << checkIn(u"MEDICAL"_s) << 3 << 1 << 1;
    QTest::newRow("check in while headed elsewhere")
        << true << checkIn(u"MEDICAL"_s) << 4 << 1 << 1;
    QTest::newRow("check out from another location")
        << false << checkOut(u"MEDICAL"_s, u"COURT"_s) << 3 << 2 << 5;
    QTest::newRow("check out while already headed elsewhere")
        << true << checkOut(u"MEDICAL"_s, u"COURT"_s) << 3 << 2 << 5;
}

void tst_MovelogTableStore::forcedMoves()
{
    QFETCH(bool, checkedOutFirst);
    QFETCH(StationSelection, selection);
    QFETCH(int, closedException);
    QFETCH(int, newStatus);
    QFETCH(int, newException);

    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    if (checkedOutFirst)
        m_engine->Submit({ u"B1"_s, checkOut(u"INTAKE"_s, u"CELL A"_s) });
    const MovelogRecord before = activeRecord(u"B1"_s);

    // Answers yes to the prompt the forced move raises.
    m_prompts.answer({ true });
    const SubmissionResult result = m_engine->Submit({ u"B1"_s, selection });
    QCOMPARE(result.displayed->Status, newStatus);
    QCOMPARE(result.displayed->Exception, newException);
    QVERIFY(result.displayed->Comments.startsWith(u"NOTE.  "_s)
        || result.displayed->Comments.startsWith(u"[NOTE.  "_s));
    QCOMPARE(m_sounds.played().last(), CheckInSound);

    SqlQuery closed;
    closed.SetConnection(m_jail.get());
    closed.SetSQL(
        u"SELECT Status, Active, Exception, Comments FROM Movelog WHERE UNIQUEKEY = :Key"_s);
    closed.ParamByName(u"Key"_s).SetValue(before.UNIQUEKEY);
    closed.Open();
    // The replaced row is closed with Status 3 and is no longer active. Its comments keep the
    // initial note, followed by CRLF and the note of the forced move.
    QCOMPARE(closed.Fields(0).AsInteger(), 3);
    QCOMPARE(closed.Fields(1).AsBoolean(), false);
    QCOMPARE(closed.Fields(2).AsInteger(), closedException);
    QVERIFY(closed.Fields(3).AsString().startsWith(u"NOTE.  Initial check in.\r\nNOTE.  "_s));
    QCOMPARE(countRecords(u"B1"_s).active, 1);
}

void tst_MovelogTableStore::bookingNumbersAreBoundValues_data()
{
    QTest::addColumn<QString>("bookNo");
    // None of these values may match B1: each must be passed as a bound value and compared
    // exactly, so quotes and SQL text stay plain data.
    QTest::newRow("quote") << u"B1'"_s;
    QTest::newRow("SQL text") << u"B1' OR '1'='1"_s;
    QTest::newRow("statement") << u"B1'; DELETE FROM Movelog; --"_s;
    QTest::newRow("lower case") << u"b1"_s;
    QTest::newRow("leading blank") << u" B1"_s;
    QTest::newRow("16 characters") << u"B1XXXXXXXXXXXXXX"_s;
    QTest::newRow("lone surrogate") << u"B1"_s + QChar(0xD800);
}

void tst_MovelogTableStore::bookingNumbersAreBoundValues()
{
    QFETCH(QString, bookNo);
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    // Drops the sound of the setup check in, so only the sound of the scan under test is compared.
    m_sounds = RecordingSoundPlayer();

    const SubmissionResult result = m_engine->Submit({ bookNo, checkIn(u"INTAKE"_s) });
    QVERIFY(!result.booking);
    QVERIFY(!result.displayed);
    QCOMPARE(m_sounds.played(), QStringList { NotFound });
    // B1 still has exactly one row, so the DELETE text in the "statement" row never ran.
    QCOMPARE(countRecords(u"B1"_s).all, 1);

    // A booking number that holds a quote is found by exact match.
    const SubmissionResult quoted = m_engine->Submit({ u"O'BRIEN"_s, checkIn(u"INTAKE"_s) });
    QVERIFY(quoted.booking);
    QCOMPARE(quoted.displayed->BookNo, u"O'BRIEN"_s);
}

void tst_MovelogTableStore::reloadReadsOnlyTheBookingAtHand()
{
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    m_engine->Submit({ u"B2"_s, checkIn(u"INTAKE"_s) });
    // The store holds only the last booking scanned, B2.
    QCOMPARE(m_store->table().RecordCount(), 1);
    QCOMPARE(m_store->CurrentRecord()->BookNo, u"B2"_s);

    // The next booking's rows are read before it is decided on.
    m_prompts.answer({ true });
    // B1's rows are not in the store, so this forced move only works if they are read before the
    // engine decides.
    const SubmissionResult result = m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });
    QCOMPARE(result.displayed->Location, u"MEDICAL"_s);
    QCOMPARE(countRecords(u"B1"_s).active, 1);
    QCOMPARE(countRecords(u"B2"_s).active, 1);
}

void tst_MovelogTableStore::lockHeldByAnotherProcessRefusesTheClose()
{
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    const MovelogRecord held = activeRecord(u"B1"_s);
    m_sounds = RecordingSoundPlayer();

    QProcess holder;
    // The helper is given the connection string, table and key; it prints "locked" once it holds
    // that record's lock and keeps it until killed.
    holder.setProgram(QStringLiteral(LOCK_HOLDER));
    holder.setArguments({ m_jailString, u"Movelog"_s, held.UNIQUEKEY });
    holder.start();
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    m_prompts.answer({ true });
    m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });
    holder.kill();
    holder.waitForFinished(20000);

    const QList<Prompt> shown = m_prompts.shown();
    // Only the third prompt is checked: the error raised when the close cannot take the lock. It
    // names the program holding the lock.
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[2].kind, PromptKind::Error);
    QVERIFY(shown[2].text.startsWith(u"System can not edit location record in table Movelog."_s));
    QVERIFY(shown[2].text.contains(u"The requested lock could not be granted.\r\n\r\n"
                                   u"The record is already being edited."_s));
    QVERIFY(shown[2].text.contains(u"     Program Name: lock_holder\r\n"_s));
    // No check in sound was played, and the row is as it was before, so the refused close wrote
    // nothing.
    QVERIFY(!m_sounds.played().contains(CheckInSound));
    const Counts counts = countRecords(u"B1"_s);
    QCOMPARE(counts.all, 1);
    QCOMPARE(counts.active, 1);
    QCOMPARE(activeRecord(u"B1"_s), held);
}

void tst_MovelogTableStore::killedBetweenCloseAndOpenLeavesOneActiveRecord()
{
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    const MovelogRecord before = activeRecord(u"B1"_s);
    // Closes the station's connection so the helper process works on the database alone.
    m_jail->Close();

    QProcess mover;
    mover.setProgram(QStringLiteral(MOVE_INTERRUPTER));
    mover.setArguments({ m_jailString, u"B1"_s });
    mover.start();
    QVERIFY(mover.waitForReadyRead(20000));
    // The helper prints "closed" after closing the active row and before opening the new one; it
    // is killed at that point.
    QCOMPARE(mover.readLine().trimmed(), QByteArray("closed"));
    mover.kill();
    QVERIFY(mover.waitForFinished(20000));

    // The uncommitted close is undone: B1 still has its one active row, unchanged.
    const Counts counts = countRecords(u"B1"_s);
    QCOMPARE(counts.all, 1);
    QCOMPARE(counts.active, 1);
    QCOMPARE(activeRecord(u"B1"_s), before);

    // The row is free again for the next station.
    m_prompts.answer({ true });
    m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });
    QCOMPARE(countRecords(u"B1"_s).active, 1);
    QCOMPARE(activeRecord(u"B1"_s).Location, u"MEDICAL"_s);
}

void tst_MovelogTableStore::failedOpenUndoesTheClose()
{
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    const MovelogRecord before = activeRecord(u"B1"_s);
    // Every insert into Movelog now fails, so the forced move can close the old row but cannot
    // open a new one.
    refuseInserts(u"Movelog"_s, u"no new rows today"_s);

    m_prompts.answer({ true });
    // The database error escapes Submit; afterwards the close must be undone, leaving the single
    // row as it was.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) }));
    QCOMPARE(countRecords(u"B1"_s).all, 1);
    QCOMPARE(activeRecord(u"B1"_s), before);
}

// This station decides on rows it loaded before another station moved the
// inmate: the write is refused and the other station's move stands.
void tst_MovelogTableStore::decisionOnRowsChangedByAnotherStationIsRefused_data()
{
    QTest::addColumn<bool>("startCheckedIn");
    QTest::addColumn<StationSelection>("otherMove");
    QTest::addColumn<StationSelection>("staleMove");
    QTest::addColumn<QList<bool>>("answers");
    // records is the total number of B1 rows expected afterwards; the other station's move decides
    // it, since the stale move writes nothing.
    QTest::addColumn<int>("records");

    QTest::newRow("check out of a record closed elsewhere")
        << true << checkIn(u"MEDICAL"_s) << checkOut(u"INTAKE"_s, u"COURT"_s) << QList<bool> {}
        << 2;
    QTest::newRow("forced check in after a forced move elsewhere")
        << true << checkIn(u"MEDICAL"_s) << checkIn(u"COURT"_s) << QList { true } << 2;
    QTest::newRow("forced check out after a check out elsewhere")
        << true << checkOut(u"INTAKE"_s, u"MEDICAL"_s) << checkOut(u"COURT"_s, u"GYM"_s)
        << QList { true } << 1;
    QTest::newRow("initial check in after one elsewhere")
        << false << checkIn(u"MEDICAL"_s) << checkIn(u"INTAKE"_s) << QList<bool> {} << 1;
}

void tst_MovelogTableStore::decisionOnRowsChangedByAnotherStationIsRefused()
{
    QFETCH(bool, startCheckedIn);
    QFETCH(StationSelection, otherMove);
    QFETCH(StationSelection, staleMove);
    QFETCH(QList<bool>, answers);
    QFETCH(int, records);

    if (startCheckedIn)
        m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    else
        m_engine->Submit({ u"B1"_s, {} }); // loads the booking's (no) rows
    OtherStation other(m_jailString);
    other.prompts.answer({ true });
    other.engine.Submit({ u"B1"_s, otherMove });
    const MovelogRecord afterOther = activeRecord(u"B1"_s);
    m_sounds = RecordingSoundPlayer();

    m_prompts.answer(answers);
    // The answers cover any prompt the stale move raises before it is refused.
    const SubmissionResult result = m_engine->Submit({ u"B1"_s, staleMove });

    QVERIFY(!m_prompts.shown().isEmpty());
    QCOMPARE(m_prompts.shown().last().kind, PromptKind::Error);
    QVERIFY2(m_prompts.shown().last().text.endsWith(u"booking B1 "_s + ChangedElsewhere),
        qPrintable(m_prompts.shown().last().text));
    QVERIFY(!m_sounds.played().contains(CheckInSound));
    QVERIFY(!m_sounds.played().contains(CheckOutSound));
    QCOMPARE(countRecords(u"B1"_s).all, records);
    QCOMPARE(countRecords(u"B1"_s).active, 1);
    QCOMPARE(activeRecord(u"B1"_s), afterOther);
    // After the refusal the station shows the record the other station left active.
    QCOMPARE(result.displayed, std::optional<MovelogRecord>(afterOther));
}

// Between the close and the commit of a move the closed row is still
// locked: a second station is refused at once instead of overwriting it.
void tst_MovelogTableStore::closedRowStaysLockedUntilTheMoveCommits()
{
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    // A 3000 lock timeout keeps this station from waiting on the lock indefinitely.
    OtherStation other(m_jailString, 3000);
    // Loads B1's active row into the second station before the helper closes it.
    other.engine.Submit({ u"B1"_s, {} });

    QProcess mover;
    mover.setProgram(QStringLiteral(MOVE_INTERRUPTER));
    mover.setArguments({ m_jailString, u"B1"_s });
    mover.start();
    QVERIFY(mover.waitForReadyRead(20000));
    QCOMPARE(mover.readLine().trimmed(), QByteArray("closed"));

    other.prompts.answer({ true });
    // The helper has closed the row but not committed, so this forced move must be refused with
    // the lock error naming move_interrupter.
    other.engine.Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });
    mover.kill();
    QVERIFY(mover.waitForFinished(20000));

    const QList<Prompt> shown = other.prompts.shown();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().kind, PromptKind::Error);
    QVERIFY2(shown.last().text.contains(u"The requested lock could not be granted.\r\n\r\n"
                                        u"The record is already being edited."_s),
        qPrintable(shown.last().text));
    QVERIFY2(shown.last().text.contains(u"Program Name: move_interrupter"_s),
        qPrintable(shown.last().text));
    QCOMPARE(countRecords(u"B1"_s).all, 1);
    QCOMPARE(countRecords(u"B1"_s).active, 1);
}

// The lock lives outside the transaction: on SQL Server a lock table made
// inside one would keep a second station waiting rather than refused.
void tst_MovelogTableStore::moveLocksBeforeItsTransactionAndUnlocksAfter()
{
    if (m_databases->postgreSql())
        QSKIP("looks inside the embedded site's files");
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    // Lock files of the embedded site are watched in its tempdb folder; the engine below uses this
    // connection so each of its statements is logged.
    LockAwareConnection jail(m_site->dataFolder() + u"/tempdb"_s);
    jail.SetConnectString(m_site->connectString(u"JAIL"_s));
    MovelogTableStore store(jail);
    JailBookQueryLookup bookings(jail);
    MovelogEngine engine(store, bookings, m_prompts, m_sounds, m_clock);
    // The booking is loaded first and the log cleared, so the log holds only the statements of the
    // move itself.
    engine.Submit({ u"B1"_s, {} });
    jail.log.clear();

    m_prompts.answer({ true });
    engine.Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });

    // The closed row is read once, under the lock, and its audit row made
    // from that and what is written; it follows the chain's last row and
    // takes the server's time. The new row's audit row chains on in the same
    // transaction. No row is read again, nor reloaded afterwards.
    const QStringList expected { u"free SELECT KIVID,"_s, u"locked BEGIN IMMEDIATE"_s,
        u"locked SELECT *"_s, u"locked UPDATE \"Movelog\""_s, u"locked SELECT SeqNo,"_s,
        u"locked SELECT strftime('%Y-%m-%d"_s, u"locked INSERT INTO"_s, u"locked INSERT INTO"_s,
        u"locked INSERT INTO"_s, u"locked COMMIT"_s };
    QCOMPARE(jail.log, expected);
    QCOMPARE(countRecords(u"B1"_s).active, 1);
}

// Trailing blanks do not count, as on SQL Server: whether typed or stored,
// one booking keeps one active record.
void tst_MovelogTableStore::trailingBlanksNeverOpenASecondRecord_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("typed");
    // Each booking number is scanned as a check in at INTAKE three times, with and without
    // trailing blanks; only the first scan may open a record.
    QTest::newRow("typed with a blank") << u"B1"_s << QStringList { u"B1 "_s, u"B1"_s, u"B1  "_s };
    QTest::newRow("stored with a blank")
        << u"TB1 "_s << QStringList { u"TB1 "_s, u"TB1 "_s, u"TB1"_s };
}

void tst_MovelogTableStore::trailingBlanksNeverOpenASecondRecord()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, typed);
    // The stored row with a trailing blank is added only for that case; B1 is already seeded.
    if (stored != u"B1"_s) {
        execJail(
            u"INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES ('M-T', ?, 'T', ?)"_s,
            { stored, NewUniqueKey() });
    }
    for (const QString &bookNo : typed) {
        const SubmissionResult result = m_engine->Submit({ bookNo, checkIn(u"INTAKE"_s) });
        QVERIFY2(result.booking, qPrintable(bookNo));
        QVERIFY2(result.displayed, qPrintable(bookNo));
    }
    QCOMPARE(countRecords(stored).all, 1);
    QCOMPARE(countRecords(stored).active, 1);
    // Exactly one check in sound means the later scans were seen as the same booking already
    // checked in at INTAKE.
    QCOMPARE(m_sounds.played().count(CheckInSound), 1);
}

// The audit rows of the station's writes are made from the row re-read
// under the lock and the values written, not read back: what they say must
// still be what a read finds, at every step, whatever the values look like.
void tst_MovelogTableStore::auditRowsHoldWhatIsStored_data()
{
    QTest::addColumn<QString>("bookNo");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("note");

    // The rows vary the time's precision, trailing blanks in the booking number, and a note that
    // holds quotes and trailing blanks.
    QTest::newRow("whole seconds") << u"B1"_s << QTime(9, 30, 15) << u"Seen by nurse."_s;
    QTest::newRow("milliseconds") << u"B1"_s << QTime(23, 59, 59, 999) << u"Seen by nurse."_s;
    QTest::newRow("midnight") << u"B2"_s << QTime(0, 0) << u"Seen by nurse."_s;
    QTest::newRow("typed with a trailing blank") << u"B2 "_s << QTime(14, 5, 0, 120) << u"x"_s;
    QTest::newRow("note with trailing blanks and a quote")
        << u"O'BRIEN"_s << QTime(7, 0, 0, 1) << u"Line one  \r\nLine 'two'   "_s;
}

void tst_MovelogTableStore::auditRowsHoldWhatIsStored()
{
    QFETCH(QString, bookNo);
    QFETCH(QTime, time);
    QFETCH(QString, note);
    m_clock.set(QDateTime(QDate(2026, 12, 13), time));

    // Each step must display a record and leave the audit trail whole. The clock then moves 61
    // seconds, so each write gets a different time.
    const auto step = [&](const char *what, const StationSelection &selection) {
        const SubmissionResult result = m_engine->Submit({ bookNo, selection });
        QVERIFY2(result.displayed, what);
        const QStringList findings = auditFindings();
        QVERIFY2(
            findings.isEmpty(), qPrintable(QLatin1String(what) + u": "_s + findings.join(u'\n')));
        m_clock.advanceSeconds(61);
    };
    step("initial check in", checkIn(u"INTAKE"_s));
    // A failed QVERIFY2 returns only from the lambda, so the test checks the failure itself and
    // stops.
    if (QTest::currentTestFailed())
        return;
    step("check out in place", checkOut(u"INTAKE"_s, u"CELL A"_s));
    if (QTest::currentTestFailed())
        return;

    // A note written through the store directly, without the engine: the held record is edited and
    // saved, and its audit row is checked the same way.
    m_store->Hold(*m_store->CurrentRecord());
    m_store->SaveHeld([&](MovelogRecord &r) { r.Comments = note; });
    const QStringList findings = auditFindings();
    QVERIFY2(findings.isEmpty(), qPrintable(u"note: "_s + findings.join(u'\n')));

    m_prompts.answer({ true });
    step("forced check in", checkIn(u"MEDICAL"_s));
    if (QTest::currentTestFailed())
        return;
    step("check in where expected", checkOut(u"MEDICAL"_s, u"COURT"_s));
    if (QTest::currentTestFailed())
        return;
    step("arrival", checkIn(u"COURT"_s));
}

void tst_MovelogTableStore::refusedAuditRowUndoesTheMove_data()
{
    QTest::addColumn<QString>("refusedAction");
    // Refusing the close's audit row ends with an error prompt; refusing the new record's audit
    // row throws out of Submit.
    QTest::addColumn<bool>("escapes"); // a failed close is shown, a failed open escapes
    QTest::newRow("the close's audit row") << u"UPDATE"_s << false;
    QTest::newRow("the new record's audit row") << u"INSERT"_s << true;
}

void tst_MovelogTableStore::refusedAuditRowUndoesTheMove()
{
    QFETCH(QString, refusedAction);
    QFETCH(bool, escapes);
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    const MovelogRecord before = activeRecord(u"B1"_s);
    // Only audit rows with the given action are refused, so the move fails at the close or at the
    // open.
    refuseInserts(u"AuditLog"_s, u"audit refused"_s, refusedAction);

    m_prompts.answer({ true });
    if (escapes) {
        QVERIFY_THROWS_EXCEPTION(
            EDatabaseError, m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) }));
    } else {
        m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });
        QCOMPARE(m_prompts.shown().last().kind, PromptKind::Error);
        QVERIFY(m_prompts.shown().last().text.contains(u"audit refused"_s));
    }
    QCOMPARE(countRecords(u"B1"_s).all, 1);
    QCOMPARE(activeRecord(u"B1"_s), before);
    // On the embedded site, audit verify must find nothing: the move's writes and audit rows were
    // undone together.
    if (!m_databases->postgreSql()) {
        server::EmbeddedConnection jail(server::databaseFilePath(m_site->dataFolder(), u"JAIL"_s));
        QCOMPARE(audit::verify(audit::sessionOn(jail.db()), u"JAIL"_s), QStringList());
    }
}

void tst_MovelogTableStore::bareUpdateIsReportedByVerify()
{
    if (m_databases->postgreSql())
        QSKIP("looks inside the embedded site's files");
    m_engine->Submit({ u"B1"_s, checkIn(u"INTAKE"_s) });
    m_prompts.answer({ true });
    m_engine->Submit({ u"B1"_s, checkIn(u"MEDICAL"_s) });
    const QString key = activeRecord(u"B1"_s).UNIQUEKEY;
    const QString file = server::databaseFilePath(m_site->dataFolder(), u"JAIL"_s);
    {
        server::EmbeddedConnection jail(file);
        // Verify is clean before any write that skips the audit.
        QCOMPARE(audit::verify(audit::sessionOn(jail.db()), u"JAIL"_s), QStringList());
    }
    {
        // A plain SQLite connection that bypasses the station and its audit rows; the block ends
        // before removeDatabase so no handle on the connection is still alive.
        QSqlDatabase bare = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bare"_s);
        bare.setDatabaseName(file);
        QVERIFY(bare.open());
        QVERIFY(QSqlQuery(bare).exec(u"UPDATE Movelog SET Location = 'ROOF' WHERE Active = 1"_s));
    }
    QSqlDatabase::removeDatabase(u"bare"_s);
    server::EmbeddedConnection jail(file);
    const QStringList found = audit::verify(audit::sessionOn(jail.db()), u"JAIL"_s);
    // Exactly one finding, naming the row's key and booking and comparing the stored ROOF with the
    // last audited MEDICAL.
    QCOMPARE(found.size(), 1);
    QVERIFY2(found.first().startsWith(u"Movelog row %1 (BookNo B1): Location is \"ROOF\" but was "
                                      u"last audited as \"MEDICAL\""_s.arg(key)),
        qPrintable(found.first()));
}

// Runs with a core application object and no GUI.
QTEST_GUILESS_MAIN(tst_MovelogTableStore)
#include "tst_MovelogTableStore.moc"
