#pragma once

#include "TextRecorder.h"

#include "tracking/fmRecordChanges.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTableView>
#include <QTimer>

// What the record-changes window showed: its heading, each row's cells of
// the asked columns joined by a blank, and the first row's changed columns as
// drawn.
struct RecordChangesSeen {
    QString heading;
    QStringList rows;
    QStringList drawnChanges;
};

// Triggers `action`, reads the modal record-changes window it opens, closes it.
inline RecordChangesSeen TriggerRecordChanges(
    QAction *action, const QList<TfrmRecordChanges::Column> &columns)
{
    RecordChangesSeen seen;
    QTimer::singleShot(0, action, [&] {
        auto *window = qobject_cast<TfrmRecordChanges *>(QApplication::activeModalWidget());
        if (!window)
            qFatal("no record-changes window");
        seen.heading = window->findChild<QLabel *>(QStringLiteral("lblRecord"))->text();
        const QAbstractItemModel *model = window->Grid()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (const TfrmRecordChanges::Column column : columns)
                cells << model->index(row, column).data().toString();
            seen.rows << cells.join(u' ');
        }
        seen.drawnChanges
            = RenderedCellTexts(window->Grid(), model->index(0, TfrmRecordChanges::Changes));
        window->close();
    });
    action->trigger();
    return seen;
}
