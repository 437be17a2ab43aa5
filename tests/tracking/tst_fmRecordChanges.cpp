#include "tracking/fmRecordChanges.h"

#include "RecordingPrompts.h"
#include "TextRecorder.h"

#include <QAction>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using Column = TfrmRecordChanges::Column;

namespace {

audit::Entry entry(
    qint64 seqNo, const QString &action, const QString &changes, const QString &scanSource = {})
{
    audit::Entry e;
    e.seqNo = seqNo;
    e.changedAt = u"2026-12-13 09:30:%1.000"_s.arg(seqNo, 2, 10, QChar(u'0'));
    e.loginName = u"JDOE"_s;
    e.officerNo = u"1042"_s;
    e.computerName = u"STATION1"_s;
    e.programName = u"/usr/bin/movelog"_s;
    e.tableName = u"Movelog"_s;
    e.recordKey = u"K1"_s;
    e.action = action;
    e.changes = changes;
    e.scanSource = scanSource;
    return e;
}

const QList<audit::Entry> history {
    entry(1, u"INSERT"_s, uR"({"BookNo":[null,"B1"],"Location":[null,"INTAKE"]})"_s, u"scanned"_s),
    entry(2, u"UPDATE"_s, uR"({"Comments":["","Bruised left hand"]})"_s),
};

} // namespace

// The record-changes window over given audit rows, offscreen.
class tst_fmRecordChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsEveryRowOldestFirst();
    void juvenileRowsMasked_data();
    void juvenileRowsMasked();
    void noChangesSaysSo();
    void menuItemCaption();

private:
    RecordingPrompts m_prompts;
};

void tst_fmRecordChanges::listsEveryRowOldestFirst()
{
    TfrmRecordChanges window(history, JuvenileView { u"FA"_s, false }, m_prompts);
    QAbstractItemModel *model = window.Grid()->model();
    QCOMPARE(window.windowTitle(), u"Record changes"_s);
    QCOMPARE(model->rowCount(), 2);
    auto cell = [&](int row, Column column) { return model->index(row, column).data().toString(); };
    QCOMPARE(cell(0, Column::Time), u"2026-12-13 09:30:01.000"_s);
    QCOMPARE(cell(0, Column::Change), u"Created"_s);
    QCOMPARE(cell(0, Column::User), u"JDOE"_s);
    QCOMPARE(cell(0, Column::Officer), u"1042"_s);
    QCOMPARE(cell(0, Column::Computer), u"STATION1"_s);
    QCOMPARE(cell(0, Column::Program), u"/usr/bin/movelog"_s);
    QCOMPARE(cell(0, Column::ScanSource), u"scanned"_s);
    QCOMPARE(
        cell(0, Column::Changes), u"BookNo: (empty) -> \"B1\"\nLocation: (empty) -> \"INTAKE\""_s);
    QCOMPARE(cell(1, Column::Change), u"Changed"_s);
    QCOMPARE(cell(1, Column::ScanSource), QString());
    QCOMPARE(cell(1, Column::Changes), u"Comments: \"\" -> \"Bruised left hand\""_s);
    QVERIFY(window.findChild<QLabel *>(u"lblEmpty"_s)->isHidden());
}

void tst_fmRecordChanges::juvenileRowsMasked_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("juvenile");
    QTest::addColumn<bool>("masked");

    QTest::newRow("juvenile, level XX") << u"XX"_s << true << true;
    QTest::newRow("juvenile, level FA") << u"FA"_s << true << false;
    QTest::newRow("adult, level XX") << u"XX"_s << false << false;
}

void tst_fmRecordChanges::juvenileRowsMasked()
{
    QFETCH(QString, level);
    QFETCH(bool, juvenile);
    QFETCH(bool, masked);

    TfrmRecordChanges window(history, JuvenileView { level, juvenile }, m_prompts);
    QTableView *grid = window.Grid();
    for (const Column column : { Column::Time, Column::User, Column::Changes }) {
        const QModelIndex index = grid->model()->index(0, column);
        const QStringList drawn = RenderedCellTexts(grid, index);
        if (masked)
            QCOMPARE(drawn, QStringList { u"[JUVENILE]"_s });
        else
            QVERIFY2(drawn.join(u' ').contains(index.data().toString().section(u'\n', 0, 0)),
                qPrintable(drawn.join(u'|')));
    }
    QVERIFY(m_prompts.shown().isEmpty());
}

void tst_fmRecordChanges::noChangesSaysSo()
{
    TfrmRecordChanges window({}, JuvenileView {}, m_prompts);
    QCOMPARE(window.Grid()->model()->rowCount(), 0);
    QVERIFY(!window.findChild<QLabel *>(u"lblEmpty"_s)->isHidden());
}

void tst_fmRecordChanges::menuItemCaption()
{
    QObject owner;
    QCOMPARE(TfrmRecordChanges::NewMenuAction(&owner)->text(), u"Record changes\u2026"_s);
}

QTEST_MAIN(tst_fmRecordChanges)
#include "tst_fmRecordChanges.moc"
