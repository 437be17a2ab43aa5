/*
 * Keeps a date box's drop-down calendar in step with its attributes. Each setter stores its value
 * and emits Changed, and the colours' Changed is relayed through the attributes' Changed. The
 * picker answers by reapplying the font and both colours to the calendar.
 */
#include "DateTimePicker.h"

#include <QCalendarWidget>

void TwwCalendarColors::SetMonthBackColor(const QColor &color)
{
    FMonthBackColor = color;
    // Emitted even when the colour is unchanged, so every set reapplies the palette.
    Q_EMIT Changed();
}

void TwwCalendarColors::SetTitleTextColor(const QColor &color)
{
    FTitleTextColor = color;
    Q_EMIT Changed();
}

TwwCalendarAttributes::TwwCalendarAttributes(QObject *parent)
    : QObject(parent)
    , FColors(new TwwCalendarColors(this))
{
    connect(FColors, &TwwCalendarColors::Changed, this, &TwwCalendarAttributes::Changed);
}

void TwwCalendarAttributes::SetFont(const QFont &font)
{
    FFont = font;
    Q_EMIT Changed();
}

TwwDBDateTimePicker::TwwDBDateTimePicker(QWidget *parent)
    : QDateEdit(parent)
    , FCalendarAttributes(new TwwCalendarAttributes(this))
{
    // Switched on before the first apply, since calendarWidget() gives the calendar of a popup
    // editor.
    setCalendarPopup(true);
    connect(FCalendarAttributes, &TwwCalendarAttributes::Changed, this,
        &TwwDBDateTimePicker::ApplyCalendarAttributes);
    ApplyCalendarAttributes();
}

void TwwDBDateTimePicker::ApplyCalendarAttributes()
{
    QCalendarWidget *calendar = calendarWidget();
    calendar->setFont(FCalendarAttributes->Font());
    QPalette palette = calendar->palette();
    // The month background goes to the palette's Base role and the title text to HighlightedText;
    // every other role keeps the calendar's own.
    palette.setColor(QPalette::Base, FCalendarAttributes->Colors()->MonthBackColor());
    palette.setColor(QPalette::HighlightedText, FCalendarAttributes->Colors()->TitleTextColor());
    calendar->setPalette(palette);
}
