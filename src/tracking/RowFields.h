#pragma once

// How the record structs map to table columns: each column is a name and a
// pointer to its member, so reading and writing database values is one
// mechanism for every row type.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>
#include <variant>

namespace RowFields {

template <typename Row>
using Member = std::variant<QString Row::*, QDateTime Row::*, int Row::*, std::optional<int> Row::*,
    bool Row::*, QByteArray Row::*>;

template <typename Row> struct Field {
    // Made once with the table: it is looked up for every column of every
    // row read.
    QString name;
    Member<Row> member;
};

inline QVariant toVariant(const QString &value)
{
    return value;
}
inline QVariant toVariant(int value)
{
    return value;
}
inline QVariant toVariant(bool value)
{
    return value;
}
inline QVariant toVariant(const QByteArray &value)
{
    return value;
}

inline QVariant toVariant(const QDateTime &value)
{
    return value.isValid() ? QVariant(value) : QVariant(QMetaType::fromType<QDateTime>());
}

inline QVariant toVariant(const std::optional<int> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

inline void fromVariant(const QVariant &value, QString &out)
{
    out = value.isNull() ? QString() : value.toString();
}

inline void fromVariant(const QVariant &value, QDateTime &out)
{
    out = value.isNull() ? QDateTime() : value.toDateTime();
}

inline void fromVariant(const QVariant &value, std::optional<int> &out)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    out = (!value.isNull() && ok) ? std::optional<int>(number) : std::nullopt;
}

inline void fromVariant(const QVariant &value, int &out)
{
    std::optional<int> number;
    fromVariant(value, number);
    out = number.value_or(0);
}

inline void fromVariant(const QVariant &value, bool &out)
{
    out = !value.isNull() && value.toBool();
}

inline void fromVariant(const QVariant &value, QByteArray &out)
{
    out = value.isNull() ? QByteArray() : value.toByteArray();
}

template <typename Row> QVariant value(const Row &row, const Field<Row> &field)
{
    return std::visit([&row](auto member) { return toVariant(row.*member); }, field.member);
}

template <typename Row> void setValue(Row &row, const Field<Row> &field, const QVariant &value)
{
    std::visit([&row, &value](auto member) { fromVariant(value, row.*member); }, field.member);
}

} // namespace RowFields
