#pragma once

#include "reports/ReportExport.h"
#include "reports/ReportRun.h"

#include "platform/ui/utThemeSupport.h"

#include <QString>

#include <memory>

class IUserPrompts;
class QChartView;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class StationSession;

// "Reports": the reports a supervisor hands on, for a range of days and a
// facility of the station's site. A report runs on a thread of its own
// (ReportRunner) while a progress bar and Cancel show; its table can be
// sorted, its chart sits beside it, and Export writes the table as shown
// (masked for the station's user, in the order shown) to CSV or PDF,
// recorded in the audit trail. Reads through the station's session; owns
// only its runner and its last result. Opened only for a user with "FA" for
// JAIL/TRACKING/REPORTS (the station checks).
namespace reports {

class ReportRunner;
class ReportTableModel;

class ReportsWindow : public TVelmoraThemeForm {
    Q_OBJECT

public:
    ReportsWindow(StationSession &session, IUserPrompts &prompts, QWidget *parent = nullptr);
    ~ReportsWindow() override;

    // Runs the report the controls ask for.
    void Run();
    // Writes what is shown to `path`; errors go to the prompts.
    void ExportTo(const QString &path, ExportFormat format);

private:
    void createControls();
    void loadFacilities();
    void kindChosen();
    void running(bool on);
    void shown(std::shared_ptr<const ReportResult> result);
    void exportChosen();
    ReportRequest request() const;

    StationSession &m_session;
    IUserPrompts &m_prompts;
    ReportRunner *m_runner = nullptr;
    std::shared_ptr<const ReportResult> m_result;
    ReportRequest m_shownRequest;

    QComboBox *cbReport = nullptr;
    QDateEdit *edFrom = nullptr;
    QDateEdit *edTo = nullptr;
    QComboBox *cbFacility = nullptr;
    QLineEdit *edBookNo = nullptr;
    QPushButton *pbRun = nullptr;
    QProgressBar *pgRun = nullptr;
    QPushButton *pbCancel = nullptr;
    ReportTableModel *m_model = nullptr;
    QSortFilterProxyModel *m_sorted = nullptr;
    QTableView *tvReport = nullptr;
    QChartView *chReport = nullptr;
    QSplitter *m_split = nullptr;
    QLabel *lbRows = nullptr;
    QPushButton *pbExport = nullptr;
    QPushButton *pbClose = nullptr;
};

} // namespace reports
