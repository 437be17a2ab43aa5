#pragma once

#include <QColor>
#include <QDateEdit>
#include <QFont>
#include <QObject>

// The colours of a date picker's calendar; white unless set, as designed.
class TwwCalendarColors : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor MonthBackColor READ MonthBackColor WRITE SetMonthBackColor)
    Q_PROPERTY(QColor TitleTextColor READ TitleTextColor WRITE SetTitleTextColor)

public:
    using QObject::QObject;

    QColor MonthBackColor() const { return FMonthBackColor; }
    void SetMonthBackColor(const QColor &color);
    QColor TitleTextColor() const { return FTitleTextColor; }
    void SetTitleTextColor(const QColor &color);

Q_SIGNALS:
    void Changed();

private:
    QColor FMonthBackColor = Qt::white;
    QColor FTitleTextColor = Qt::white;
};

// The font and colours of a date picker's drop-down calendar.
class TwwCalendarAttributes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QFont Font READ Font WRITE SetFont)
    Q_PROPERTY(QObject *Colors READ Colors)

public:
    explicit TwwCalendarAttributes(QObject *parent = nullptr);

    QFont Font() const { return FFont; }
    void SetFont(const QFont &font);
    TwwCalendarColors *Colors() const { return FColors; }

Q_SIGNALS:
    void Changed();

private:
    QFont FFont;
    TwwCalendarColors *FColors;
};

// A date box with a drop-down calendar drawn with its calendar attributes.
class TwwDBDateTimePicker : public QDateEdit {
    Q_OBJECT
    Q_PROPERTY(QObject *CalendarAttributes READ CalendarAttributes)

public:
    explicit TwwDBDateTimePicker(QWidget *parent = nullptr);

    TwwCalendarAttributes *CalendarAttributes() const { return FCalendarAttributes; }

private:
    void ApplyCalendarAttributes();

    TwwCalendarAttributes *FCalendarAttributes;
};
