#pragma once

#include "tracking/JailBooking.h"
#include "tracking/MovelogDisplay.h"
#include "tracking/MovelogRecord.h"

#include <optional>

class PhotographView;
class TwwRecordViewPanel;

// The station's two record views: the booking panel ("Inmate Details") with
// the photograph, and the location panel ("Inmate Location"). Values are the
// display texts of the tracking layer, masked for a juvenile where the
// viewer's level asks for it.
namespace MovelogPanels {

void LayOutBooking(TwwRecordViewPanel &panel);
void LayOutLocation(TwwRecordViewPanel &panel);

// No booking clears the panel and the photograph.
void ShowBooking(TwwRecordViewPanel &panel, PhotographView &photograph,
    const std::optional<JailBooking> &booking, const JuvenileView &view);
// A number the station could not look up (its database cannot be reached):
// the number and that, never the photograph or name shown before.
void ShowBookingNotLookedUp(
    TwwRecordViewPanel &panel, PhotographView &photograph, const QString &bookNo);
// No record clears the panel.
void ShowLocation(TwwRecordViewPanel &panel, const std::optional<MovelogRecord> &record,
    const JuvenileView &view);

} // namespace MovelogPanels
