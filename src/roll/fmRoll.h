#pragma once

#include "roll/Roll.h"
#include "roll/RollContext.h"

#include "platform/ui/utThemeSupport.h"

#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class QTimer;
class RollInmatesModel;
class RollLocationsModel;

// "Roll": who is where now in the station's facility, from the movement log
// alone. The locations with in / capacity, en route and overdue (warning
// colour), the totals line, who is at the selected location, the inmates
// en route (overdue first) and those unaccounted for, juveniles masked as
// the history masks them. It reads the log again whenever the change feed
// says another station committed, and works the minutes out again as they
// pass. Reads only; the count it opens writes.
class TfrmRoll : public TVelmoraThemeForm {
    Q_OBJECT

public:
    explicit TfrmRoll(RollContext context, QWidget *parent = nullptr);
    ~TfrmRoll() override;

    // Opens the count window for a location (empty: the whole facility);
    // the station fills it.
    std::function<void(const QString &location)> OpenCount;

    // Reads the log and the rules again.
    void Reload();
    const roll::Roll &CurrentRoll() const { return m_roll; }
    // The location whose inmates are listed; empty for none.
    QString SelectedLocation() const;
    void SelectLocation(const QString &location);

    // How often the minutes are worked out again without a read.
    static constexpr int MinuteMilliseconds = 30000;

private:
    void buildControls();
    // The roll again from the rows last read, at the clock's time.
    void recompute();
    void showRoll();
    void showSelectedLocation();
    void selectLocation(const QString &location, int column);

    RollContext m_context;
    roll::SiteLocations m_site;
    QList<roll::CustodyRow> m_rows;
    roll::Roll m_roll;

    QLabel *lblTotals = nullptr;
    QLabel *lblState = nullptr;
    QLabel *lblPresent = nullptr;
    QTableView *grdLocations = nullptr;
    QTableView *grdPresent = nullptr;
    QTableView *grdEnRoute = nullptr;
    QTableView *grdUnaccounted = nullptr;
    QPushButton *btnCount = nullptr;
    QPushButton *btnClose = nullptr;
    RollLocationsModel *m_locations = nullptr;
    RollInmatesModel *m_present = nullptr;
    RollInmatesModel *m_enRoute = nullptr;
    RollInmatesModel *m_unaccounted = nullptr;
    QTimer *m_minutes = nullptr;
};
