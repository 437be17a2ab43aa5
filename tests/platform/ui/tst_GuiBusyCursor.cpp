/*
 * Checks that, once InstallGuiBusyCursor has run, refreshing a query through RefreshDataSets shows
 * the wait cursor while its statement runs and leaves no override cursor afterwards, whether the
 * refresh succeeds or throws. CursorWatchingConnection records the override cursor in its
 * statement hook, and each data row points a query at a fresh temporary embedded site before
 * refreshing it.
 */
#include "platform/ui/GuiBusyCursor.h"

#include "TemporaryEmbeddedSite.h"

#include "db/DataSetHelpers.h"
#include "platform/Exception.h"
#include "platform/sql/SqlQuery.h"

#include <QApplication>
#include <QCursor>
#include <QTest>

namespace {

// Notes the cursor shown while statements run.
class CursorWatchingConnection final : public SqlConnection {
public:
    // Stays empty if no override cursor was up when a statement started; otherwise holds the shape
    // seen at the last statement.
    std::optional<Qt::CursorShape> during;

protected:
    void BeforeStatement(const QString &sql) override
    {
        if (const QCursor *cursor = QApplication::overrideCursor())
            during = cursor->shape();
        // The base hook still runs after the shape is noted, so the statement proceeds as usual.
        SqlConnection::BeforeStatement(sql);
    }
};

} // namespace

// The hourglass the program installs, seen through a helper that refreshes
// datasets.
class tst_GuiBusyCursor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refreshShowsTheHourglass_data();
    void refreshShowsTheHourglass();
};

void tst_GuiBusyCursor::initTestCase()
{
    // Runs once, before any row, so every refresh below goes through the installed hook.
    InstallGuiBusyCursor();
}

void tst_GuiBusyCursor::refreshShowsTheHourglass_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("fails");

    QTest::newRow("refresh") << QStringLiteral("SELECT BookNo FROM JailBook") << false;
    // The failing statement shows that the cursor must come down even while an Exception leaves
    // the refresh, though it was up when the statement started.
    QTest::newRow("refresh that fails") << QStringLiteral("SELECT Nothing FROM Nowhere") << true;
}

void tst_GuiBusyCursor::refreshShowsTheHourglass()
{
    QFETCH(QString, sql);
    QFETCH(bool, fails);

    TemporaryEmbeddedSite site;
    CursorWatchingConnection connection;
    connection.SetConnectString(site.connectString(QStringLiteral("JAIL")));
    SqlQuery query;
    query.setObjectName(QStringLiteral("qryBookings"));
    query.SetConnection(&connection);
    query.SetSQL(sql);

    bool failed = false;
    try {
        RefreshDataSets({ &query }, QString(), QVariant());
    } catch (const Exception &) {
        failed = true;
    }
    QCOMPARE(failed, fails);
    QCOMPARE(connection.during, std::optional<Qt::CursorShape>(Qt::WaitCursor));
    // A null result means nothing is left on the override cursor stack.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

QTEST_MAIN(tst_GuiBusyCursor)
#include "tst_GuiBusyCursor.moc"
