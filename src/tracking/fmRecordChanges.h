#pragma once

#include "tracking/MovelogDisplay.h"

#include "audit/AuditTrail.h"
#include "platform/ui/utThemeSupport.h"

#include <QList>

class IUserPrompts;
class QAction;
class QStandardItemModel;
class QTableView;

// "Record changes": the audit rows of one location record, oldest first:
// when, who (login and officer number), from which computer and program,
// the columns changed from old to new, and how the booking number was
// entered. The rows of a juvenile booking are masked for a viewer of level
// "XX" by the history grid's own delegate. Read only; no SQL here.
class TfrmRecordChanges : public TVelmoraThemeForm {
    Q_OBJECT

public:
    enum Column { Time, Change, User, Officer, Computer, Program, ScanSource, Changes };

    TfrmRecordChanges(const QList<audit::Entry> &entries, const JuvenileView &view,
        IUserPrompts &prompts, QWidget *parent = nullptr);

    QTableView *Grid() const { return dgbChanges; }

    // The context-menu item that opens the window, with its fixed caption.
    static QAction *NewMenuAction(QObject *parent);

private:
    QStandardItemModel *m_model = nullptr;
    QTableView *dgbChanges = nullptr;
};
