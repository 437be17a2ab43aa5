#pragma once

#include "platform/sql/SqlConnection.h"

namespace alerts {

// Runs `sql`, hands each row to `read`, and gives the statement back once
// all are read, so no read stays open across turns of the event loop.
template <typename Read>
void eachRow(SqlConnection &connection, const QString &sql, const QVariantList &values, Read read)
{
    SqlRows rows = connection.runStatement(sql, values);
    while (rows.next())
        read(rows);
    connection.recycle(sql, std::move(rows));
}

} // namespace alerts
