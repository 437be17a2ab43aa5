#pragma once

#include "audit/AuditTrail.h"

class SqlConnection;

// The audit trail's statements on a program connection, inside whatever
// transaction it has open.
audit::Session AuditSessionOn(SqlConnection &connection);

// The audit rows of one record of `table`, oldest first.
QList<audit::Entry> AuditRowsOf(
    SqlConnection &connection, const QString &table, const QString &recordKey);

// The program's own account, computer and file name, with the officer number
// when one is known.
audit::Actor ProgramActor(const QString &loginName = {}, const QString &officerNo = {});
