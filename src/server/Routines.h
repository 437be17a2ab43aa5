#pragma once

#include "EmbeddedServer.h"

#include <QSqlDatabase>

class IClock;

// How the server's stored procedures are declared and called.
namespace server::detail {

struct ParamSpec {
    const char *name;
    QMetaType::Type type;
    int size; // text parameters: the declared size
    ParamDirection direction;
};

class RoutineCall;

struct RoutineSpec {
    const char *name;
    QList<ParamSpec> params;
    void (*run)(RoutineCall &call);
};

// One call: typed access to the caller's parameters by declared name.
class RoutineCall {
public:
    RoutineCall(QSqlDatabase &db, const IClock &clock, RoutineParameters &params);

    QSqlDatabase &db() { return m_db; }
    const IClock &clock() const { return m_clock; }

    QString text(const char *name) const; // NULL reads as empty text
    bool flag(const char *name) const; // NULL reads as false
    void set(const char *name, const QVariant &value);
    void setResult(const QVariant &value) { set("RETURN_VALUE", value); }

private:
    RoutineParameter *find(const char *name) const;

    QSqlDatabase &m_db;
    const IClock &m_clock;
    RoutineParameters &m_params;
};

QList<RoutineSpec> loginRoutines();
QList<RoutineSpec> numberRoutines();

} // namespace server::detail
