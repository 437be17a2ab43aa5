/*
 * Copies a Qt item model into plain lists once, when constructed, so the report table then answers
 * its columns, row count and cells without touching the model again.
 */
#include "reports/ModelTable.h"

#include "tracking/MovelogDisplay.h"

#include <QAbstractItemModel>

namespace reports {

namespace {

    QString cellText(const QModelIndex &index)
    {
        // A check-state value wins over display text; a partly checked box counts as Yes.
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid())
            return check.value<Qt::CheckState>() == Qt::Unchecked ? QStringLiteral("No")
                                                                  : QStringLiteral("Yes");
        return index.data(Qt::DisplayRole).toString();
    }

} // namespace

ModelTable::ModelTable(QAbstractItemModel &model, int juvenileRole, const QString &viewerLevel)
{
    while (model.canFetchMore({}))
        model.fetchMore({});
    const int columnCount = model.columnCount();
    for (int column = 0; column < columnCount; ++column)
        m_columns << ReportColumn { model.headerData(column, Qt::Horizontal).toString(), false };
    const QString masked = QString::fromUtf16(JuvenileMaskText);
    const int rowCount = model.rowCount();
    m_rows.reserve(rowCount);
    for (int row = 0; row < rowCount; ++row) {
        // The flag is read from column 0 alone and masks every cell of the row.
        const bool juvenile = model.index(row, 0).data(juvenileRole).toBool();
        QStringList cells;
        for (int column = 0; column < columnCount; ++column)
            cells << (JuvenileView { viewerLevel, juvenile }.masked()
                    ? masked
                    : cellText(model.index(row, column)));
        m_rows << cells;
    }
}

} // namespace reports
