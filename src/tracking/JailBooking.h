#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// The columns of a booking as the station reads them from JailBook.
enum class JailBookColumn {
    KIVID,
    BookNo,
    LName,
    FName,
    MName,
    Title,
    DOB,
    Race,
    Sex,
    Age,
    Height,
    Weight,
    Hair,
    Eyes,
    CellNo,
    Bed,
    EscapeRisk,
    HighProf,
    SuicideW,
    Isolation,
    Trusty,
    BookDate,
    BookTime,
    InmPicture,
    Juvenile,
};

// One JailBook row. Null date-times and absent numbers are columns with no value.
struct JailBooking {
    QString KIVID;
    QString BookNo;
    QString LName;
    QString FName;
    QString MName;
    QString Title;
    QDateTime DOB;
    QString Race;
    QString Sex;
    std::optional<int> Age;
    QString Height;
    std::optional<int> Weight;
    QString Hair;
    QString Eyes;
    QString CellNo;
    QString Bed;
    bool EscapeRisk = false;
    bool HighProf = false;
    bool SuicideW = false;
    bool Isolation = false;
    bool Trusty = false;
    QDateTime BookDate;
    QDateTime BookTime;
    QByteArray InmPicture; // JPEG
    bool Juvenile = false;

    friend bool operator==(const JailBooking &, const JailBooking &) = default;
};

// Every column, in the order the booking query selects them.
const QList<JailBookColumn> &JailBookColumns();

QString JailBookColumnName(JailBookColumn column);

// The label the booking panel shows beside the column; empty for the
// columns that are read but not shown (Title, InmPicture, Juvenile).
QString JailBookColumnLabel(JailBookColumn column);

// The column as a database value and the way back, as for location records.
QVariant JailBookValue(const JailBooking &booking, JailBookColumn column);
void SetJailBookValue(JailBooking &booking, JailBookColumn column, const QVariant &value);
