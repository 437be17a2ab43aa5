#include "config/DialectQuery.h"

#include "platform/sql/SqlConnection.h"

QString ForDialect(SqlConnection &connection, const DialectSql &sql)
{
    connection.Open();
    return sql.text(connection.Dialect());
}

void DialectQuery::SetStatements(const DialectSql &statements)
{
    Close();
    m_statements = statements;
    // The server's text until a connection tells otherwise.
    SetSQL(statements.sqlServer);
}

int DialectQuery::ExecuteStatement()
{
    takeDialectText();
    return Execute();
}

void DialectQuery::InternalOpen()
{
    takeDialectText();
    TQxMSQuery::InternalOpen();
}

void DialectQuery::takeDialectText()
{
    const QString text = ForDialect(CheckedConnection(), m_statements);
    if (text != SQL())
        SetSQL(text); // parameter values of the names that stay are kept
}
