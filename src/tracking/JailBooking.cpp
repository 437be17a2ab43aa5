/*
 * Maps each JailBookColumn to its database column name, the JailBooking member that holds it and
 * its panel label, through one table indexed by the enum's value. The public functions find a
 * column's row in that table and hand the member to RowFields to read or set it as a QVariant. The
 * table rows must therefore run in the same order as the enum values, and its size must match the
 * enum's count.
 */
#include "JailBooking.h"

#include "RowFields.h"

#include <array>

namespace {

using Field = RowFields::Field<JailBooking>;
using B = JailBooking;

// One table row: the field pairs the database column name with the member pointer, and the label
// is empty for columns read but not shown.
struct Column {
    Field field;
    QLatin1String label;
};

// Indexed by JailBookColumn.
const std::array<Column, 25> &columns()
{
    // Built once on first call. Rows follow the enum, so a new column goes at the same position in
    // both, with the array size raised to match.
    static const std::array<Column, 25> table { {
        { { QLatin1String("KIVID"), &B::KIVID }, QLatin1String("MNI Number") },
        { { QLatin1String("BookNo"), &B::BookNo }, QLatin1String("Booking Number") },
        { { QLatin1String("LName"), &B::LName }, QLatin1String("Last Name") },
        { { QLatin1String("FName"), &B::FName }, QLatin1String("First Name") },
        { { QLatin1String("MName"), &B::MName }, QLatin1String("Middle Name") },
        { { QLatin1String("Title"), &B::Title }, {} },
        { { QLatin1String("DOB"), &B::DOB }, QLatin1String("DOB") },
        { { QLatin1String("Race"), &B::Race }, QLatin1String("Race") },
        { { QLatin1String("Sex"), &B::Sex }, QLatin1String("Sex") },
        { { QLatin1String("Age"), &B::Age }, QLatin1String("Age") },
        { { QLatin1String("Height"), &B::Height }, QLatin1String("Height") },
        { { QLatin1String("Weight"), &B::Weight }, QLatin1String("Weight") },
        { { QLatin1String("Hair"), &B::Hair }, QLatin1String("Hair") },
        { { QLatin1String("Eyes"), &B::Eyes }, QLatin1String("Eyes") },
        { { QLatin1String("CellNo"), &B::CellNo }, QLatin1String("Cell Number") },
        { { QLatin1String("Bed"), &B::Bed }, QLatin1String("Bed") },
        { { QLatin1String("EscapeRisk"), &B::EscapeRisk }, QLatin1String("Escape Risk") },
        { { QLatin1String("HighProf"), &B::HighProf }, QLatin1String("High Profile") },
        { { QLatin1String("SuicideW"), &B::SuicideW }, QLatin1String("Suicide Watch") },
        { { QLatin1String("Isolation"), &B::Isolation }, QLatin1String("Isolation") },
        { { QLatin1String("Trusty"), &B::Trusty }, QLatin1String("Trusty") },
        { { QLatin1String("BookDate"), &B::BookDate }, QLatin1String("Booking Date") },
        { { QLatin1String("BookTime"), &B::BookTime }, QLatin1String("Booking Time") },
        { { QLatin1String("InmPicture"), &B::InmPicture }, {} },
        { { QLatin1String("Juvenile"), &B::Juvenile }, {} },
    } };
    return table;
}

const Column &columnOf(JailBookColumn column)
{
    // at() checks the index, so a value outside the table throws std::out_of_range rather than
    // reading past it.
    return columns().at(static_cast<std::size_t>(column));
}

} // namespace

const QList<JailBookColumn> &JailBookColumns()
{
    // Built once from the table size, so the list holds every enum value from 0 upward in table
    // order.
    static const QList<JailBookColumn> all = [] {
        QList<JailBookColumn> list;
        for (std::size_t i = 0; i < columns().size(); ++i)
            list.append(static_cast<JailBookColumn>(i));
        return list;
    }();
    return all;
}

QString JailBookColumnName(JailBookColumn column)
{
    return columnOf(column).field.name;
}

QString JailBookColumnLabel(JailBookColumn column)
{
    return columnOf(column).label;
}

QVariant JailBookValue(const JailBooking &booking, JailBookColumn column)
{
    return RowFields::value(booking, columnOf(column).field);
}

void SetJailBookValue(JailBooking &booking, JailBookColumn column, const QVariant &value)
{
    RowFields::setValue(booking, columnOf(column).field, value);
}
