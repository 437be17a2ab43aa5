#pragma once

#include "tracking/StationLookups.h"

#include "platform/ui/utThemeSupport.h"

#include <optional>

class QLineEdit;
class QTableWidget;

// "Select A Facility": the facilities in a grid ("Facility", "Description");
// typing searches the facility codes, in upper case, as the letters come.
class TdlgSelectFacility : public TVelmoraThemeForm {
    Q_OBJECT

public:
    explicit TdlgSelectFacility(const QList<Facility> &facilities, QWidget *parent = nullptr);

    // The row chosen; none before OK.
    std::optional<int> SelectedRow() const;
    // Selects the first row whose code begins with the text.
    void Search(const QString &text);

    // Shows the dialog; the facility confirmed with OK (blank when no row is
    // selected), or none for Cancel.
    static std::optional<Facility> Choose(const QList<Facility> &facilities, QWidget *parent);

private:
    QLineEdit *edSearch;
    QTableWidget *grdFacilities;
};
