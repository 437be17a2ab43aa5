/*
 * Tests record locking in TQxMSTable, and the lock files behind it, on an embedded JAIL database.
 * init seeds two tables and opens one shared connection. Items has a UniqueKey column, a
 * five-character Name limit and a trigger that protects rows named keep; Plain has no UniqueKey.
 * openItems gives tables on that connection ordered by UniqueKey, so each opens on KEY-A, and two
 * such tables act as two editors of one row. Edit takes the row's lock and Cancel, Close, Delete
 * and Post release it, though a row posted inside a transaction stays locked until the transaction
 * ends. A refused Edit raises EQxDBLockError carrying the holder's details, and lockFileCount
 * shows how many locks are live.
 */
#include "TemporaryEmbeddedSite.h"

#include "db/QxMSAccess.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QDir>
#include <QProcess>
#include <QTest>

class tst_QxMSAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void lockTableNameQuotesDataPart_data();
    void lockTableNameQuotesDataPart();
    void secondEditorInSameProcessIsRefusedWithHolderDetails();
    void postOfEditDropsTheLock();
    void postOfInsertTakesNoLock();
    void failedPostKeepsLockUntilCancel();
    void failedPostKeepsLockUntilClose();
    void deleteDropsItsLockEvenWhenItFails();
    void deleteOfRowEditedElsewhereIsRefused();
    void tableWithoutUniqueKeyEditsWithoutLock();
    void isLockedLeavesBrowseState();
    void locksOffTurnsTheMechanismOff();
    void editedRowIsReadAfreshBeforeEdit();
    void legacyQueryPropertiesFailOnLoad_data();
    void legacyQueryPropertiesFailOnLoad();
    void lockHeldByAnotherProcessAndFreedWhenItIsKilled();
    void namesDifferingInLetterCaseShareTheLock_data();
    void namesDifferingInLetterCaseShareTheLock();
    void rowWrittenInTransactionStaysLockedUntilItEnds_data();
    void rowWrittenInTransactionStaysLockedUntilItEnds();

private:
    std::unique_ptr<TQxMSTable> openItems(const QString &name = QStringLiteral("tblItems"));
    int lockFileCount() const;

    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    std::unique_ptr<SqlConnection> m_connection;
};

void tst_QxMSAccess::init()
{
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    for (const QString &sql : {
             // A Name over five characters fails the CHECK, which the tests use to make Post fail.
             // KEY-C, named keep, cannot be deleted, which makes Delete fail.
             QStringLiteral("CREATE TABLE Items (UniqueKey TEXT PRIMARY KEY, Name TEXT CHECK "
                            "(length(Name) <= 5))"),
             QStringLiteral("INSERT INTO Items VALUES ('KEY-A', 'alpha'), ('KEY-B', 'beta'), "
                            "('KEY-C', 'keep')"),
             QStringLiteral("CREATE TRIGGER KeepRows BEFORE DELETE ON Items WHEN old.Name = 'keep' "
                            "BEGIN SELECT RAISE(ABORT, 'rows named keep stay'); END"),
             QStringLiteral("CREATE TABLE Plain (Id INTEGER PRIMARY KEY, Name TEXT)"),
             QStringLiteral("INSERT INTO Plain VALUES (1, 'one')"),
         })
        m_site->exec(QStringLiteral("JAIL"), sql);
    m_connection = std::make_unique<SqlConnection>();
    m_connection->SetConnectString(m_site->connectString(QStringLiteral("JAIL")));
    m_connection->Open();
}

void tst_QxMSAccess::cleanup()
{
    m_connection.reset();
    m_site.reset();
}

std::unique_ptr<TQxMSTable> tst_QxMSAccess::openItems(const QString &name)
{
    auto table = std::make_unique<TQxMSTable>();
    table->setObjectName(name);
    table->SetConnection(m_connection.get());
    table->SetTableName(QStringLiteral("Items"));
    table->SetOrderFields(QStringLiteral("UniqueKey"));
    table->Open();
    return table;
}

int tst_QxMSAccess::lockFileCount() const
{
    // Each live lock is one file in the site's tempdb folder.
    return int(
        QDir(m_site->dataFolder() + QStringLiteral("/tempdb")).entryList(QDir::Files).size());
}

void tst_QxMSAccess::lockTableNameQuotesDataPart_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Expected form: [tempdb].[dbo].[##LOCK-<database>.<table>.<key>], upper-cased. A closing
    // bracket in the key is doubled, so all of the key's text stays inside the one bracketed
    // identifier.
    QTest::newRow("plain") << QStringLiteral("0Vx3abc")
                           << QStringLiteral("[tempdb].[dbo].[##LOCK-JAIL.MOVELOG.0VX3ABC]");
    QTest::newRow("closing bracket doubled")
        << QStringLiteral("a]; DROP TABLE x; --")
        << QStringLiteral("[tempdb].[dbo].[##LOCK-JAIL.MOVELOG.A]]; DROP TABLE X; --]");
    QTest::newRow("letter case does not count")
        << QStringLiteral("kEy") << QStringLiteral("[tempdb].[dbo].[##LOCK-JAIL.MOVELOG.KEY]");
}

void tst_QxMSAccess::lockTableNameQuotesDataPart()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(RecordLock::lockTableNameFor(QStringLiteral("JAIL"), QStringLiteral("Movelog"), key),
        expected);
}

void tst_QxMSAccess::secondEditorInSameProcessIsRefusedWithHolderDetails()
{
    const auto first = openItems();
    const auto second = openItems();
    // first locks KEY-A, and second sits on the same row.
    first->Edit();
    QCOMPARE(first->LockTableName(), QStringLiteral("[tempdb].[dbo].[##LOCK-JAIL.ITEMS.KEY-A]"));

    try {
        second->Edit();
        QFAIL("the second edit was granted");
    } catch (const EQxDBLockError &error) {
        // The message starts with the refusal text and the holder's user name. The other details
        // follow, and the table name comes last.
        QVERIFY2(error.message().startsWith(
                     QStringLiteral("The requested lock could not be granted.\r\n\r\n"
                                    "The record is already being edited.\r\n     User Name: ")
                     + SystemInfo::userName() + QStringLiteral("\r\n")),
            qPrintable(error.message()));
        QVERIFY(error.message().endsWith(QStringLiteral("\r\n     Table Name: Items")));
        QCOMPARE(error.DatabaseName(), QStringLiteral("JAIL"));
        QCOMPARE(error.UniqueKey(), QStringLiteral("KEY-A"));
        QCOMPARE(error.ComputerName(), SystemInfo::computerName());
        QCOMPARE(error.ProgramName(), SystemInfo::programFileName());
        QVERIFY(error.TimeLocked().isValid());
    }
    // A refused Edit leaves the dataset browsing with no lock name.
    QCOMPARE(second->State(), DataSetState::Browse);
    QVERIFY(second->LockTableName().isEmpty());

    // Another row is free.
    second->Next();
    // KEY-B is granted, and Cancel frees it again.
    second->Edit();
    second->Cancel();
}

void tst_QxMSAccess::postOfEditDropsTheLock()
{
    const auto first = openItems();
    const auto second = openItems();
    first->Edit();
    // ALPHA is five characters, so the CHECK passes.
    first->FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("ALPHA"));
    first->Post();
    QVERIFY(first->LockTableName().isEmpty());
    // Post removed the lock file.
    QCOMPARE(lockFileCount(), 0);
    second->Edit();
    // Edit rereads the row, so second sees the value first posted.
    QCOMPARE(second->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("ALPHA"));
    second->Cancel();
}

void tst_QxMSAccess::postOfInsertTakesNoLock()
{
    const auto table = openItems();
    const auto other = openItems();
    other->Edit(); // a lock of another dataset must survive the insert
    table->Append();
    table->FieldByName(QStringLiteral("UniqueKey")).SetValue(QStringLiteral("KEY-N"));
    table->FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("new"));
    QVERIFY(table->LockTableName().isEmpty());
    table->Post();
    QVERIFY(table->LockTableName().isEmpty());
    // The one remaining file is other's lock on KEY-A.
    QCOMPARE(lockFileCount(), 1);
    QVERIFY(!other->LockTableName().isEmpty());
    other->Cancel();
}

void tst_QxMSAccess::failedPostKeepsLockUntilCancel()
{
    const auto first = openItems();
    const auto second = openItems();
    first->Edit();
    // Twelve characters break the CHECK. Post throws, while the dataset stays in Edit and keeps
    // its lock.
    first->FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("far too long"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, first->Post());
    QCOMPARE(first->State(), DataSetState::Edit);
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, second->Edit());
    first->Cancel();
    QVERIFY(first->LockTableName().isEmpty());
    second->Edit();
    // Cancel discarded the failed value, so the stored row still reads alpha.
    QCOMPARE(second->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("alpha"));
}

void tst_QxMSAccess::failedPostKeepsLockUntilClose()
{
    auto first = openItems();
    const auto second = openItems();
    first->Edit();
    first->FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("far too long"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, first->Post());
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, second->Edit());
    // Closing with a failed edit pending also removes the lock file.
    first->Close();
    QCOMPARE(lockFileCount(), 0);
    second->Edit();
}

void tst_QxMSAccess::deleteDropsItsLockEvenWhenItFails()
{
    const auto table = openItems();
    const auto other = openItems();
    QVERIFY(table->Locate(QStringLiteral("UniqueKey"), QStringLiteral("KEY-C")));
    // The trigger makes Delete throw, yet the lock Delete took must already be gone.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, table->Delete());
    QVERIFY(table->LockTableName().isEmpty());
    QCOMPARE(lockFileCount(), 0);
    QVERIFY(other->Locate(QStringLiteral("UniqueKey"), QStringLiteral("KEY-C")));
    other->Edit();
    other->Cancel();

    QVERIFY(table->Locate(QStringLiteral("UniqueKey"), QStringLiteral("KEY-B")));
    // KEY-B deletes normally and likewise leaves no lock file.
    table->Delete();
    QCOMPARE(lockFileCount(), 0);
}

void tst_QxMSAccess::deleteOfRowEditedElsewhereIsRefused()
{
    const auto editor = openItems();
    const auto deleter = openItems();
    editor->Edit();
    // Delete needs the row's lock too. While editor holds KEY-A it is refused, and no row is
    // removed.
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, deleter->Delete());
    QCOMPARE(deleter->RecordCount(), 3);
}

void tst_QxMSAccess::tableWithoutUniqueKeyEditsWithoutLock()
{
    TQxMSTable first;
    TQxMSTable second;
    for (TQxMSTable *table : { &first, &second }) {
        table->SetConnection(m_connection.get());
        table->SetTableName(QStringLiteral("Plain"));
        table->SetKeyFields(QStringLiteral("Id"));
        table->Open();
    }
    // Plain has no UniqueKey column, so both tables edit row 1 at once and no lock file appears.
    // second's Post succeeds while first is still editing.
    first.Edit();
    second.Edit();
    QVERIFY(first.LockTableName().isEmpty());
    QCOMPARE(lockFileCount(), 0);
    second.FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("uno"));
    second.Post();
    first.Cancel();
}

void tst_QxMSAccess::isLockedLeavesBrowseState()
{
    const auto holder = openItems();
    const auto probe = openItems();
    holder->Edit();
    // IsLocked is true for the holder itself.
    QVERIFY(holder->IsLocked());
    // For the probe, IsLocked reports the other table's lock without entering Edit.
    QVERIFY(probe->IsLocked());
    QCOMPARE(probe->State(), DataSetState::Browse);

    probe->Next();
    // KEY-B is free, and probing it leaves nothing behind, so only the holder's file remains.
    QVERIFY(!probe->IsLocked());
    QCOMPARE(probe->State(), DataSetState::Browse);
    QVERIFY(probe->LockTableName().isEmpty());
    QCOMPARE(lockFileCount(), 1);

    TQxMSTable closed;
    // A table that was never opened reports not locked rather than failing.
    QVERIFY(!closed.IsLocked());
}

void tst_QxMSAccess::locksOffTurnsTheMechanismOff()
{
    const auto first = openItems();
    const auto second = openItems();
    // With checks off, the table neither makes nor checks locks, so it edits KEY-A while first
    // holds it.
    second->SetRecordLocksCheck(false);
    QVERIFY(!second->RecordLocksMake());
    first->Edit();
    second->Edit();
    QVERIFY(second->LockTableName().isEmpty());
    QVERIFY(!second->IsLocked());
    second->Cancel();
}

void tst_QxMSAccess::editedRowIsReadAfreshBeforeEdit()
{
    const auto table = openItems();
    m_connection->ExecSQL(
        QStringLiteral("UPDATE Items SET Name = 'fresh' WHERE UniqueKey = 'KEY-A'"));
    // The open table's buffer still shows the old value.
    QCOMPARE(table->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("alpha"));
    // Edit rereads the current row first, replacing the stale buffer.
    table->Edit();
    QCOMPARE(table->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("fresh"));
    table->Cancel();
}

void tst_QxMSAccess::legacyQueryPropertiesFailOnLoad_data()
{
    QTest::addColumn<QString>("property");
    QTest::newRow("IndexName") << QStringLiteral("IndexName");
    QTest::newRow("IndexDefs") << QStringLiteral("IndexDefs");
    QTest::newRow("TableName") << QStringLiteral("TableName");
    QTest::newRow("AutoLoadIndexDefs") << QStringLiteral("AutoLoadIndexDefs");
}

void tst_QxMSAccess::legacyQueryPropertiesFailOnLoad()
{
    QFETCH(QString, property);
    TQxMSQuery query;
    query.setObjectName(QStringLiteral("qryUsers"));
    // With no legacy property set, Loaded passes. Once one is set, the same call throws and names
    // the query.
    query.Loaded();
    if (property == QLatin1String("IndexName"))
        query.IndexName = QStringLiteral("ByName");
    else if (property == QLatin1String("IndexDefs"))
        query.IndexDefs = { QStringLiteral("Name") };
    else if (property == QLatin1String("TableName"))
        query.TableName = QStringLiteral("Users");
    else
        query.AutoLoadIndexDefs = false;
    try {
        query.Loaded();
        QFAIL("loaded with a legacy property");
    } catch (const Exception &error) {
        QCOMPARE(error.message(),
            QStringLiteral("TQxMSQuery 'qryUsers' must be converted to TQxMSSearchQuery"));
    }
}

void tst_QxMSAccess::lockHeldByAnotherProcessAndFreedWhenItIsKilled()
{
    QProcess holder;
    holder.setProgram(QStringLiteral(LOCK_HOLDER));
    holder.setArguments({ m_site->connectString(QStringLiteral("JAIL")), QStringLiteral("Items"),
        QStringLiteral("KEY-B") });
    // lock_holder opens the same site, edits KEY-B and prints "locked" once it holds the lock.
    // Reading that line orders the test after the lock is taken.
    holder.start();
    QVERIFY(holder.waitForReadyRead(20000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

    const auto table = openItems();
    QVERIFY(table->Locate(QStringLiteral("UniqueKey"), QStringLiteral("KEY-B")));
    try {
        table->Edit();
        QFAIL("edit granted while another process holds the row");
    } catch (const EQxDBLockError &error) {
        // The holder details come from the other process, so the program name is lock_holder.
        QCOMPARE(error.ProgramName(), QStringLiteral("lock_holder"));
        QVERIFY(error.message().contains(QStringLiteral("     Program Name: lock_holder\r\n")));
    }

    holder.kill(); // SIGKILL: no clean-up of its own
    QVERIFY(holder.waitForFinished(20000));
    // Once the holder is killed and reaped, the lock is free even though the holder did no
    // clean-up.
    table->Edit();
    table->Cancel();
}

// Server names are case-blind: JAIL and jail, Items and items are one row.
void tst_QxMSAccess::namesDifferingInLetterCaseShareTheLock_data()
{
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("table");
    QTest::newRow("database") << QStringLiteral("jail") << QStringLiteral("Items");
    QTest::newRow("table") << QStringLiteral("JAIL") << QStringLiteral("items");
    QTest::newRow("both") << QStringLiteral("Jail") << QStringLiteral("ITEMS");
}

void tst_QxMSAccess::namesDifferingInLetterCaseShareTheLock()
{
    QFETCH(QString, catalog);
    QFETCH(QString, table);
    const auto first = openItems();
    // first locks KEY-A through a connection named JAIL on table Items.
    first->Edit();

    SqlConnection other;
    other.SetConnectString(m_site->connectString(catalog));
    TQxMSTable second;
    second.SetConnection(&other);
    second.SetTableName(table);
    second.SetOrderFields(QStringLiteral("UniqueKey"));
    second.Open();
    // The connection keeps the catalog casing as given, yet the Edit below must still clash, so
    // lock names ignore letter case.
    QCOMPARE(other.Database(), catalog);
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, second.Edit());
    first->Cancel();
    // Once first cancels, the differently cased table gets the lock.
    second.Edit();
    second.Cancel();
}

// Between the write and the commit another editor would see the old row and
// could overwrite the write.
void tst_QxMSAccess::rowWrittenInTransactionStaysLockedUntilItEnds_data()
{
    QTest::addColumn<bool>("commit");
    QTest::addColumn<QString>("nameAfter");
    QTest::newRow("commit") << true << QStringLiteral("ALPHA");
    QTest::newRow("rollback") << false << QStringLiteral("alpha");
}

void tst_QxMSAccess::rowWrittenInTransactionStaysLockedUntilItEnds()
{
    QFETCH(bool, commit);
    QFETCH(QString, nameAfter);
    const auto first = openItems();
    SqlConnection other;
    other.SetConnectString(m_site->connectString(QStringLiteral("JAIL")));
    TQxMSTable second;
    // second uses its own connection, so it is outside first's transaction.
    second.SetConnection(&other);
    second.SetTableName(QStringLiteral("Items"));
    second.SetOrderFields(QStringLiteral("UniqueKey"));
    second.Open();

    m_connection->StartTransaction();
    first->Edit();
    first->FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("ALPHA"));
    // Post inside the transaction clears first's lock name, but the row stays locked until the
    // transaction ends.
    first->Post();
    QVERIFY(first->LockTableName().isEmpty());
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, second.Edit());
    // Edited again and abandoned: the earlier write still holds the row.
    first->Edit();
    first->Cancel();
    QVERIFY_THROWS_EXCEPTION(EQxDBLockError, second.Edit());
    // The one file is for the row written in the transaction; the abandoned second edit added
    // none.
    QCOMPARE(lockFileCount(), 1);

    // Ending the transaction either way releases the row's lock.
    commit ? m_connection->Commit() : m_connection->Rollback();
    QCOMPARE(lockFileCount(), 0);
    second.Edit();
    // second rereads the row on Edit: ALPHA after commit, alpha after rollback.
    QCOMPARE(second.FieldByName(QStringLiteral("Name")).AsString(), nameAfter);
    second.Cancel();
}

QTEST_GUILESS_MAIN(tst_QxMSAccess)
#include "tst_QxMSAccess.moc"
