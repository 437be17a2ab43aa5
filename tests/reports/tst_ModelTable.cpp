/*
 * Checks that ModelTable exports a Qt table model as a window shows it, using a model that exposes
 * only the rows fetched so far, two per fetchMore call. The test fetches once, leaving two of five
 * rows visible, so getting all five proves that the table pulls in the rest itself. Column titles
 * come from the model's header data, the check column is read as Yes or No, and a custom role
 * carries the juvenile flag, which masks a whole row for level "XX" only.
 */
#include "reports/ModelTable.h"

#include <QAbstractTableModel>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The role ModelTable is told to read the juvenile flag from; the model answers it for any column.
constexpr int JuvenileRole = Qt::UserRole + 1;

// A list that hands out its rows two at a time, as the history's grid
// model does as it scrolls: a name, a check box, and the juvenile flag.
class ChunkedModel : public QAbstractTableModel {
public:
    QList<std::pair<QString, bool>> all;
    // How many rows of all are visible; rowCount reports only these.
    int fetched = 0;

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : fetched;
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto &[name, juvenile] = all.at(index.row());
        if (role == JuvenileRole)
            return juvenile;
        // Column 0 has only text and column 1 has only a check state, so the words for column 1
        // must come from that role.
        if (index.column() == 0)
            return role == Qt::DisplayRole ? QVariant(name) : QVariant();
        return role == Qt::CheckStateRole ? QVariant(juvenile ? Qt::Checked : Qt::Unchecked)
                                          : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return section == 0 ? u"Last Name"_s : u"Juvenile"_s;
    }
    bool canFetchMore(const QModelIndex &) const override { return fetched < all.size(); }
    void fetchMore(const QModelIndex &) override
    {
        // Adds at most two rows, fewer at the end of the list; for five rows, successive fetches
        // add 2, 2, then 1.
        const int more = std::min<int>(2, int(all.size()) - fetched);
        beginInsertRows({}, fetched, fetched + more - 1);
        fetched += more;
        endInsertRows();
    }
};

} // namespace

// A window's list exported as shown: all of it, its titles, check boxes in
// words, juvenile rows masked for "XX" only.
class tst_ModelTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theListAsShown_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("juveniles masked")
            << u"XX"_s
            << QStringList { u"ABLE|No"_s, u"[JUVENILE]|[JUVENILE]"_s, u"CRUZ|No"_s, u"DUNN|No"_s,
                   u"[JUVENILE]|[JUVENILE]"_s };
        QTest::newRow("juveniles shown") << u"FA"_s
                                         << QStringList { u"ABLE|No"_s, u"BAKER|Yes"_s,
                                                u"CRUZ|No"_s, u"DUNN|No"_s, u"EVANS|Yes"_s };
    }

    void theListAsShown()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, rows);
        ChunkedModel model;
        model.all = { { u"ABLE"_s, false }, { u"BAKER"_s, true }, { u"CRUZ"_s, false },
            { u"DUNN"_s, false }, { u"EVANS"_s, true } };
        // After this single fetch, rows 2 to 4 are still unfetched when the table is built.
        model.fetchMore({});
        const reports::ModelTable table(model, JuvenileRole, level);
        QCOMPARE(table.columns().size(), 2);
        QCOMPARE(table.columns().at(0).title, u"Last Name"_s);
        QStringList read;
        for (qsizetype row = 0; row < table.rowCount(); ++row)
            read << table.text(row, 0) + u'|' + table.text(row, 1);
        QCOMPARE(read, rows);
    }
};

QTEST_GUILESS_MAIN(tst_ModelTable)
#include "tst_ModelTable.moc"
