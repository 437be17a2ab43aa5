/*
 * Tests the column tables and value conversion of Movelog and JailBook records, plus the helpers
 * that split date and time values and join notes. The column tests read names and labels in
 * declaration order. The round-trip tests write a value with SetMovelogValue or SetJailBookValue,
 * read it back, and compare its type, its nullness and its value. Each round trip starts from a
 * record whose fields already hold non-default values, so a row that writes null shows whether the
 * setter really replaces what was there. Date and note helpers are checked with fixed worked
 * examples.
 */
#include "tracking/JailBooking.h"
#include "tracking/MovelogRecord.h"

#include <QTest>

using namespace Qt::StringLiterals;

// QTest::addColumn and QFETCH can only carry types known to the meta-type system, so both column
// enums are declared here.
Q_DECLARE_METATYPE(MovelogColumn)
Q_DECLARE_METATYPE(JailBookColumn)

class tst_MovelogRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void columnsInDeclarationOrder();
    void movelogValuesRoundTrip_data();
    void movelogValuesRoundTrip();
    void jailBookColumnsAndLabels();
    void jailBookValuesRoundTrip_data();
    void jailBookValuesRoundTrip();
    void datesAndTimesAreStoredApart();
    void appendNote_data();
    void appendNote();
};

void tst_MovelogRecord::columnsInDeclarationOrder()
{
    QStringList names;
    for (MovelogColumn column : MovelogColumns())
        names.append(MovelogColumnName(column));
    QCOMPARE(names,
        (QStringList { u"Status"_s, u"MNINo"_s, u"BookNo"_s, u"CheckInDate"_s, u"CheckInTime"_s,
            u"CheckOutDate"_s, u"CheckOutTime"_s, u"Location"_s, u"NextLocation"_s, u"Exception"_s,
            u"CheckInOfficerNo"_s, u"CheckInOfficerName"_s, u"CheckOutOfficerNo"_s,
            u"CheckOutOfficerName"_s, u"Comments"_s, u"Active"_s, u"UNIQUEKEY"_s }));
}

void tst_MovelogRecord::movelogValuesRoundTrip_data()
{
    QTest::addColumn<MovelogColumn>("column");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");

    const QDateTime when(QDate(2026, 12, 13), QTime(0, 0));
    // A null QVariant that still has the QDateTime type: a null date must read back typed, not as
    // an invalid QVariant.
    const QVariant noDateTime(QMetaType::fromType<QDateTime>());
    QTest::newRow("status") << MovelogColumn::Status << QVariant(2) << QVariant(2);
    // Text is converted on write: "3" comes back as the int 3.
    QTest::newRow("status as text") << MovelogColumn::Status << QVariant(u"3"_s) << QVariant(3);
    // A null Status reads back as 0, not null, unlike Exception in the row below, which keeps a
    // typed null int.
    QTest::newRow("status null") << MovelogColumn::Status << QVariant() << QVariant(0);
    QTest::newRow("location") << MovelogColumn::Location << QVariant(u"INTAKE"_s)
                              << QVariant(u"INTAKE"_s);
    QTest::newRow("comments null") << MovelogColumn::Comments << QVariant() << QVariant(QString());
    QTest::newRow("date") << MovelogColumn::CheckOutDate << QVariant(when) << QVariant(when);
    QTest::newRow("date null") << MovelogColumn::CheckOutDate << QVariant() << noDateTime;
    QTest::newRow("exception") << MovelogColumn::Exception << QVariant(3) << QVariant(3);
    QTest::newRow("exception null stays null")
        << MovelogColumn::Exception << QVariant() << QVariant(QMetaType::fromType<int>());
    // Active is stored as a flag: 1 reads back as true, and null reads back as false.
    QTest::newRow("active") << MovelogColumn::Active << QVariant(1) << QVariant(true);
    QTest::newRow("active null") << MovelogColumn::Active << QVariant() << QVariant(false);
    QTest::newRow("key") << MovelogColumn::UNIQUEKEY << QVariant(u"0ID5PuchpUy18qLdYQlDxm"_s)
                         << QVariant(u"0ID5PuchpUy18qLdYQlDxm"_s);
}

void tst_MovelogRecord::movelogValuesRoundTrip()
{
    QFETCH(MovelogColumn, column);
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);

    // Preset values (9, 2001-01-01, 4, true) differ from every expected result, so a setter that
    // ignored a null write would fail the comparison.
    MovelogRecord record;
    record.Status = 9;
    record.CheckOutDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0));
    record.Exception = 4;
    record.Active = true;
    SetMovelogValue(record, column, written);
    const QVariant value = MovelogValue(record, column);
    // Type and nullness are checked on their own so that a typed null and a default value such as
    // 0 cannot pass for each other.
    QCOMPARE(value.metaType(), read.metaType());
    QCOMPARE(value.isNull(), read.isNull());
    QCOMPARE(value, read);
}

void tst_MovelogRecord::jailBookColumnsAndLabels()
{
    QStringList names;
    QStringList labels;
    for (JailBookColumn column : JailBookColumns()) {
        names.append(JailBookColumnName(column));
        labels.append(JailBookColumnLabel(column));
    }
    QCOMPARE(names.join(u", "),
        u"KIVID, BookNo, LName, FName, MName, Title, DOB, Race, Sex, Age, Height, Weight, "
        u"Hair, Eyes, CellNo, Bed, EscapeRisk, HighProf, SuicideW, Isolation, Trusty, "
        u"BookDate, BookTime, InmPicture, Juvenile"_s);
    // Title, InmPicture and Juvenile have empty labels, which gives the empty fields between
    // pipes, e.g. "Middle Name||DOB" and the two empty fields after "Booking Time".
    QCOMPARE(labels.join(u'|'),
        u"MNI Number|Booking Number|Last Name|First Name|Middle Name||DOB|Race|Sex|Age|"
        u"Height|Weight|Hair|Eyes|Cell Number|Bed|Escape Risk|High Profile|Suicide Watch|"
        u"Isolation|Trusty|Booking Date|Booking Time||"_s);
}

void tst_MovelogRecord::jailBookValuesRoundTrip_data()
{
    QTest::addColumn<JailBookColumn>("column");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");

    QTest::newRow("age") << JailBookColumn::Age << QVariant(34) << QVariant(34);
    QTest::newRow("age null") << JailBookColumn::Age << QVariant()
                              << QVariant(QMetaType::fromType<int>());
    // Text that is not a number clears Weight to a typed null int rather than keeping the preset
    // 180.
    QTest::newRow("weight not a number")
        << JailBookColumn::Weight << QVariant(u"heavy"_s) << QVariant(QMetaType::fromType<int>());
    // Raw bytes must round-trip unchanged, including bytes that are not valid text.
    QTest::newRow("picture") << JailBookColumn::InmPicture
                             << QVariant(QByteArray("\xff\xd8\xff", 3))
                             << QVariant(QByteArray("\xff\xd8\xff", 3));
    QTest::newRow("juvenile") << JailBookColumn::Juvenile << QVariant(true) << QVariant(true);
    QTest::newRow("dob") << JailBookColumn::DOB
                         << QVariant(QDateTime(QDate(1990, 5, 1), QTime(0, 0)))
                         << QVariant(QDateTime(QDate(1990, 5, 1), QTime(0, 0)));
}

void tst_MovelogRecord::jailBookValuesRoundTrip()
{
    QFETCH(JailBookColumn, column);
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);

    JailBooking booking;
    // Non-default Weight, so the "weight not a number" row can show that the old value is dropped.
    booking.Weight = 180;
    SetJailBookValue(booking, column, written);
    const QVariant value = JailBookValue(booking, column);
    QCOMPARE(value.metaType(), read.metaType());
    QCOMPARE(value.isNull(), read.isNull());
    QCOMPARE(value, read);
}

void tst_MovelogRecord::datesAndTimesAreStoredApart()
{
    const QDateTime moment(QDate(2026, 12, 13), QTime(23, 59, 58, 500));
    // DatePart keeps the calendar day at midnight: 2026-12-13 23:59:58.500 becomes 2026-12-13
    // 00:00.
    QCOMPARE(DatePart(moment), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
    // TimePart keeps the clock time, milliseconds included, on the base day that DateTimeBase
    // returns: 23:59:58.500 moves to 1899-12-30.
    QCOMPARE(TimePart(moment), QDateTime(QDate(1899, 12, 30), QTime(23, 59, 58, 500)));
    QCOMPARE(DateTimeBase(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

void tst_MovelogRecord::appendNote_data()
{
    QTest::addColumn<QString>("comments");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("expected");

    // An empty note leaves the comments as they are, and empty comments take the note alone.
    QTest::newRow("no note") << u"Seen by nurse."_s << QString() << u"Seen by nurse."_s;
    QTest::newRow("no comments") << QString() << u"NOTE.  X"_s << u"NOTE.  X"_s;
    QTest::newRow("both") << u"Seen by nurse."_s << u"NOTE.  X"_s
                          << u"Seen by nurse.\r\nNOTE.  X"_s;
    // Comments that already end in CRLF still get another CRLF before the note, which leaves one
    // blank line between them.
    QTest::newRow("comments ending in a line break")
        << u"Seen.\r\n"_s << u"NOTE.  X"_s << u"Seen.\r\n\r\nNOTE.  X"_s;
}

void tst_MovelogRecord::appendNote()
{
    QFETCH(QString, comments);
    QFETCH(QString, note);
    QFETCH(QString, expected);
    QCOMPARE(AppendNote(comments, note), expected);
}

// The tests need no application object, so none is created.
QTEST_APPLESS_MAIN(tst_MovelogRecord)
#include "tst_MovelogRecord.moc"
