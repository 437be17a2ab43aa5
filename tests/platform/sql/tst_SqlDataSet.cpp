/*
 * A Qt Test suite for the SqlTable and SqlQuery dataset layer, run against a Movelog table that
 * init creates and fills with three rows (K1, K2, K3) before every test, on SQLite or PostgreSQL
 * as TestDatabases decides. Each test drives the dataset through navigation, locating, filtering,
 * editing, inserting, deleting and re-reading. It then checks the stored rows with its own
 * statements through countRows and nameOf, which go straight to the connection rather than through
 * the dataset. StepRecordingTable logs which internal step ran in which state, FailingConnection
 * injects a failed statement, and DataSetModel is checked for fetching rows in chunks.
 */
#include "FailingConnection.h"
#include "TestDatabases.h"

#include "platform/sql/DataSetModel.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sql/SqlTable.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A table that records the order of its internal steps and the state each
// one ran in, as the record-locking datasets will see them.
class StepRecordingTable : public SqlTable {
public:
    using SqlTable::SqlTable;
    // Close is called here because, once the base destructor runs, virtual calls no longer reach
    // these overrides; closing now still records the close step.
    ~StepRecordingTable() override { Close(); }
    // One entry per internal step in call order, written as step@state, e.g. "post@insert";
    // internalStepsRunBeforeStateChanges compares the whole list.
    QStringList steps;

protected:
    // Each override records before delegating, so the state logged is the one the dataset was in
    // when the step began, not the one the base step leaves behind.
    void InternalEdit() override
    {
        record(QStringLiteral("edit"));
        SqlTable::InternalEdit();
    }
    void InternalPost() override
    {
        record(QStringLiteral("post"));
        SqlTable::InternalPost();
    }
    void InternalCancel() override
    {
        record(QStringLiteral("cancel"));
        SqlTable::InternalCancel();
    }
    void InternalDelete() override
    {
        record(QStringLiteral("delete"));
        SqlTable::InternalDelete();
    }
    void InternalClose() override
    {
        record(QStringLiteral("close"));
        SqlTable::InternalClose();
    }

private:
    void record(const QString &step)
    {
        // Indexed by the numeric value of State(), so this order assumes DataSetState's values run
        // inactive, browse, edit, insert from zero.
        static const char *names[] = { "inactive", "browse", "edit", "insert" };
        steps << step + u'@' + QLatin1String(names[int(State())]);
    }
};

} // namespace

// QTest runs each private slot as a test, with init before it and cleanup after it; a slot ending
// in _data supplies the rows for the slot of the same name, which runs once per row.
class tst_SqlDataSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void readsTypedValuesByFieldName();
    void trailingBlanksTrimmedUnlessSwitchedOff();
    void navigates();
    void locatesWholeValues_data();
    void locatesWholeValues();
    void filtersRows();
    void editPostsUpdateOfChangedColumnsByKey();
    void insertAndAppendPostInserts();
    void cancelWritesNothing();
    void deleteRemovesRow();
    void vanishedRowFailsLoudly_data();
    void vanishedRowFailsLoudly();
    void refreshBeforeEditSeesOtherWriters();
    void readOnlyRefusesChanges_data();
    void readOnlyRefusesChanges();
    void postNeedsKey();
    void odditiesInNamesAreQuoted();
    void queryParamsAndOrderBy();
    void tableOrderFieldsAndServerSideWhere();
    void hooks();
    void calculatedField();
    void internalStepsRunBeforeStateChanges();
    void failedPostKeepsEditState();
    void modelFetchesInChunks();

private:
    // One text per dialect, for the test's own statements.
    QString pick(const QString &sqlite, const QString &postgreSql) const
    {
        // Chooses the test's own SQL text by dialect; the dataset under test builds its statements
        // itself.
        return m_databases->postgreSql() ? postgreSql : sqlite;
    }
    // The where text is appended to the statement as it stands, and values bind to its
    // placeholders.
    int countRows(const QString &where, const QVariantList &values = {});
    QString nameOf(const QString &key);

    // Declared in creation order, so default destruction would tear them down in reverse, as
    // cleanup also does explicitly.
    std::unique_ptr<TestDatabases> m_databases;
    std::unique_ptr<SqlConnection> m_db;
    std::unique_ptr<SqlTable> m_table;
};

void tst_SqlDataSet::init()
{
    m_databases = std::make_unique<TestDatabases>();
    if (!m_databases->skipReason().isEmpty())
        QSKIP(qPrintable(m_databases->skipReason()));
    m_db = std::make_unique<SqlConnection>();
    // Lets the named database be created when it does not exist yet.
    m_db->SetCreateMissingDatabase(true);
    m_db->SetConnectString(m_databases->connectString(QStringLiteral("JAIL")));
    // The dialects differ only in types: PostgreSQL gets BIGINT for Status so the 64-bit value in
    // readsTypedValuesByFieldName fits, SMALLINT for Active, and TIMESTAMP(3) for the date.
    m_db->ExecSQL(pick(QStringLiteral("CREATE TABLE Movelog (UNIQUEKEY VARCHAR(22) PRIMARY KEY, "
                                      "BookNo VARCHAR(15), Status INTEGER, Active BOOLEAN, "
                                      "CheckInDate DATETIME, Location VARCHAR(30), Comments TEXT)"),
        QStringLiteral("CREATE TABLE Movelog (UNIQUEKEY VARCHAR(22) PRIMARY KEY, "
                       "BookNo VARCHAR(15), Status BIGINT, Active SMALLINT, "
                       "CheckInDate TIMESTAMP(3), Location VARCHAR(30), Comments TEXT)")));
    const QString insert = QStringLiteral("INSERT INTO Movelog VALUES (?, ?, ?, ?, ?, ?, ?)");
    // K1, K2 and K3 check in at midnight on this day and on the two days after it; the locate and
    // edit tests rely on these values.
    const QDateTime day(QDate(2026, 12, 1), QTime(0, 0));
    // K1 carries the trailing blanks the trimming tests look for, is the only inactive row and the
    // only one with a comment; K2 and K3 leave Comments null.
    m_db->ExecSQL(insert,
        { QStringLiteral("K1"), QStringLiteral("B1"), 3, false, day, QStringLiteral("INTAKE  "),
            QStringLiteral("first") });
    m_db->ExecSQL(insert,
        { QStringLiteral("K2"), QStringLiteral("B1"), 1, true, day.addDays(1),
            QStringLiteral("CELL A"), QVariant() });
    m_db->ExecSQL(insert,
        { QStringLiteral("K3"), QStringLiteral("B10"), 2, true, day.addDays(2),
            QStringLiteral("COURT"), QVariant() });
    m_table = std::make_unique<SqlTable>();
    m_table->setObjectName(QStringLiteral("tblMovelog"));
    m_table->SetConnection(m_db.get());
    m_table->SetTableName(QStringLiteral("Movelog"));
    // Ordering by key gives the row order K1, K2, K3 that the navigation and position checks
    // assume.
    m_table->SetOrderFields(QStringLiteral("UNIQUEKEY"));
}

void tst_SqlDataSet::cleanup()
{
    // The table goes first because it holds a raw pointer to the connection.
    m_table.reset();
    m_db.reset();
    m_databases.reset();
}

int tst_SqlDataSet::countRows(const QString &where, const QVariantList &values)
{
    SqlRows q
        = m_db->runStatement(QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE ") + where, values);
    // Returns -1 when the statement yields no row, which no real count can equal.
    return q.next() ? q.value(0).toInt() : -1;
}

QString tst_SqlDataSet::nameOf(const QString &key)
{
    SqlRows q = m_db->runStatement(
        QStringLiteral("SELECT Location FROM Movelog WHERE UNIQUEKEY = ?"), { key });
    return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

void tst_SqlDataSet::readsTypedValuesByFieldName()
{
    // 4294967297 is 2^32 + 1, so a value cut to 32 bits would read back as 1 instead.
    m_db->ExecSQL(QStringLiteral("UPDATE Movelog SET Status = 4294967297 WHERE UNIQUEKEY = 'K3'"));
    m_table->Open();
    QCOMPARE(m_table->State(), DataSetState::Browse);
    QCOMPARE(m_table->FieldCount(), 7);
    // Field names match without regard to letter case.
    QCOMPARE(m_table->FieldByName(QStringLiteral("bookno")).AsString(), QStringLiteral("B1"));
    const SqlField date = m_table->FieldByName(QStringLiteral("CHECKINDATE"));
    QCOMPARE(date.DataType(), QMetaType::QDateTime);
    QCOMPARE(date.Value(), QVariant(QDateTime(QDate(2026, 12, 1), QTime(0, 0))));
    // The stored boolean comes back as a bool QVariant on both dialects, not as the integer
    // PostgreSQL's SMALLINT column holds.
    QCOMPARE(m_table->FieldByName(QStringLiteral("Active")).Value(), QVariant(false));
    QCOMPARE(m_table->FieldByName(QStringLiteral("Status")).AsInteger(), 3);
    // K3 is the last row under the key order set in init.
    m_table->Last(); // integers are not cut to 32 bits
    QCOMPARE(m_table->FieldByName(QStringLiteral("Status")).Value().toLongLong(), 4294967297LL);
    // FindField reports a missing field by returning nothing, while FieldByName throws an error
    // naming the dataset's objectName.
    QVERIFY(!m_table->FindField(QStringLiteral("Nope")));
    try {
        m_table->FieldByName(QStringLiteral("Nope"));
        QFAIL("found");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("Field 'Nope' not found in tblMovelog"));
    }
}

void tst_SqlDataSet::trailingBlanksTrimmedUnlessSwitchedOff()
{
    m_table->Open();
    // Trimming is on by default, so K1's blanks are gone.
    QCOMPARE(m_table->FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("INTAKE"));
    // The table is closed before the switch and reopened after it, so the new setting is seen on a
    // fresh read.
    m_table->Close();
    m_table->SetTrimVarChar(false);
    m_table->Open();
    QCOMPARE(
        m_table->FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("INTAKE  "));
}

void tst_SqlDataSet::navigates()
{
    m_table->Open();
    // Right after Open the cursor is on the first row and Bof is already set.
    QVERIFY(m_table->Bof());
    QStringList keys;
    for (m_table->First(); !m_table->Eof(); m_table->Next())
        keys << m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString();
    QCOMPARE(
        keys, (QStringList { QStringLiteral("K1"), QStringLiteral("K2"), QStringLiteral("K3") }));
    // RecNo counts from zero; the failed Next past K3 sets Eof and leaves the cursor on row 2.
    QCOMPARE(m_table->RecNo(), 2); // Next past the end stays on the last row
    m_table->Prior();
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K2"));
    m_table->Prior();
    // From K2, the first Prior reaches K1; the second finds no earlier row, sets Bof and stays on
    // row 0.
    m_table->Prior();
    QVERIFY(m_table->Bof());
    QCOMPARE(m_table->RecNo(), 0);
    m_table->Last();
    QVERIFY(m_table->Eof());
    QCOMPARE(m_table->RecordCount(), 3);

    // The where condition is applied by reopening; matching no row gives an empty table in which
    // Eof and Bof are both set and fields read as null rather than throwing.
    m_table->SetWhereEquals({ { QStringLiteral("BookNo"), QStringLiteral("nobody") } });
    m_table->Close();
    m_table->Open();
    QVERIFY(m_table->IsEmpty());
    QVERIFY(m_table->Eof() && m_table->Bof());
    QVERIFY(m_table->FieldByName(QStringLiteral("BookNo")).IsNull());
}

void tst_SqlDataSet::locatesWholeValues_data()
{
    // Names are separated by ';' or ',' and match in any letter case; values are one QVariant for
    // one field or a QVariantList for several.
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QVariant>("values");
    QTest::addColumn<QString>("found"); // empty: no match

    QTest::newRow("one field") << QStringLiteral("BookNo") << QVariant(QStringLiteral("B10"))
                               << QStringLiteral("K3");
    QTest::newRow("two fields, booking and active")
        << QStringLiteral("BOOKNO;ACTIVE") << QVariant(QVariantList { QStringLiteral("B1"), true })
        << QStringLiteral("K2");
    QTest::newRow("inactive record")
        << QStringLiteral("BookNo,Active") << QVariant(QVariantList { QStringLiteral("B1"), false })
        << QStringLiteral("K1");
    QTest::newRow("no partial match")
        << QStringLiteral("BookNo") << QVariant(QStringLiteral("B")) << QString();
    QTest::newRow("letter case matters")
        << QStringLiteral("BookNo") << QVariant(QStringLiteral("b1")) << QString();
    // Text "2" finds K3's integer Status, so values are compared after conversion to the field's
    // type.
    QTest::newRow("integer given as text")
        << QStringLiteral("Status") << QVariant(QStringLiteral("2")) << QStringLiteral("K3");
    // Both K2 and K3 have null comments; the search starts from the last row yet finds K2, so it
    // scans from the first row.
    QTest::newRow("null matches null")
        << QStringLiteral("Comments") << QVariant() << QStringLiteral("K2");
    QTest::newRow("date") << QStringLiteral("CheckInDate")
                          << QVariant(QDateTime(QDate(2026, 12, 3), QTime(0, 0)))
                          << QStringLiteral("K3");
}

void tst_SqlDataSet::locatesWholeValues()
{
    QFETCH(QString, fields);
    QFETCH(QVariant, values);
    QFETCH(QString, found);
    m_table->Open();
    // Starting on K3 lets a miss be told apart: the cursor must stay where it was.
    m_table->Last();
    QCOMPARE(m_table->Locate(fields, values), !found.isEmpty());
    const QString current = m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString();
    QCOMPARE(current, found.isEmpty() ? QStringLiteral("K3") : found); // a miss keeps the row
}

void tst_SqlDataSet::filtersRows()
{
    m_table->Open();
    m_table->Last();
    // The filter takes effect on the open table at once: two rows stay (K2, K3), the current row
    // K3 is kept, and filtered-out rows cannot be located.
    m_table->SetFilter(
        [](const SqlRowView &row) { return row.Value(QStringLiteral("Active")).toBool(); });
    QCOMPARE(m_table->RecordCount(), 2);
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K3"));
    QVERIFY(!m_table->Locate(QStringLiteral("UNIQUEKEY"), QStringLiteral("K1")));
    // A null filter shows every row again.
    m_table->SetFilter(nullptr);
    QCOMPARE(m_table->RecordCount(), 3);
}

void tst_SqlDataSet::editPostsUpdateOfChangedColumnsByKey()
{
    m_table->Open();
    QVERIFY(m_table->Locate(QStringLiteral("UNIQUEKEY"), QStringLiteral("K2")));
    // Another writer changes a column this edit does not touch.
    m_db->ExecSQL(QStringLiteral("UPDATE Movelog SET Comments = 'theirs' WHERE UNIQUEKEY = 'K2'"));
    m_table->Edit();
    QCOMPARE(m_table->State(), DataSetState::Edit);
    m_table->FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("MEDICAL"));
    // A date assigned to the date-time field is stored as midnight of that day, which both the
    // count and the AsDateTime check below expect.
    m_table->FieldByName(QStringLiteral("CheckInDate")).SetValue(QDate(2026, 12, 24));
    QVERIFY(m_table->Modified());
    m_table->Post();
    QCOMPARE(m_table->State(), DataSetState::Browse);
    QCOMPARE(nameOf(QStringLiteral("K2")), QStringLiteral("MEDICAL"));
    QCOMPARE(countRows(QStringLiteral("Comments = 'theirs'")), 1);
    QCOMPARE(countRows(QStringLiteral("CheckInDate = '2026-12-24 00:00:00'")), 1);
    // K1 still has its raw trailing blanks, so the update touched K2 alone.
    QCOMPARE(nameOf(QStringLiteral("K1")), QStringLiteral("INTAKE  "));
    QCOMPARE(m_table->FieldByName(QStringLiteral("CheckInDate")).AsDateTime(),
        QDateTime(QDate(2026, 12, 24), QTime(0, 0)));
}

void tst_SqlDataSet::insertAndAppendPostInserts()
{
    // The hook runs as each new row starts, taking RecordCount at that moment: 3 for the Append
    // gives NEW3, then 4 for the Insert gives NEW4.
    m_table->SetAfterInsert([](SqlDataSet &ds) {
        ds.FieldByName(QStringLiteral("UNIQUEKEY"))
            .SetValue(QStringLiteral("NEW%1").arg(ds.RecordCount()));
    });
    m_table->Open();
    m_table->First();
    m_table->Append();
    QCOMPARE(m_table->State(), DataSetState::Insert);
    m_table->FieldByName(QStringLiteral("BookNo")).SetValue(QStringLiteral("B7"));
    m_table->FieldByName(QStringLiteral("Active")).SetValue(true);
    m_table->Post();
    // Append puts the new row after the last one, at position 3 with rows 0 to 2 before it.
    QCOMPARE(m_table->RecNo(), 3);
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("NEW3"));
    // Status was never assigned, so the insert leaves it null.
    QCOMPARE(countRows(QStringLiteral(
                 "UNIQUEKEY = 'NEW3' AND BookNo = 'B7' AND Active = 1 AND Status IS NULL")),
        1);

    m_table->First();
    m_table->Insert();
    m_table->FieldByName(QStringLiteral("BookNo")).SetValue(QStringLiteral("B8"));
    m_table->Post();
    // Insert puts the new row in front of the current one, here K1 at position 0.
    QCOMPARE(m_table->RecNo(), 0); // before the row that was current
    QCOMPARE(countRows(QStringLiteral("UNIQUEKEY = 'NEW4' AND BookNo = 'B8'")), 1);
    QCOMPARE(m_table->RecordCount(), 5);
}

void tst_SqlDataSet::cancelWritesNothing()
{
    m_table->Open();
    m_table->Edit();
    m_table->FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("X"));
    m_table->Cancel();
    // Cancelling an edit restores the buffered value, trimmed as it was read.
    QCOMPARE(m_table->FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("INTAKE"));
    m_table->Append();
    m_table->FieldByName(QStringLiteral("UNIQUEKEY")).SetValue(QStringLiteral("K9"));
    m_table->Cancel();
    // Neither the cancelled edit nor the cancelled append reached the database.
    QCOMPARE(countRows(QStringLiteral("1 = 1")), 3);
    QCOMPARE(nameOf(QStringLiteral("K1")), QStringLiteral("INTAKE  "));
    QCOMPARE(m_table->RecordCount(), 3);
    // After Cancel the table is in browse state, and the test expects this assignment to throw.
    QVERIFY_THROWS_EXCEPTION(
        EDatabaseError, m_table->FieldByName(QStringLiteral("Location")).SetValue(1));
}

void tst_SqlDataSet::deleteRemovesRow()
{
    m_table->Open();
    QVERIFY(m_table->Locate(QStringLiteral("UNIQUEKEY"), QStringLiteral("K2")));
    m_table->Delete();
    QCOMPARE(countRows(QStringLiteral("UNIQUEKEY = 'K2'")), 0);
    QCOMPARE(countRows(QStringLiteral("1 = 1")), 2);
    QCOMPARE(m_table->RecordCount(), 2);
    // After a delete the cursor moves to the following row.
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K3"));
}

void tst_SqlDataSet::vanishedRowFailsLoudly_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("expected");
    // Messages are compared by prefix, so text after the key and table name may vary.
    QTest::newRow("post of an edit")
        << QStringLiteral("post")
        << QStringLiteral("Update failed: the record (UniqueKey K2) was not found in Movelog");
    QTest::newRow("delete")
        << QStringLiteral("delete")
        << QStringLiteral("Delete failed: the record (UniqueKey K2) was not found in Movelog");
    QTest::newRow("re-read") << QStringLiteral(
        "refresh") << QStringLiteral("The record (UniqueKey K2) was not found in Movelog");
}

void tst_SqlDataSet::vanishedRowFailsLoudly()
{
    QFETCH(QString, operation);
    QFETCH(QString, expected);
    m_table->Open();
    QVERIFY(m_table->Locate(QStringLiteral("UNIQUEKEY"), QStringLiteral("K2")));
    if (operation == QStringLiteral("post")) {
        m_table->Edit();
        m_table->FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("X"));
    }
    // Another writer removes K2 after the table has read it.
    m_db->ExecSQL(QStringLiteral("DELETE FROM Movelog WHERE UNIQUEKEY = 'K2'"));
    try {
        if (operation == QStringLiteral("post"))
            m_table->Post();
        else if (operation == QStringLiteral("delete"))
            m_table->Delete();
        else
            m_table->RefreshRecord();
        QFAIL("no error");
    } catch (const EDatabaseError &e) {
        QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
    }
    // A failed Post stays in edit state with the change kept; a failed Delete or RefreshRecord
    // stays in browse.
    QCOMPARE(m_table->State(),
        operation == QStringLiteral("post") ? DataSetState::Edit : DataSetState::Browse);
}

void tst_SqlDataSet::refreshBeforeEditSeesOtherWriters()
{
    // With the first flag set, Edit re-reads the current row before editing, as the checks below
    // show.
    m_table->SetRefreshing({ true, false, false });
    m_table->Open();
    m_db->ExecSQL(QStringLiteral("UPDATE Movelog SET Location = 'MOVED' WHERE UNIQUEKEY = 'K1'"));
    // Before Edit the buffer still holds the value read at Open.
    QCOMPARE(m_table->FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("INTAKE"));
    m_table->Edit();
    QCOMPARE(m_table->FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("MOVED"));
    m_table->Cancel();
    // Cancel keeps the re-read values rather than the ones read at Open.
    QCOMPARE(m_table->FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("MOVED"));
}

void tst_SqlDataSet::readOnlyRefusesChanges_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("edit") << QStringLiteral("edit");
    QTest::newRow("insert") << QStringLiteral("insert");
    QTest::newRow("append") << QStringLiteral("append");
    QTest::newRow("delete") << QStringLiteral("delete");
}

void tst_SqlDataSet::readOnlyRefusesChanges()
{
    QFETCH(QString, operation);
    m_table->SetReadOnly(true);
    m_table->Open();
    try {
        if (operation == QStringLiteral("edit"))
            m_table->Edit();
        else if (operation == QStringLiteral("insert"))
            m_table->Insert();
        else if (operation == QStringLiteral("append"))
            m_table->Append();
        else
            m_table->Delete();
        QFAIL("allowed");
    } catch (const EDatabaseError &e) {
        // The message names the refused operation in the same words as the data rows, and the
        // dataset by its objectName.
        QCOMPARE(e.message(), QStringLiteral("Cannot %1: tblMovelog is read-only").arg(operation));
    }
    QCOMPARE(m_table->State(), DataSetState::Browse);
    QCOMPARE(countRows(QStringLiteral("1 = 1")), 3);
}

void tst_SqlDataSet::postNeedsKey()
{
    // NoKey has no UniqueKey column and two identical rows, so a row cannot be found by key.
    m_db->ExecSQL(QStringLiteral("CREATE TABLE NoKey (Name VARCHAR(10))"));
    m_db->ExecSQL(QStringLiteral("INSERT INTO NoKey VALUES ('a'), ('a')"));
    SqlTable t;
    t.SetConnection(m_db.get());
    t.SetTableName(QStringLiteral("NoKey"));
    t.Open();
    t.Edit();
    t.FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("b"));
    // Without key fields Post refuses to write, and the edit stays open until Cancel.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Post());
    t.Cancel();
    // A declared key serves instead of UniqueKey.
    t.SetKeyFields(QStringLiteral("Name"));
    t.Append();
    t.FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("c"));
    t.Post();
    t.Edit();
    t.FieldByName(QStringLiteral("Name")).SetValue(QStringLiteral("d"));
    t.Post();
    // SQLite and PostgreSQL each name the string-joining aggregate differently.
    SqlRows q = m_db->runStatement(pick(QStringLiteral("SELECT group_concat(Name) FROM NoKey"),
                                       QStringLiteral("SELECT string_agg(Name, ',') FROM NoKey")),
        {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("a,a,d"));
}

void tst_SqlDataSet::odditiesInNamesAreQuoted()
{
    // PostgreSQL's tables carry their names in lower case.
    const QString table
        = pick(QStringLiteral("\"Odd \"\"Name]\""), QStringLiteral("\"odd \"\"name]\""));
    m_db->ExecSQL(QStringLiteral("CREATE TABLE %1 (UniqueKey VARCHAR(22), \"group\" VARCHAR(10))")
                      .arg(table));
    m_db->ExecSQL(QStringLiteral("INSERT INTO %1 VALUES ('k', 'x')").arg(table));
    SqlTable t;
    t.SetConnection(m_db.get());
    // The dataset gets the raw name, unquoted, and must quote it itself.
    t.SetTableName(QStringLiteral("Odd \"Name]"));
    // The order field differs in letter case from the column and carries a direction word.
    t.SetOrderFields(QStringLiteral("Group DESC"));
    t.Open();
    t.Edit();
    // A value holding a quote and a comment marker is stored verbatim, so it is passed as a value
    // and not spliced into the text.
    t.FieldByName(QStringLiteral("group")).SetValue(QStringLiteral("y'; --"));
    t.Post();
    SqlRows q = m_db->runStatement(QStringLiteral("SELECT \"group\" FROM %1").arg(table), {});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("y'; --"));
}

void tst_SqlDataSet::queryParamsAndOrderBy()
{
    std::unique_ptr<SqlQuery> q(m_db->CreateDataSet());
    q->SetSQL(QStringLiteral(
        "SELECT UNIQUEKEY, BookNo FROM Movelog WHERE BookNo = :BookNo OR BookNo = :bookno || 'x'"));
    // :BookNo and :bookno count as one parameter, and ParamByName below matches in any letter
    // case.
    QCOMPARE(q->Params().Count(), 1);
    // The table to update is taken from the FROM clause.
    QCOMPARE(q->UpdatingTable(), QStringLiteral("Movelog"));
    q->ParamByName(QStringLiteral("BOOKNO")).SetValue(QStringLiteral("B1"));
    q->SetOrderBy(QStringLiteral("UNIQUEKEY DESC"));
    q->Open();
    // Only K1 and K2 have booking B1; under descending key order K2 comes first.
    QCOMPARE(q->RecordCount(), 2);
    QCOMPARE(q->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K2"));
    q->SetOrderBy(QStringLiteral("UNIQUEKEY"));
    // Changing the order of an open query closes it, where a table reopens instead.
    QVERIFY(!q->Active()); // a new order closes the query
    q->Open();
    QCOMPARE(q->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K1"));

    // A value is a value, never SQL.
    q->Close();
    // Set while closed; the text is bound as a value, so it matches no booking and the query is
    // empty.
    q->ParamByName(QStringLiteral("BookNo")).SetValue(QStringLiteral("x' OR '1'='1"));
    q->Open();
    QVERIFY(q->IsEmpty());

    // Parameters keep their values across a new statement that still has them.
    q->SetSQL(QStringLiteral(
        "SELECT COUNT(*) AS N FROM Movelog WHERE BookNo = :BookNo AND Active = :Active"));
    q->SetOrderBy({}); // an aggregate has no rows to order
    QCOMPARE(q->ParamByName(QStringLiteral("BookNo")).AsString(), QStringLiteral("x' OR '1'='1"));
    q->ParamByName(QStringLiteral("BookNo")).SetValue(QStringLiteral("B1"));
    q->ParamByName(QStringLiteral("Active")).SetValue(true);
    q->Open();
    // K2 is the only row with booking B1 that is active, so the count is 1.
    QCOMPARE(q->Fields(0).AsInteger(), 1);
    try {
        q->ParamByName(QStringLiteral("Missing"));
        QFAIL("found");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("Parameter 'Missing' not found"));
    }

    q->SetSQL(QStringLiteral("UPDATE Movelog SET Status = :S WHERE BookNo = :B"));
    q->ParamByName(QStringLiteral("S")).SetValue(9);
    q->ParamByName(QStringLiteral("B")).SetValue(QStringLiteral("B1"));
    // Execute returns the rows affected: K1 and K2 both have booking B1.
    QCOMPARE(q->Execute(), 2);
}

void tst_SqlDataSet::tableOrderFieldsAndServerSideWhere()
{
    m_table->SetOrderFields(QStringLiteral("BookNo DESC, UNIQUEKEY"));
    m_table->Open();
    // Text order puts "B10" after "B1", so descending booking puts K3 first.
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K3"));
    m_table->SetOrderFields(QStringLiteral("Status"));
    // On an open table a new order reopens it at once.
    QVERIFY(m_table->Active()); // reopened in the new order
    // By Status the order is K2 (1), K3 (2), K1 (3).
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K2"));

    // A null value matches null, so with booking B1 only K2 qualifies; K1 has a comment.
    m_table->SetWhereEquals({ { QStringLiteral("BookNo"), QStringLiteral("B1") },
        { QStringLiteral("Comments"), QVariant() } });
    // Refresh applies the new condition by re-reading.
    m_table->Refresh();
    QCOMPARE(m_table->RecordCount(), 1);
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K2"));
    // Rows re-read by key still come through the narrowed statement.
    m_table->Edit();
    m_table->FieldByName(QStringLiteral("Status")).SetValue(2);
    m_table->Post();
    m_table->RefreshRecord();
    QCOMPARE(m_table->FieldByName(QStringLiteral("Status")).AsInteger(), 2);
}

void tst_SqlDataSet::hooks()
{
    int scrolls = 0;
    // AfterScroll fires once on Open and once per actual move: 1 + 2 = 3, since the third Next at
    // the end does not move.
    m_table->SetAfterScroll([&](SqlDataSet &) { ++scrolls; });
    m_table->SetBeforePost([](SqlDataSet &ds) {
        // A throwing BeforePost aborts the post before anything is written, leaving the edit open.
        if (ds.FieldByName(QStringLiteral("Location")).AsString().isEmpty())
            throw EDatabaseError(QStringLiteral("Location required"));
    });
    m_table->Open();
    QCOMPARE(scrolls, 1);
    m_table->Next();
    m_table->Next();
    m_table->Next(); // at the end: no move
    QCOMPARE(scrolls, 3);
    m_table->Edit();
    m_table->FieldByName(QStringLiteral("Location")).SetValue(QString());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_table->Post());
    QCOMPARE(m_table->State(), DataSetState::Edit);
    QCOMPARE(nameOf(QStringLiteral("K3")), QStringLiteral("COURT"));
    m_table->FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("YARD"));
    // Moving while editing posts the change first, so the check sees it stored.
    m_table->Prior(); // moving on posts the edit
    QCOMPARE(m_table->State(), DataSetState::Browse);
    QCOMPARE(nameOf(QStringLiteral("K3")), QStringLiteral("YARD"));
}

void tst_SqlDataSet::calculatedField()
{
    // The calculated field is added after the seven columns, making eight.
    m_table->AddCalculatedField(QStringLiteral("Label"), QMetaType::QString);
    // The callback gets the row and the field name, and is asked again after a column changes in
    // the edit buffer.
    m_table->SetOnCalcField([](const SqlRowView &row, const QString &field) -> QVariant {
        if (field == QStringLiteral("Label"))
            return row.Value(QStringLiteral("BookNo")).toString() + u'@'
                + row.Value(QStringLiteral("Location")).toString();
        return {};
    });
    m_table->Open();
    QCOMPARE(m_table->FieldCount(), 8);
    QCOMPARE(m_table->FieldByName(QStringLiteral("label")).AsString(), QStringLiteral("B1@INTAKE"));
    m_table->Edit();
    m_table->FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("GYM"));
    QCOMPARE(m_table->FieldByName(QStringLiteral("Label")).AsString(), QStringLiteral("B1@GYM"));
    // A calculated field cannot be assigned.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
        m_table->FieldByName(QStringLiteral("Label")).SetValue(QStringLiteral("x")));
    m_table->Post(); // the calculated field is not a column
    QCOMPARE(nameOf(QStringLiteral("K1")), QStringLiteral("GYM"));
}

void tst_SqlDataSet::internalStepsRunBeforeStateChanges()
{
    // No order fields are set here; the steps below depend only on the current row.
    StepRecordingTable t;
    t.SetConnection(m_db.get());
    t.SetTableName(QStringLiteral("Movelog"));
    t.Open();
    t.Edit();
    // Nothing changed, so Next cancels the edit rather than posting it.
    t.Next(); // moving on from an unchanged edit abandons it
    t.Edit();
    t.Cancel();
    t.Edit();
    t.FieldByName(QStringLiteral("Status")).SetValue(5);
    t.Post();
    // Append logs no step of its own; only its Post shows, in insert state.
    t.Append();
    t.FieldByName(QStringLiteral("UNIQUEKEY")).SetValue(QStringLiteral("K4"));
    t.Post();
    // Delete removes the just-posted K4, the current row, in browse state.
    t.Delete();
    t.Close();
    // Every entry shows the state before the step: edit starts in browse, post and cancel run in
    // edit or insert, and close runs in browse.
    QCOMPARE(t.steps,
        (QStringList { QStringLiteral("edit@browse"), QStringLiteral("cancel@edit"),
            QStringLiteral("edit@browse"), QStringLiteral("cancel@edit"),
            QStringLiteral("edit@browse"), QStringLiteral("post@edit"),
            QStringLiteral("post@insert"), QStringLiteral("delete@browse"),
            QStringLiteral("close@browse") }));
    QCOMPARE(countRows(QStringLiteral("UNIQUEKEY = 'K4'")), 0);
}

void tst_SqlDataSet::failedPostKeepsEditState()
{
    FailingConnection db;
    // Copying both settings opens the same database as the test's own connection.
    db.SetCreateMissingDatabase(m_db->CreateMissingDatabase()); // the test's own file
    db.SetConnectString(m_db->ConnectString());
    SqlTable t;
    t.SetConnection(&db);
    t.SetTableName(QStringLiteral("Movelog"));
    t.Open();
    t.Edit();
    t.FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("LOST"));
    // The failure is armed only after Open and Edit have run, so it reaches the statements of
    // Post.
    db.failOnStatement(1);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, t.Post());
    QCOMPARE(t.State(), DataSetState::Edit);
    QCOMPARE(t.FieldByName(QStringLiteral("Location")).AsString(), QStringLiteral("LOST"));
    QCOMPARE(nameOf(QStringLiteral("K1")), QStringLiteral("INTAKE  "));
    // The failure does not repeat, so a second Post with the kept buffer succeeds.
    t.Post(); // the retry goes through
    QCOMPARE(nameOf(QStringLiteral("K1")), QStringLiteral("LOST"));
}

void tst_SqlDataSet::modelFetchesInChunks()
{
    {
        SqlTransaction fill(*m_db);
        // Keys M000 to M119 sort after K1, K2 and K3, giving 123 rows with the three originals
        // first.
        for (int i = 0; i < 120; ++i) {
            m_db->ExecSQL(QStringLiteral("INSERT INTO Movelog (UNIQUEKEY, BookNo) VALUES (?, ?)"),
                { QStringLiteral("M%1").arg(i, 3, 10, QLatin1Char('0')),
                    QStringLiteral("B%1").arg(i) });
        }
        fill.commit();
    }
    m_table->SetFetchAll(false);
    // Rows are read in chunks of 50: the model starts with 50, one fetchMore makes 100, and the
    // remaining 23 come later.
    m_table->SetFetchRows(50);
    m_table->Open();
    DataSetModel model(m_table.get());
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.columnCount(), 7);
    // PostgreSQL gives the names of unquoted columns in lower case.
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(),
        pick(QStringLiteral("BookNo"), QStringLiteral("bookno")));
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("K1"));
    QVERIFY(model.canFetchMore({}));
    model.fetchMore({});
    QCOMPARE(model.rowCount(), 100);
    {
        // The tester walks the model and fetches what is left.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Walking the model made it fetch the last 23 rows, so no more remain.
        QCOMPARE(model.rowCount(), 123);
        QVERIFY(!model.canFetchMore({}));

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        m_table->First();
        m_table->Edit();
        m_table->FieldByName(QStringLiteral("Location")).SetValue(QStringLiteral("HALL"));
        m_table->Post();
        // Posting one edited row emits a single dataChanged.
        QCOMPARE(changed.size(), 1);
        // Column 5 is Location, the sixth column of Movelog.
        QCOMPARE(model.data(model.index(0, 5)).toString(), QStringLiteral("HALL"));
        m_table->Delete();
        // After K1 is deleted K2 is current, and Insert places K0 before it at row 0.
        QCOMPARE(model.rowCount(), 122);
        m_table->Insert();
        m_table->FieldByName(QStringLiteral("UNIQUEKEY")).SetValue(QStringLiteral("K0"));
        m_table->Post();
        QCOMPARE(model.rowCount(), 123);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("K0"));
    }
    // A re-read starts over with the first chunk and finds its row there.
    m_table->Refresh();
    // Refresh drops back to the first chunk of 50, and the current row K0 lies within it.
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(m_table->FieldByName(QStringLiteral("UNIQUEKEY")).AsString(), QStringLiteral("K0"));
    m_table->Close();
    // A closed table shows no rows in the model.
    QCOMPARE(model.rowCount(), 0);
}

// Builds main with a non-GUI application object, since these tests need no widgets.
QTEST_GUILESS_MAIN(tst_SqlDataSet)
#include "tst_SqlDataSet.moc"
