#pragma once

#include "reports/ReportTable.h"

#include <QList>
#include <QString>

class QAbstractItemModel;

// A window's list as a report table, so it is exported as it is shown: the
// model's columns with their header titles, every row the model has
// (fetched to the end when made), each cell's text as displayed (a check box
// as "Yes" or "No"), and a juvenile's row, which the model marks through
// `juvenileRole`, masked for level "XX" in every cell as the list masks it.
// Reads the model once, when made; keeps no reference to it. QtCore only.
namespace reports {

class ModelTable : public ReportTable {
public:
    ModelTable(QAbstractItemModel &model, int juvenileRole, const QString &viewerLevel);

    QList<ReportColumn> columns() const override { return m_columns; }
    qsizetype rowCount() const override { return m_rows.size(); }
    QString text(qsizetype row, int column) const override { return m_rows.at(row).at(column); }

private:
    QList<ReportColumn> m_columns;
    QList<QStringList> m_rows;
};

} // namespace reports
