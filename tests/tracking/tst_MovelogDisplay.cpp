/*
 * Tests how the Movelog screens turn stored values into what they show: status codes into words,
 * stored moments into date and time column text, raw stored text by column name, and dates of
 * birth. A DisplayValue is either text or a check-box state. MovelogDisplay and JailBookDisplay
 * produce one for a single column of a location record or a booking. A JuvenileView, built from an
 * access level and whether the booking is juvenile, decides whether columns are masked. When it
 * masks, each column either becomes the [JUVENILE] text, goes blank, or is shown as usual,
 * depending on the column.
 */
#include "tracking/MovelogDisplay.h"

#include "platform/locale/DateTimeText.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(MovelogColumn)
Q_DECLARE_METATYPE(MovelogRecord)
Q_DECLARE_METATYPE(JailBookColumn)
Q_DECLARE_METATYPE(DisplayValue)

namespace {

// Values on this day carry a time of day only. DateColumnText and TimeColumnText show nothing for
// a null value, for Base itself, or for anything before it. Base plus 9:05 still shows a date and
// a time.
const QDateTime Base(QDate(1899, 12, 30), QTime(0, 0));
const QDate Day(2026, 12, 13);

// Text with no check-box state, which is how text columns compare.
DisplayValue text(const QString &value)
{
    return { value, std::nullopt };
}
// A check-box state with empty text, which is how flag columns compare.
DisplayValue box(bool value)
{
    return { QString(), value };
}
// Masked is the placeholder a hidden column shows. Blank is empty text without a check box, so it
// differs from box(false).
const DisplayValue Masked = text(u"[JUVENILE]"_s);
const DisplayValue Blank = text(QString());

// The only pairing the masking rows show to mask: level "XX" exactly, on a juvenile booking.
const JuvenileView MaskedView { u"XX"_s, true };

// The check-out columns are left unset, so they display Blank. CheckInTime sits on Base at 8:05,
// so only its time is shown.
MovelogRecord record()
{
    MovelogRecord r;
    r.Status = 2;
    r.MNINo = u"MNI-555"_s;
    r.BookNo = u"B100"_s;
    r.CheckInDate = QDateTime(Day, QTime(0, 0));
    r.CheckInTime = Base.addSecs(8 * 3600 + 5 * 60);
    r.Location = u"INTAKE"_s;
    r.NextLocation = u"MEDICAL"_s;
    r.Exception = 4;
    r.CheckInOfficerNo = u"P001"_s;
    r.CheckInOfficerName = u"intake1"_s;
    r.Comments = u"Seen by nurse."_s;
    r.Active = true;
    r.UNIQUEKEY = u"0ID5PuchpUy18qLdYQlDxm"_s;
    return r;
}

// FName, MName, Sex, Height, Hair, Eyes and Bed are left unset and display Blank. BookTime is Base
// itself, so the time column is empty. Of the flags, only EscapeRisk is set.
JailBooking booking()
{
    JailBooking b;
    b.KIVID = u"MNI-555"_s;
    b.BookNo = u"B100"_s;
    b.LName = u"DOE"_s;
    b.Title = u"MR"_s;
    b.DOB = QDateTime(QDate(1990, 5, 1), QTime(0, 0));
    b.Race = u"W"_s;
    b.Age = 36;
    b.Weight = 180;
    b.CellNo = u"C-12"_s;
    b.EscapeRisk = true;
    b.BookDate = QDateTime(Day, QTime(0, 0));
    b.BookTime = Base;
    b.InmPicture = QByteArray("\xff\xd8\xff", 3);
    b.Juvenile = true;
    return b;
}

} // namespace

class tst_MovelogDisplay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusText_data();
    void statusText();
    void dateAndTimeColumns_data();
    void dateAndTimeColumns();
    void dateOfBirthInGeneralForm();
    void storedValueText_data();
    void storedValueText();
    void maskingNeedsLevelXXAndAJuvenileBooking_data();
    void maskingNeedsLevelXXAndAJuvenileBooking();
    void locationPanel_data();
    void locationPanel();
    void bookingPanel_data();
    void bookingPanel();
};

void tst_MovelogDisplay::statusText_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");

    // Only codes 1 to 3 have names. Every other code shown here, including 0 and negatives, reads
    // UNKNOWN.
    QTest::newRow("1") << 1 << u"CHECKED IN"_s;
    QTest::newRow("2") << 2 << u"CHECKED OUT"_s;
    QTest::newRow("3") << 3 << u"HISTORY"_s;
    QTest::newRow("0") << 0 << u"UNKNOWN"_s;
    QTest::newRow("4") << 4 << u"UNKNOWN"_s;
    QTest::newRow("-1") << -1 << u"UNKNOWN"_s;
}

void tst_MovelogDisplay::statusText()
{
    QFETCH(int, status);
    QFETCH(QString, expected);
    QCOMPARE(StatusText(status), expected);
}

void tst_MovelogDisplay::dateAndTimeColumns_data()
{
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("dateText");
    QTest::addColumn<QString>("timeText");

    QTest::newRow("no value") << QDateTime() << QString() << QString();
    QTest::newRow("the base itself") << Base << QString() << QString();
    QTest::newRow("before the base") << Base.addDays(-1) << QString() << QString();
    QTest::newRow("a time of day")
        << Base.addSecs(9 * 3600 + 5 * 60) << DateTimeText::shortDate(Base.date())
        << DateTimeText::shortTime(QTime(9, 5));
    // Midnight on a real day still shows a time, 00:00. Only Base and earlier values are blank.
    QTest::newRow("a date") << QDateTime(Day, QTime(0, 0)) << DateTimeText::shortDate(Day)
                            << DateTimeText::shortTime(QTime(0, 0));
}

void tst_MovelogDisplay::dateAndTimeColumns()
{
    QFETCH(QDateTime, value);
    QFETCH(QString, dateText);
    QFETCH(QString, timeText);
    QCOMPARE(DateColumnText(value), dateText);
    QCOMPARE(TimeColumnText(value), timeText);
}

void tst_MovelogDisplay::storedValueText_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");

    // The stored text is parsed according to the column it came from. Date columns give a short
    // date and time columns a short time.
    QTest::newRow("date") << u"CheckOutDate"_s << u"2026-12-13 00:00:00.000"_s
                          << DateTimeText::shortDate(Day);
    QTest::newRow("time of day") << u"CheckInTime"_s << u"1899-12-30 09:05:00.000"_s
                                 << DateTimeText::shortTime(QTime(9, 5));
    // The column name is matched without regard to case, and a stored moment without milliseconds
    // still parses.
    QTest::newRow("name in another case")
        << u"checkindate"_s << u"2026-12-13 00:00:00"_s << DateTimeText::shortDate(Day);
    QTest::newRow("status") << u"Status"_s << u"2"_s << u"CHECKED OUT"_s;
    // Flag columns read "1" as Yes and "0" as No.
    QTest::newRow("flag set") << u"Active"_s << u"1"_s << u"Yes"_s;
    QTest::newRow("flag clear") << u"Active"_s << u"0"_s << u"No"_s;
    QTest::newRow("number") << u"Exception"_s << u"4"_s << u"4"_s;
    QTest::newRow("text") << u"Location"_s << u"INTAKE"_s << u"INTAKE"_s;
    // A date at Base, or text that is not a date, is returned as stored rather than blanked.
    QTest::newRow("date at the base, as stored")
        << u"CheckInDate"_s << u"1899-12-30 00:00:00.000"_s << u"1899-12-30 00:00:00.000"_s;
    QTest::newRow("no date, as stored") << u"CheckInDate"_s << u"soon"_s << u"soon"_s;
    // A name that is not a Movelog column passes its text through unchanged.
    QTest::newRow("no Movelog column") << u"LName"_s << u"1"_s << u"1"_s;
}

void tst_MovelogDisplay::storedValueText()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QCOMPARE(MovelogStoredValueText(column, stored), shown);
}

void tst_MovelogDisplay::dateOfBirthInGeneralForm()
{
    const QDateTime midnight(QDate(1990, 5, 1), QTime(0, 0));
    const QDateTime withTime(QDate(1990, 5, 1), QTime(14, 30));
    // A midnight date of birth shows as a date only. Any other time of day shows date and time,
    // and a null value shows nothing.
    QCOMPARE(GeneralDateTimeText(midnight), DateTimeText::shortDate(midnight.date()));
    QCOMPARE(GeneralDateTimeText(withTime), DateTimeText::dateTime(withTime));
    QCOMPARE(GeneralDateTimeText(QDateTime()), QString());
}

void tst_MovelogDisplay::maskingNeedsLevelXXAndAJuvenileBooking_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("juvenile");
    QTest::addColumn<bool>("masked");

    QTest::newRow("XX, juvenile") << u"XX"_s << true << true;
    QTest::newRow("XX, adult") << u"XX"_s << false << false;
    QTest::newRow("FA, juvenile") << u"FA"_s << true << false;
    // The level must match "XX" exactly: lower case or a trailing blank does not mask, even for a
    // juvenile.
    QTest::newRow("lower case xx") << u"xx"_s << true << false;
    QTest::newRow("XX with a blank") << u"XX "_s << true << false;
    QTest::newRow("no level") << QString() << true << false;
}

void tst_MovelogDisplay::maskingNeedsLevelXXAndAJuvenileBooking()
{
    QFETCH(QString, level);
    QFETCH(bool, juvenile);
    QFETCH(bool, masked);

    const JuvenileView view { level, juvenile };
    QCOMPARE(view.masked(), masked);
    // The photograph is shown exactly when the columns are not masked.
    QCOMPARE(view.photographShows(), !masked);
    // Location serves as a sample column: masked it shows the placeholder, otherwise its stored
    // text.
    QCOMPARE(MovelogDisplay(record(), MovelogColumn::Location, view),
        masked ? Masked : text(u"INTAKE"_s));
}

void tst_MovelogDisplay::locationPanel_data()
{
    QTest::addColumn<MovelogRecord>("shownRecord");
    QTest::addColumn<MovelogColumn>("column");
    QTest::addColumn<DisplayValue>("shown");
    QTest::addColumn<DisplayValue>("masked");

    using C = MovelogColumn;
    // Adds the row's name and its record, which defaults to record(). Only the null-Exception row
    // passes another one.
    const auto row = [](const char *name, const MovelogRecord &r = record()) -> QTestData & {
        return QTest::newRow(name) << r;
    };
    row("Status") << C::Status << text(u"CHECKED OUT"_s) << Masked;
    row("MNINo") << C::MNINo << text(u"MNI-555"_s) << Masked;
    row("BookNo") << C::BookNo << text(u"B100"_s) << Masked;
    row("CheckInDate") << C::CheckInDate << text(DateTimeText::shortDate(Day)) << Masked;
    row("CheckInTime") << C::CheckInTime << text(DateTimeText::shortTime(QTime(8, 5))) << Masked;
    row("CheckOutDate") << C::CheckOutDate << Blank << Masked;
    row("CheckOutTime") << C::CheckOutTime << Blank << Masked;
    row("Location") << C::Location << text(u"INTAKE"_s) << Masked;
    row("NextLocation") << C::NextLocation << text(u"MEDICAL"_s) << Masked;
    row("Exception") << C::Exception << text(u"4"_s) << Masked;
    MovelogRecord noException = record();
    // A null Exception shows Blank, not "0".
    noException.Exception.reset();
    row("Exception NULL", noException) << C::Exception << Blank << Masked;
    row("CheckInOfficerNo") << C::CheckInOfficerNo << text(u"P001"_s) << Masked;
    row("CheckInOfficerName") << C::CheckInOfficerName << text(u"intake1"_s) << Masked;
    row("CheckOutOfficerNo") << C::CheckOutOfficerNo << Blank << Masked;
    row("CheckOutOfficerName") << C::CheckOutOfficerName << Blank << Masked;
    // Comments, Active and UNIQUEKEY are shown as usual under masking. Every other Movelog column
    // becomes the placeholder.
    row("Comments") << C::Comments << text(u"Seen by nurse."_s) << text(u"Seen by nurse."_s);
    row("Active") << C::Active << box(true) << box(true);
    row("UNIQUEKEY") << C::UNIQUEKEY << text(u"0ID5PuchpUy18qLdYQlDxm"_s)
                     << text(u"0ID5PuchpUy18qLdYQlDxm"_s);
}

void tst_MovelogDisplay::locationPanel()
{
    QFETCH(MovelogRecord, shownRecord);
    QFETCH(MovelogColumn, column);
    QFETCH(DisplayValue, shown);
    QFETCH(DisplayValue, masked);

    // The record itself knows nothing of juveniles: the booking on display decides.
    QCOMPARE(MovelogDisplay(shownRecord, column), shown);
    // The two-argument call applies no masking, so it must match the unmasked value.
    QCOMPARE(MovelogDisplay(shownRecord, column, MaskedView), masked);
}

void tst_MovelogDisplay::bookingPanel_data()
{
    QTest::addColumn<JailBookColumn>("column");
    QTest::addColumn<DisplayValue>("shown");
    QTest::addColumn<DisplayValue>("masked");

    using C = JailBookColumn;
    // Columns that identify the inmate or the booking show the placeholder when masked.
    QTest::newRow("KIVID") << C::KIVID << text(u"MNI-555"_s) << Masked;
    QTest::newRow("BookNo") << C::BookNo << text(u"B100"_s) << Masked;
    QTest::newRow("LName") << C::LName << text(u"DOE"_s) << Masked;
    QTest::newRow("FName") << C::FName << Blank << Masked;
    QTest::newRow("MName") << C::MName << Blank << Masked;
    QTest::newRow("DOB") << C::DOB << text(DateTimeText::shortDate(QDate(1990, 5, 1))) << Masked;
    QTest::newRow("CellNo") << C::CellNo << text(u"C-12"_s) << Masked;
    // Descriptive columns and the flags go Blank when masked, whatever their value. So a set
    // EscapeRisk loses its box, not just its tick.
    QTest::newRow("Title") << C::Title << text(u"MR"_s) << Blank;
    QTest::newRow("Race") << C::Race << text(u"W"_s) << Blank;
    QTest::newRow("Sex") << C::Sex << Blank << Blank;
    QTest::newRow("Age") << C::Age << text(u"36"_s) << Blank;
    QTest::newRow("Height") << C::Height << Blank << Blank;
    QTest::newRow("Weight") << C::Weight << text(u"180"_s) << Blank;
    QTest::newRow("Hair") << C::Hair << Blank << Blank;
    QTest::newRow("Eyes") << C::Eyes << Blank << Blank;
    QTest::newRow("Bed") << C::Bed << Blank << Blank;
    QTest::newRow("EscapeRisk") << C::EscapeRisk << box(true) << Blank;
    // An unset flag still shows an unticked box, not Blank.
    QTest::newRow("HighProf") << C::HighProf << box(false) << Blank;
    QTest::newRow("SuicideW") << C::SuicideW << box(false) << Blank;
    QTest::newRow("Isolation") << C::Isolation << box(false) << Blank;
    QTest::newRow("Trusty") << C::Trusty << box(false) << Blank;
    QTest::newRow("BookDate") << C::BookDate << text(DateTimeText::shortDate(Day)) << Masked;
    // Booked at midnight: the time shows empty.
    QTest::newRow("BookTime") << C::BookTime << Blank << Masked;
}

void tst_MovelogDisplay::bookingPanel()
{
    QFETCH(JailBookColumn, column);
    QFETCH(DisplayValue, shown);
    QFETCH(DisplayValue, masked);

    // Every booking column is checked both unmasked and through MaskedView.
    QCOMPARE(JailBookDisplay(booking(), column), shown);
    QCOMPARE(JailBookDisplay(booking(), column, MaskedView), masked);
}

QTEST_APPLESS_MAIN(tst_MovelogDisplay)
#include "tst_MovelogDisplay.moc"
