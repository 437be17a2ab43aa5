#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class IClock;
class QSqlDatabase;

// The embedded database server: what the SQL layer's embedded dialect calls
// into in place of the routines a SQL Server site runs itself.
namespace server {

enum class ParamDirection { Input, InputOutput, Output, ReturnValue };

// One parameter of a stored-procedure call, as the caller binds it by name.
// Names carry no '@'; RETURN_VALUE is the routine's result.
struct RoutineParameter {
    QString name;
    QMetaType::Type type = QMetaType::QString;
    int size = 0; // declared size of a text parameter; 0 when not a text
    ParamDirection direction = ParamDirection::Input;
    QVariant value;
};
using RoutineParameters = QList<RoutineParameter>;

// Routine names are matched without regard to letter case, without a
// leading "dbo." and without a trailing ";1" group number.
bool hasRoutine(const QString &name);

// Runs the stored procedure `name` on the open embedded database `db`,
// reading the in values of `params` and writing back the out values and
// RETURN_VALUE. Throws EDatabaseError for an unknown routine, a missing or
// oversized parameter, or a failing statement.
void callRoutine(QSqlDatabase &db, const QString &name, RoutineParameters &params);

// The same with the clock that logins, lockouts and password ages are
// judged by; the overload above uses the system clock.
void callRoutine(
    QSqlDatabase &db, const QString &name, RoutineParameters &params, const IClock &clock);

// Registers the server's scalar functions (fnqx_CheckPassword,
// fnqx_EncryptPassword, fnqx_GetUniqueID(newid()), fnqx_PersonHasOffenseAccess,
// and fnqx_ColumnLength(table, column) standing in for COLUMNPROPERTY's
// 'PRECISION') on an open embedded connection. The SQL layer calls it on every embedded connection
// it opens.
void registerFunctions(QSqlDatabase &db);

} // namespace server
