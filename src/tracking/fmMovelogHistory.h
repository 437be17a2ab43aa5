#pragma once

#include "audit/AuditTrail.h"
#include "platform/ui/utThemeSupport.h"
#include "reports/ReportExport.h"

#include <QString>

#include <memory>

class DataSetModel;
class IUserPrompts;
class JuvenileMaskDelegate;
class MovelogHistoryModel;
class MovelogHistoryQuery;
class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class TQxConfigInfo;
class TQxSQLDatabase;

// "Inmate Location History": the location records of every inmate, or of
// one booking number, with the comments of the selected record below. Read
// only; created once and shown modally by the scan station any number of
// times, keeping the chosen filter between showings.
class TfrmMovelogHistory : public TVelmoraThemeForm {
    Q_OBJECT

public:
    // orvikIni names the site INI file; empty locates it as every program
    // of the suite does.
    explicit TfrmMovelogHistory(
        IUserPrompts &prompts, const QString &orvikIni = QString(), QWidget *parent = nullptr);
    ~TfrmMovelogHistory() override;

    // The scan station's juvenile-view level; "XX" masks juvenile rows.
    void SetJuvenileViewLevel(const QString &level);
    // Who exports the list: the station's user, as the audit trail names them.
    void SetExportActor(const audit::Actor &actor) { m_exportActor = actor; }

    // Export: the list as shown (every row of its filter, juvenile rows
    // masked as on the screen) to `path`, recorded in the audit trail.
    // Errors go to the prompts.
    void ExportTo(const QString &path, reports::ExportFormat format);

    // The station's History: its last booking number goes into the box, then
    // the window is shown modally. Showing reloads, so the box then follows
    // the first listed row when there is one.
    int ShowHistory(const QString &lastInmate);

    // "Record changes…" of the grid: the audit rows of the selected record.
    void ShowRecordChanges();

protected:
    void FormShow() override;
    // Hidden for good (not minimized), the window lets its rows go; the
    // next showing reads them again.
    void hideEvent(QHideEvent *event) override;
    void UpdateFormFont() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void FormCreate();
    void applyColumnWidths();

    void qryMovelogJoinJailBookAfterScroll();
    void rbOneInmateClick();
    void rbAllInmatesClick();
    void edBookNoKeyPress();
    void dgbMovelogCurrentRowChanged(int row);

    // Reads the records again, keeping the filter, and selects the current row.
    void reload();
    void selectCurrentRow();
    void focusList();

    IUserPrompts &m_prompts;
    std::unique_ptr<TQxConfigInfo> QxConfigInfo;
    std::unique_ptr<TQxSQLDatabase> dbJAIL;
    std::unique_ptr<MovelogHistoryQuery> qryMovelogJoinJailBook;
    DataSetModel *dsMovelogJoinJailBook = nullptr;
    MovelogHistoryModel *m_gridModel = nullptr;
    JuvenileMaskDelegate *m_maskDelegate = nullptr;

    QRadioButton *rbAllInmates = nullptr;
    QRadioButton *rbOneInmate = nullptr;
    QLineEdit *edBookNo = nullptr;
    QTableView *dgbMovelog = nullptr;
    QPlainTextEdit *memComments = nullptr;
    QPushButton *pbExport = nullptr;
    QPushButton *pbClose = nullptr;
    audit::Actor m_exportActor;
    QAction *actRecordChanges = nullptr;
};
