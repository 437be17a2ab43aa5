/*
 * Turns stored Movelog and booking values into what a cell shows, either text or a check-box
 * state. A juvenile booking's identifying and movement fields are masked for a viewer whose level
 * is "XX". Date and time columns are blank for values at or before the base date.
 * MovelogStoredValueText reuses MovelogDisplay on a record with only one field set, so audit-trail
 * text is rendered in the same forms.
 */
#include "MovelogDisplay.h"

#include "platform/locale/DateTimeText.h"

namespace {

DisplayValue text(QString value)
{
    // No check state marks a text cell.
    return { std::move(value), std::nullopt };
}

DisplayValue checkBox(bool value)
{
    // Empty text with a check state marks a check box.
    return { QString(), value };
}

DisplayValue juvenileMask()
{
    return text(QString::fromUtf16(JuvenileMaskText));
}

QString numberText(std::optional<int> value)
{
    return value ? QString::number(*value) : QString();
}

// Compared by its parts: a local date-time made for the base would ask the
// C library for that day's zone offset at every cell of a grid.
bool atOrBeforeBase(const QDateTime &value)
{
    // Only the base's date is used, and it is computed once.
    static const QDate baseDate = DateTimeBase().date();
    // A null or invalid value counts as no value.
    if (!value.isValid())
        return true;
    const QDate date = value.date();
    // Example: on the base date only exactly 00:00 is blank; 00:01 that day shows, and any earlier
    // day is blank.
    return date < baseDate || (date == baseDate && value.time() == QTime(0, 0));
}

} // namespace

bool JuvenileView::masked() const
{
    // The match is exact and case-sensitive; any other level, an empty one included, sees
    // everything.
    return bookingJuvenile && viewerLevel == QLatin1String("XX");
}

QString StatusText(int status)
{
    switch (status) {
    case MovelogStatus::CheckedIn:
        return QStringLiteral("CHECKED IN");
    case MovelogStatus::CheckedOut:
        return QStringLiteral("CHECKED OUT");
    case MovelogStatus::History:
        return QStringLiteral("HISTORY");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QString DateColumnText(const QDateTime &value)
{
    return atOrBeforeBase(value) ? QString() : DateTimeText::shortDate(value.date());
}

QString TimeColumnText(const QDateTime &value)
{
    return atOrBeforeBase(value) ? QString() : DateTimeText::shortTime(value.time());
}

QString GeneralDateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    // A time of exactly midnight shows the date alone.
    if (value.time() == QTime(0, 0))
        return DateTimeText::shortDate(value.date());
    return DateTimeText::dateTime(value);
}

DisplayValue MovelogDisplay(
    const MovelogRecord &record, MovelogColumn column, const JuvenileView &view)
{
    using C = MovelogColumn;
    switch (column) {
    // These three columns show even for a masked viewer.
    case C::Comments:
        return text(record.Comments);
    case C::Active:
        return checkBox(record.Active);
    case C::UNIQUEKEY:
        return text(record.UNIQUEKEY);
    default:
        break;
    }
    // Every other column names the inmate's movements.
    if (view.masked())
        return juvenileMask();

    switch (column) {
    case C::Status:
        return text(StatusText(record.Status));
    case C::CheckInDate:
        return text(DateColumnText(record.CheckInDate));
    case C::CheckOutDate:
        return text(DateColumnText(record.CheckOutDate));
    case C::CheckInTime:
        return text(TimeColumnText(record.CheckInTime));
    case C::CheckOutTime:
        return text(TimeColumnText(record.CheckOutTime));
    case C::Exception:
        return text(numberText(record.Exception));
    default:
        // Any other column uses the generic value's string form.
        return text(MovelogValue(record, column).toString());
    }
}

QString MovelogStoredValueText(const QString &column, const QString &stored)
{
    // Names match case-insensitively, and the first matching column is used.
    for (const MovelogColumn candidate : MovelogColumns()) {
        if (MovelogColumnName(candidate).compare(column, Qt::CaseInsensitive) != 0)
            continue;
        // A default record with only this column set, shown with the default, unmasked view.
        MovelogRecord record;
        SetMovelogValue(record, candidate, stored);
        const DisplayValue shown = MovelogDisplay(record, candidate);
        if (shown.check)
            return *shown.check ? QStringLiteral("Yes") : QStringLiteral("No");
        // An empty display, such as a date at or before the base, gives back the stored text.
        return shown.text.isEmpty() ? stored : shown.text;
    }
    return stored;
}

DisplayValue JailBookDisplay(
    const JailBooking &booking, JailBookColumn column, const JuvenileView &view)
{
    using C = JailBookColumn;
    // When masked, identifying columns and DOB show the mask text, while flags and other columns
    // show empty text.
    const bool masked = view.masked();
    switch (column) {
    case C::KIVID:
    case C::BookNo:
    case C::LName:
    case C::FName:
    case C::MName:
    case C::CellNo:
    case C::BookDate:
    case C::BookTime:
        if (masked)
            return juvenileMask();
        break;
    case C::DOB:
        return masked ? juvenileMask() : text(GeneralDateTimeText(booking.DOB));
    case C::EscapeRisk:
    case C::HighProf:
    case C::SuicideW:
    case C::Isolation:
    case C::Trusty:
    case C::Juvenile:
        // A masked flag is empty text, not an unchecked box.
        return masked ? text({}) : checkBox(JailBookValue(booking, column).toBool());
    case C::InmPicture:
        // The photograph is an image, not text; see JuvenileView::photographShows.
        return text({});
    default:
        if (masked)
            return text({});
        break;
    }

    // Reached only when unmasked.
    switch (column) {
    case C::BookDate:
        return text(DateColumnText(booking.BookDate));
    case C::BookTime:
        return text(TimeColumnText(booking.BookTime));
    case C::Age:
        return text(numberText(booking.Age));
    case C::Weight:
        return text(numberText(booking.Weight));
    default:
        return text(JailBookValue(booking, column).toString());
    }
}
