#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

enum class ParamDirection { Input, InputOutput, Output, ReturnValue };

// A named statement or procedure parameter.
struct SqlParam {
    QString name;
    QVariant value;
    QMetaType::Type type = QMetaType::UnknownType; // taken from the value when unknown
    int size = 0; // declared size of a text parameter
    ParamDirection direction = ParamDirection::Input;

    bool IsNull() const { return value.isNull(); }
    QString AsString() const { return value.toString(); }
    int AsInteger() const { return value.toInt(); }
    bool AsBoolean() const { return value.toBool(); }
    void SetValue(const QVariant &v) { value = v; }
};

// Parameters by name (without regard to letter case) and by position.
class SqlParams {
public:
    int Count() const { return int(m_params.size()); }
    SqlParam &operator[](int index) { return m_params[index]; }
    const SqlParam &operator[](int index) const { return m_params[index]; }

    // Throws EDatabaseError "Parameter '<name>' not found" when missing.
    SqlParam &ParamByName(const QString &name);
    const SqlParam &ParamByName(const QString &name) const;
    SqlParam *FindParam(const QString &name);

    SqlParam &Add(const QString &name, QMetaType::Type type = QMetaType::UnknownType,
        ParamDirection direction = ParamDirection::Input, int size = 0);
    void Clear() { m_params.clear(); }

    // Keeps the values of parameters whose names stay, drops the others.
    void Rebuild(const QStringList &names);

    QList<SqlParam>::iterator begin() { return m_params.begin(); }
    QList<SqlParam>::iterator end() { return m_params.end(); }
    QList<SqlParam>::const_iterator begin() const { return m_params.begin(); }
    QList<SqlParam>::const_iterator end() const { return m_params.end(); }

private:
    QList<SqlParam> m_params;
};

// A statement with named ":name" parameters turned into "?" placeholders.
// Quoted texts ('...', "...", [...]) and comments are left alone; "::" is a
// literal colon. A name used twice binds the same parameter twice.
struct ParsedStatement {
    QString sql; // with "?" placeholders
    QStringList names; // distinct names, in order of first appearance
    QStringList occurrences; // the name of every placeholder, in order

    static ParsedStatement parse(const QString &text);
};
