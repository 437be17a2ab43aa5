#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class SqlConnection;
class SqlDataSet;
class SqlQuery;
class SqlTable;

// Dataset chores the data modules and windows share. No state of their own.

// The parameter names of a list such as "AGENCY; BOOKNO" or "A, B": ";" and
// "," alike, blanks also separate, a name in double quotes may hold either,
// and a separator at the very end adds one empty name.
QStringList SplitParamNames(const QString &paramNames);

// Closes each dataset (a query or a stored procedure), gives its parameters
// the new values and opens it again, in order, under the hourglass. One name
// takes Values whole; several take the elements of the list Values by
// position. A failure names the dataset ("DataSet: <name>" on a line of its
// own) and stops there.
void RefreshDataSets(
    const QList<SqlDataSet *> &dataSets, const QString &paramNames, const QVariant &values);
void RefreshDataSet(SqlDataSet *dataSet, const QString &paramNames, const QVariant &values);

// Blanks removed, upper case: two ORDER BY texts that normalise alike
// order alike.
QString NormalizeOrderBy(const QString &orderBy);

// Changes each query's ORDER BY only when it really changes, reopening a
// query that was open.
void SetQueriesOrderBy(const QList<SqlQuery *> &queries, const QString &orderBy);
void SetQueryOrderBy(SqlQuery *query, const QString &orderBy);

// Reads the table in the order of these comma-separated columns.
void SetTableOrderFields(SqlTable *table, const QString &fields);

// The first column of the first row of a throw-away read-only query, or a
// null value when no row (or no column) came back. Params bind by position;
// surplus values are ignored and surplus parameters stay unbound.
QVariant GetSingleValue(
    SqlConnection &connection, const QString &sql, const QVariantList &params = {});
