#pragma once

#include "offline/OfflineJournal.h"

#include "platform/ui/utThemeSupport.h"

#include <functional>
#include <optional>

class ISoundPlayer;
class IUserPrompts;
class OfflineScans;
class QPushButton;
class QStandardItemModel;
class QTableView;

// "Scans Waiting for Review": the scans kept offline that the replay would
// not decide alone, oldest first, each with what the replay found. The
// officer works through them one at a time: "Review" runs the scan as the
// live scan would have run then, putting the same warnings and questions
// to the officer; "Discard" drops it, with a reason that is kept. Later
// scans of a booking wait until the earlier ones are done. The journal is
// changed only through OfflineScans; database and journal errors are shown,
// never thrown out of the window.
class TfrmOfflineReview : public TVelmoraThemeForm {
    Q_OBJECT

public:
    enum Column { Scanned, BookNo, Scan, Officer, Found };

    // Asks why a scan is discarded; nothing when the officer cancels.
    using ReasonQuestion = std::function<std::optional<QString>(const JournalEntry &)>;

    TfrmOfflineReview(OfflineScans &offline, IUserPrompts &prompts, ISoundPlayer &sounds,
        QString reviewer, QWidget *parent = nullptr);

    // Tests answer instead of the input box.
    void SetReasonQuestion(ReasonQuestion question) { m_askReason = std::move(question); }

    QTableView *Grid() const { return dgbReview; }
    // The selected scan's id, if one is selected.
    std::optional<QString> SelectedId() const;

    void ReviewSelected();
    void DiscardSelected();

    // How a scan reads in the list: "Check In at INTAKE", "Check Out from
    // INTAKE to COURT".
    static QString ScanText(const JournalEntry &entry);

private:
    void Reload();
    void UpdateButtons();

    OfflineScans &m_offline;
    IUserPrompts &m_prompts;
    ISoundPlayer &m_sounds;
    QString m_reviewer;
    ReasonQuestion m_askReason;
    QList<JournalEntry> m_entries;
    QStandardItemModel *m_model = nullptr;
    QTableView *dgbReview = nullptr;
    QPushButton *btnReview = nullptr;
    QPushButton *btnDiscard = nullptr;
};
