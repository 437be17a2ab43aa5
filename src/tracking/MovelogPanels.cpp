/*
 * Lays out and fills two record view panels. The booking panel goes with its photograph, and the
 * location panel shows one location record. Layout functions name each field by its column name.
 * The Show functions clear the panel, then offer every column's display value through showValue,
 * which sets only controls that exist. A check box given neither a check value nor text is shown
 * greyed and cleared, as a masked flag.
 */
#include "MovelogPanels.h"

#include "platform/ui/PhotographView.h"
#include "platform/ui/RecordViewPanel.h"

namespace {

using Column = JailBookColumn;

// Booking fields take their label from the column; location fields take theirs from the caller.
RecordViewField bookingField(Column column, int width, bool check = false)
{
    return { JailBookColumnName(column), JailBookColumnLabel(column), width, check };
}

RecordViewField locationField(MovelogColumn column, const QString &label, int width)
{
    return { MovelogColumnName(column), label, width, false };
}

// A check box without a value (a masked flag) shows greyed and clear.
void showValue(TwwRecordViewPanel &panel, const QString &field, const DisplayValue &value)
{
    // Show functions offer every column, but only laid-out fields have a control; the rest are
    // skipped here.
    QWidget *control = panel.Control(field);
    if (!control)
        return;
    // Only a QCheckBox with neither a check value nor text counts as masked. A text field with
    // empty text is still set and enabled, which clears any earlier text.
    if (value.check || !value.text.isEmpty() || !control->inherits("QCheckBox")) {
        panel.SetText(field, value.text);
        // A value with no check state clears the box.
        panel.SetChecked(field, value.check.value_or(false));
        control->setEnabled(true);
    } else {
        // Disabling draws the cleared box greyed, so a masked flag does not read as unchecked.
        panel.SetChecked(field, false);
        control->setEnabled(false);
    }
}

} // namespace

void MovelogPanels::LayOutBooking(TwwRecordViewPanel &panel)
{
    panel.SetRows({
        { bookingField(Column::KIVID, 15), bookingField(Column::BookNo, 15) },
        { bookingField(Column::LName, 15), bookingField(Column::FName, 15),
            bookingField(Column::MName, 15) },
        { bookingField(Column::DOB, 10), bookingField(Column::Race, 3),
            bookingField(Column::Sex, 3), bookingField(Column::Age, 3),
            bookingField(Column::Height, 5), bookingField(Column::Weight, 4),
            bookingField(Column::Hair, 4), bookingField(Column::Eyes, 4) },
        { bookingField(Column::CellNo, 30), bookingField(Column::Bed, 10) },
        { bookingField(Column::EscapeRisk, 8, true), bookingField(Column::HighProf, 8, true),
            bookingField(Column::SuicideW, 8, true), bookingField(Column::Isolation, 8, true),
            bookingField(Column::Trusty, 8, true) },
        { bookingField(Column::BookDate, 10), bookingField(Column::BookTime, 10) },
    });
}

void MovelogPanels::LayOutLocation(TwwRecordViewPanel &panel)
{
    panel.SetRows({
        { locationField(MovelogColumn::Status, QStringLiteral("Status"), 14) },
        { locationField(MovelogColumn::Location, QStringLiteral("Current Location"), 20),
            locationField(MovelogColumn::CheckInDate, QStringLiteral("Check In Date"), 10),
            locationField(MovelogColumn::CheckInTime, QStringLiteral("Check In Time"), 10) },
        { locationField(MovelogColumn::NextLocation, QStringLiteral("Next Location"), 20),
            locationField(MovelogColumn::CheckOutDate, QStringLiteral("Check Out Date"), 10),
            locationField(MovelogColumn::CheckOutTime, QStringLiteral("Check Out Time"), 10) },
        { locationField(
              MovelogColumn::CheckInOfficerName, QStringLiteral("Check In Officer Name"), 20),
            locationField(
                MovelogColumn::CheckOutOfficerName, QStringLiteral("Check Out Officer Name"), 20) },
    });
}

void MovelogPanels::ShowBooking(TwwRecordViewPanel &panel, PhotographView &photograph,
    const std::optional<JailBooking> &booking, const JuvenileView &view)
{
    // Clearing comes first so that an absent booking leaves nothing from the booking shown before.
    panel.Clear();
    photograph.Clear();
    if (!booking)
        return;
    for (const Column column : JailBookColumns())
        showValue(panel, JailBookColumnName(column), JailBookDisplay(*booking, column, view));
    // When the view withholds it, the photograph stays cleared from above.
    if (view.photographShows())
        photograph.SetJpeg(booking->InmPicture);
}

void MovelogPanels::ShowBookingNotLookedUp(
    TwwRecordViewPanel &panel, PhotographView &photograph, const QString &bookNo)
{
    panel.Clear();
    photograph.Clear();
    // Text with no check value; the last-name field carries the message that the lookup failed.
    showValue(panel, JailBookColumnName(JailBookColumn::BookNo), { bookNo, {} });
    showValue(panel, JailBookColumnName(JailBookColumn::LName),
        { QStringLiteral("(could not be looked up)"), {} });
}

void MovelogPanels::ShowLocation(
    TwwRecordViewPanel &panel, const std::optional<MovelogRecord> &record, const JuvenileView &view)
{
    // Cleared first, so an absent record shows an empty panel.
    panel.Clear();
    if (!record)
        return;
    for (const MovelogColumn column : MovelogColumns())
        showValue(panel, MovelogColumnName(column), MovelogDisplay(*record, column, view));
}
