/*
 * Tests the dataset helper functions against a fresh embedded JAIL database, seeded before each
 * test with three Calls rows. init builds the site and one shared connection, query() makes
 * unopened queries on that connection, and cleanup drops both after checking that every busy
 * cursor shown was hidden again. initTestCase installs the cursor hooks once. They track nesting
 * depth and count how often a cursor was shown, so a test can tell that a refresh showed it
 * exactly once. The tests cover parameter-name splitting, refreshing datasets from name lists,
 * order-by normalisation and single-value lookups.
 */
#include "TemporaryEmbeddedSite.h"

#include "db/DataSetHelpers.h"
#include "db/QxMSAccess.h"
#include "platform/BusyCursor.h"

#include <QTest>

class tst_DataSetHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void splitParamNames_data();
    void splitParamNames();
    void refreshSetsValuesByNameList_data();
    void refreshSetsValuesByNameList();
    void refreshWithTrailingSeparatorTakesSeveralNamesPath();
    void refreshWithFewerValuesThanNamesFails();
    void refreshTakesStoredProcedures();
    void refreshFailureNamesTheDataSetAndStopsThere();
    void normalizeOrderBy_data();
    void normalizeOrderBy();
    void orderByChangesOnlyWhenItReallyChanges();
    void tableOrderFieldsOrderTheRows();
    void getSingleValue_data();
    void getSingleValue();

private:
    std::unique_ptr<TQxMSQuery> query(const QString &name, const QString &sql);

    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    std::unique_ptr<SqlConnection> m_connection;
    int m_cursorDepth = 0;
    int m_cursorShown = 0;
};

void tst_DataSetHelpers::initTestCase()
{
    // The first hook runs when a busy cursor appears and the second when it goes. m_cursorDepth
    // must be back at zero after each test, while m_cursorShown only counts appearances.
    BusyCursorScope::install(
        [this] { ++m_cursorDepth, ++m_cursorShown; }, [this] { --m_cursorDepth; });
}

void tst_DataSetHelpers::init()
{
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    // The seed is two PD calls (k1 with C2, k2 with C1) and one SO call (k3 with C3). The counts
    // and orderings checked below depend on exactly these values.
    for (const QString &sql : {
             QStringLiteral(
                 "CREATE TABLE Calls (UniqueKey TEXT PRIMARY KEY, CALLNO TEXT, Agency TEXT)"),
             QStringLiteral("INSERT INTO Calls VALUES ('k1', 'C2', 'PD'), ('k2', 'C1', 'PD'), "
                            "('k3', 'C3', 'SO')"),
         })
        m_site->exec(QStringLiteral("JAIL"), sql);
    m_connection = std::make_unique<SqlConnection>();
    m_connection->SetConnectString(m_site->connectString(QStringLiteral("JAIL")));
    m_connection->Open();
    // Zeroed after seeding, so each test counts only the cursors shown during its own body.
    m_cursorShown = 0;
}

void tst_DataSetHelpers::cleanup()
{
    // Every busy cursor shown during the test, on error paths too, must have been hidden again
    // before teardown.
    QCOMPARE(m_cursorDepth, 0);
    m_connection.reset();
    m_site.reset();
}

std::unique_ptr<TQxMSQuery> tst_DataSetHelpers::query(const QString &name, const QString &sql)
{
    // The object name matters because refresh errors end with a CRLF and "DataSet: <name>". The
    // query is returned unopened.
    auto q = std::make_unique<TQxMSQuery>();
    q->setObjectName(name);
    q->SetConnection(m_connection.get());
    q->SetSQL(sql);
    return q;
}

// Expected rules: semicolons, commas and blanks all separate names, and blanks around a separator
// are dropped. Double quotes keep blanks and commas inside one name. An empty field between or
// after separators gives an empty name, but blanks after the last separator add nothing. Empty
// text gives no names.
void tst_DataSetHelpers::splitParamNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one") << QStringLiteral("BookNo") << QStringList { QStringLiteral("BookNo") };
    QTest::newRow("semicolon") << QStringLiteral("A;B")
                               << QStringList { QStringLiteral("A"), QStringLiteral("B") };
    QTest::newRow("comma and blanks")
        << QStringLiteral("  A ,  B") << QStringList { QStringLiteral("A"), QStringLiteral("B") };
    QTest::newRow("blank separates")
        << QStringLiteral("A B") << QStringList { QStringLiteral("A"), QStringLiteral("B") };
    QTest::newRow("quoted holds blank and comma") << QStringLiteral(
        "\"A B,C\";D") << QStringList { QStringLiteral("A B,C"), QStringLiteral("D") };
    QTest::newRow("trailing separator adds an empty name")
        << QStringLiteral("A;") << QStringList { QStringLiteral("A"), QString() };
    QTest::newRow("two separators leave an empty name between") << QStringLiteral(
        "A,,B") << QStringList { QStringLiteral("A"), QString(), QStringLiteral("B") };
    QTest::newRow("blanks after a trailing separator add nothing")
        << QStringLiteral("A; ") << QStringList { QStringLiteral("A") };
    QTest::newRow("blanks after a trailing comma add nothing")
        << QStringLiteral("A ,\t") << QStringList { QStringLiteral("A") };
    QTest::newRow("empty") << QString() << QStringList {};
}

void tst_DataSetHelpers::splitParamNames()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(SplitParamNames(text), names);
}

void tst_DataSetHelpers::refreshSetsValuesByNameList_data()
{
    QTest::addColumn<QString>("names");
    // Both separators must work, including a blank after the comma.
    QTest::newRow("semicolon") << QStringLiteral("Agency;CallNo");
    QTest::newRow("comma") << QStringLiteral("Agency, CallNo");
}

void tst_DataSetHelpers::refreshSetsValuesByNameList()
{
    QFETCH(QString, names);
    // Names bind in list order: Agency takes PD and CallNo takes C1, which together match only row
    // k2.
    const auto q = query(QStringLiteral("qryCalls"),
        QStringLiteral("SELECT * FROM Calls WHERE Agency = :Agency AND CALLNO = :CallNo"));
    RefreshDataSet(q.get(), names, QVariantList { QStringLiteral("PD"), QStringLiteral("C1") });
    QVERIFY(q->Active());
    QCOMPARE(q->RecordCount(), 1);
    QCOMPARE(q->FieldByName(QStringLiteral("UniqueKey")).AsString(), QStringLiteral("k2"));
    // One refresh of one dataset shows the busy cursor exactly once.
    QCOMPARE(m_cursorShown, 1);

    // One name takes the value whole.
    const auto single = query(
        QStringLiteral("qryAgency"), QStringLiteral("SELECT * FROM Calls WHERE Agency = :Agency"));
    RefreshDataSet(single.get(), QStringLiteral("Agency"), QStringLiteral("PD"));
    // PD matches k1 and k2.
    QCOMPARE(single->RecordCount(), 2);
}

void tst_DataSetHelpers::refreshWithTrailingSeparatorTakesSeveralNamesPath()
{
    // "Agency;" splits into Agency and an empty name. That sends the refresh down the
    // several-names path, which throws for this single string value and must leave the query
    // closed.
    const auto q = query(
        QStringLiteral("qryAgency"), QStringLiteral("SELECT * FROM Calls WHERE Agency = :Agency"));
    QVERIFY_THROWS_EXCEPTION(
        Exception, RefreshDataSet(q.get(), QStringLiteral("Agency;"), QStringLiteral("PD")));
    QVERIFY(!q->Active());
}

void tst_DataSetHelpers::refreshWithFewerValuesThanNamesFails()
{
    const auto q = query(QStringLiteral("qryCalls"),
        QStringLiteral("SELECT * FROM Calls WHERE Agency = :Agency AND CALLNO = :CallNo"));
    try {
        // Two names with one value. The message gives both counts and the name text as passed,
        // then the dataset's object name.
        RefreshDataSet(
            q.get(), QStringLiteral("Agency;CallNo"), QVariantList { QStringLiteral("PD") });
        QFAIL("refreshed with one value for two names");
    } catch (const Exception &error) {
        QCOMPARE(error.message(),
            QStringLiteral("2 parameter names (Agency;CallNo) but 1 values\r\nDataSet: qryCalls"));
    }
    // A refresh that fails before opening must leave the query closed.
    QVERIFY(!q->Active());
}

// A stored procedure takes its values like a query; opening it is the
// dataset layer's own business.
void tst_DataSetHelpers::refreshTakesStoredProcedures()
{
    // The procedure's parameter is declared by hand. The refresh must assign it even though
    // opening the procedure then throws, with the error naming spLogout.
    TQxMSStoredProc proc;
    proc.setObjectName(QStringLiteral("spLogout"));
    proc.SetConnection(m_connection.get());
    proc.SetStoredProcName(QStringLiteral("qxsp_Logout"));
    proc.Params().Add(QStringLiteral("LoginSessionKey"), QMetaType::QString);
    try {
        RefreshDataSets({ &proc }, QStringLiteral("LoginSessionKey"), QStringLiteral("K1"));
        QFAIL("a procedure without rows was opened");
    } catch (const Exception &error) {
        QVERIFY2(error.message().endsWith(QStringLiteral("\r\nDataSet: spLogout")),
            qPrintable(error.message()));
    }
    // The value was assigned before the open failed.
    QCOMPARE(
        proc.ParamByName(QStringLiteral("LoginSessionKey")).value, QVariant(QStringLiteral("K1")));
}

void tst_DataSetHelpers::refreshFailureNamesTheDataSetAndStopsThere()
{
    const auto first = query(
        QStringLiteral("qryFirst"), QStringLiteral("SELECT * FROM Calls WHERE Agency = :Agency"));
    const auto second = query(
        QStringLiteral("qrySecond"), QStringLiteral("SELECT * FROM Calls WHERE CALLNO = :CallNo"));
    const auto third = query(
        QStringLiteral("qryThird"), QStringLiteral("SELECT * FROM Calls WHERE Agency = :Agency"));
    // third is opened beforehand with SO, giving one row, so its state afterwards shows whether
    // the refresh ever reached it.
    third->ParamByName(QStringLiteral("Agency")).SetValue(QStringLiteral("SO"));
    third->Open();

    try {
        // Datasets are refreshed in list order. first takes PD, second has no Agency parameter and
        // throws, and the loop stops there without touching third.
        RefreshDataSets({ first.get(), second.get(), third.get() }, QStringLiteral("Agency"),
            QStringLiteral("PD"));
        QFAIL("a dataset without the parameter was refreshed");
    } catch (const Exception &error) {
        QVERIFY2(error.message().endsWith(QStringLiteral("\r\nDataSet: qrySecond")),
            qPrintable(error.message()));
    }
    // first was refreshed with PD before the failure, so it holds k1 and k2.
    QVERIFY(first->Active());
    QCOMPARE(first->RecordCount(), 2);
    QVERIFY(!second->Active());
    // third is still open with its own SO value and one row, so it was not refreshed.
    QVERIFY(third->Active());
    QCOMPARE(third->RecordCount(), 1);
}

void tst_DataSetHelpers::normalizeOrderBy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normal");
    // Each field is trimmed, the blanks inside it are removed and it is upper-cased, so " Agency
    // desc " becomes "AGENCYDESC". Fields are joined by bare commas.
    QTest::newRow("blanks and case")
        << QStringLiteral(" callNo , Agency desc ") << QStringLiteral("CALLNO,AGENCYDESC");
    QTest::newRow("empty") << QString() << QString();
}

void tst_DataSetHelpers::normalizeOrderBy()
{
    QFETCH(QString, text);
    QFETCH(QString, normal);
    QCOMPARE(NormalizeOrderBy(text), normal);
}

void tst_DataSetHelpers::orderByChangesOnlyWhenItReallyChanges()
{
    const auto q = query(QStringLiteral("qryCalls"), QStringLiteral("SELECT CALLNO FROM Calls"));
    q->SetOrderBy(QStringLiteral("CALLNO"));
    q->Open();
    // Moves to the last row. RecNo stays 2 below only if the query is not reopened.
    q->Last();

    // " callno" normalises to the stored "CALLNO", so neither the text nor the open query changes.
    SetQueryOrderBy(q.get(), QStringLiteral(" callno"));
    QCOMPARE(q->OrderBy(), QStringLiteral("CALLNO"));
    QVERIFY(q->Active());
    QCOMPARE(q->RecNo(), 2); // untouched: not reopened

    // This normalises to "CALLNODESC", which differs. The text is stored exactly as given, and the
    // open query reopens in descending order with C3 first.
    SetQueryOrderBy(q.get(), QStringLiteral(" CALLNO  DESC "));
    QCOMPARE(q->OrderBy(), QStringLiteral(" CALLNO  DESC ")); // exactly as passed
    QVERIFY(q->Active());
    QCOMPARE(q->Fields(0).AsString(), QStringLiteral("C3"));

    const auto closed
        = query(QStringLiteral("qryClosed"), QStringLiteral("SELECT CALLNO FROM Calls"));
    // A closed query only records the new order and is not opened.
    SetQueriesOrderBy({ closed.get() }, QStringLiteral("CALLNO"));
    QVERIFY(!closed->Active());
    QCOMPARE(closed->OrderBy(), QStringLiteral("CALLNO"));
}

void tst_DataSetHelpers::tableOrderFieldsOrderTheRows()
{
    TQxMSTable table;
    table.SetConnection(m_connection.get());
    table.SetTableName(QStringLiteral("Calls"));
    // Agency DESC puts SO (C3) before PD, and CALLNO then orders the PD rows, so C1 comes before
    // C2.
    SetTableOrderFields(&table, QStringLiteral("Agency DESC, CALLNO"));
    table.Open();
    QCOMPARE(table.FieldByName(QStringLiteral("CALLNO")).AsString(), QStringLiteral("C3"));
    table.Next();
    QCOMPARE(table.FieldByName(QStringLiteral("CALLNO")).AsString(), QStringLiteral("C1"));
}

void tst_DataSetHelpers::getSingleValue_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QVariant>("expected");
    // Values bind to parameters by position. A missing row gives a null QVariant. Values beyond
    // the parameters are ignored, and parameters beyond the values stay unassigned, so ":B IS
    // NULL" holds and all three rows count.
    QTest::newRow("one value") << QStringLiteral("SELECT CALLNO FROM Calls WHERE UniqueKey = :Key")
                               << QVariantList { QStringLiteral("k3") }
                               << QVariant(QStringLiteral("C3"));
    QTest::newRow("no row gives null")
        << QStringLiteral("SELECT CALLNO FROM Calls WHERE UniqueKey = :Key")
        << QVariantList { QStringLiteral("none") } << QVariant();
    QTest::newRow("surplus values ignored")
        << QStringLiteral("SELECT COUNT(*) FROM Calls WHERE Agency = :A")
        << QVariantList { QStringLiteral("PD"), 42 } << QVariant(2);
    QTest::newRow("surplus parameters stay unassigned")
        << QStringLiteral("SELECT COUNT(*) FROM Calls WHERE Agency = :A OR :B IS NULL")
        << QVariantList { QStringLiteral("PD") } << QVariant(3);
    QTest::newRow("no values") << QStringLiteral("SELECT COUNT(*) FROM Calls") << QVariantList {}
                               << QVariant(3);
    // The quoted text is bound as a value rather than spliced into the SQL, so it matches no
    // Agency and the count is 0.
    QTest::newRow("quote in a value is data")
        << QStringLiteral("SELECT COUNT(*) FROM Calls WHERE Agency = :A")
        << QVariantList { QStringLiteral("' OR '1'='1") } << QVariant(0);
}

void tst_DataSetHelpers::getSingleValue()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QVariant, expected);
    const QVariant value = GetSingleValue(*m_connection, sql, params);
    // Null-ness is compared first, then non-null results are compared as text. A count of 2
    // therefore matches whether it comes back as an integer or as text.
    QCOMPARE(value.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(value.toString(), expected.toString());
}

QTEST_GUILESS_MAIN(tst_DataSetHelpers)
#include "tst_DataSetHelpers.moc"
