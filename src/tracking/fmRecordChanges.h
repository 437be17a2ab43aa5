#pragma once

#include "tracking/MovelogDisplay.h"
#include "tracking/MovelogRecord.h"

#include "audit/AuditTrail.h"
#include "platform/ui/utThemeSupport.h"

#include <QList>

class IUserPrompts;
class QAction;
class QLabel;
class QStandardItemModel;
class QTableView;

// "Record changes": the audit rows of one location record, oldest first:
// when (in the station's date and time form), who (login and officer
// number), from which computer and program, the columns changed from old to
// new in the forms the station shows them, and how the booking number was
// entered. The heading names the record (booking number, location, check-in
// and check-out); for a viewer of level "XX" looking at a juvenile booking
// the heading says "[JUVENILE]" alone and the rows are masked by the history
// grid's own delegate. Read only; no SQL here.
class TfrmRecordChanges : public TVelmoraThemeForm {
    Q_OBJECT

public:
    enum Column { Time, Change, User, Officer, Computer, Program, ScanSource, Changes };

    // What the grid sorts by: the time column in chain order, the others by
    // their text.
    static constexpr int SortRole = Qt::UserRole + 2;

    TfrmRecordChanges(const MovelogRecord &record, const QList<audit::Entry> &entries,
        const JuvenileView &view, IUserPrompts &prompts, QWidget *parent = nullptr);

    QTableView *Grid() const { return dgbChanges; }

    // What identifies the stay for an officer ("Booking 26-01001 at BOOKING,
    // checked in ..."), or the juvenile mask.
    static QString RecordText(const MovelogRecord &record, const JuvenileView &view);

    // The context-menu item that opens the window, with its fixed caption.
    static QAction *NewMenuAction(QObject *parent);

private:
    QStandardItemModel *m_model = nullptr;
    QLabel *lblRecord = nullptr;
    QTableView *dgbChanges = nullptr;
};
