#pragma once

#include "roll/Count.h"
#include "roll/CountSheet.h"
#include "roll/RollContext.h"

#include "platform/ui/utThemeSupport.h"

#include <functional>
#include <optional>

class BookNoEdit;
class CountLinesModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableView;

// "Count": an officer counts one location (with those under it) or the
// whole facility. Wristbands are scanned into the booking-number box (a
// scanner's burst as at the station), or inmates marked by hand on the
// expected list, or a headcount entered instead; the discrepancy list says
// for each difference where the log places the inmate, and takes the
// officer's explanation. The expected list follows other stations' moves
// as the change feed tells of them. Closing the count records it whole;
// nothing is written before. The count sheet is written as PDF (or printed
// when a printer exists) without holding up the scanning.
class TfrmCount : public TVelmoraThemeForm {
    Q_OBJECT

public:
    // `location` empty: the whole facility.
    TfrmCount(RollContext context, const QString &location, QWidget *parent = nullptr);
    ~TfrmCount() override;

    // The steps behind the controls, for the program's tests.
    roll::ScanTaken Scan(const QString &bookNo, const QString &source);
    void Mark(const QString &bookNo);
    void SetHeadcount(std::optional<int> headcount);
    void Explain(const QString &bookNo, const QString &explanation);
    // Asks, records the count and closes the window; false when the officer
    // said No or the recording failed (said in an error box; nothing lost).
    bool CloseCount();
    // The sheet of the expected list as it stands.
    roll::CountSheet Sheet() const;
    // Writes it to `path` on a thread of its own; sheetWritten tells when.
    void WriteSheet(const QString &path);

    const roll::Count &CurrentCount() const { return m_count; }
    // The key the count was recorded under; empty until then.
    QString RecordedKey() const { return m_recordedKey; }

Q_SIGNALS:
    // The sheet is in `path`; an empty `failure` when all went well.
    void sheetWritten(const QString &path, const QString &failure);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

private:
    void buildControls();
    // Starts again for the location chosen in the box.
    void startCount(const QString &location);
    // Reads where the log places the inmates of the scope, and where those
    // who left it went.
    void followTheLog();
    void showCount();
    void scanFromBox(quint64 enterTimestamp);
    void chooseSheetFile();
    void printSheet();
    // Paints the sheet of the moment on a thread of its own; `done` runs
    // on the window's thread, given the failure (empty when none), unless
    // the window has closed.
    void paintAside(std::function<void(const roll::CountSheet &)> paint,
        std::function<void(const QString &failure)> done);

    RollContext m_context;
    roll::SiteLocations m_site;
    roll::Count m_count;
    QString m_recordedKey;

    QComboBox *dcbLocation = nullptr;
    BookNoEdit *edBookNo = nullptr;
    QLabel *lblLastScan = nullptr;
    QLabel *lblTotals = nullptr;
    QCheckBox *cbHeadcount = nullptr;
    QSpinBox *spnHeadcount = nullptr;
    QTableView *grdExpected = nullptr;
    QTableView *grdDiscrepancies = nullptr;
    QPushButton *btnSheet = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnCloseCount = nullptr;
    QPushButton *btnCancel = nullptr;
    CountLinesModel *m_expected = nullptr;
    CountLinesModel *m_discrepancies = nullptr;
};
