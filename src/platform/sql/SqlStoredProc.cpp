/*
 * Runs a named stored procedure through the checked connection with its parameters. It cannot
 * serve as a row source: a select fails, naming the procedure.
 */
#include "platform/sql/SqlStoredProc.h"

#include "platform/sql/SqlConnection.h"

SqlStoredProc::SqlStoredProc(QObject *parent)
    : SqlDataSet(parent)
{
}

void SqlStoredProc::SetStoredProcName(const QString &name)
{
    Close();
    m_name = name.trimmed();
}

void SqlStoredProc::ExecProc()
{
    if (m_name.isEmpty())
        Fail(QStringLiteral("%1 has no stored procedure name").arg(DisplayName()));
    CheckedConnection().ExecProc(m_name, m_params);
}

SqlDataSet::Statement SqlStoredProc::SelectStatement(bool) const
{
    Fail(QStringLiteral("The stored procedure %1 returns no rows; run it with ExecProc")
             .arg(m_name));
}
