/*
 * Runs a SQL text with named parameters as a dataset. SetSQL parses the text once and rebuilds the
 * parameters. Each select or Execute then binds the current parameter values to the placeholders
 * in order of occurrence. The separate ORDER BY is appended only to an ordered select.
 */
#include "platform/sql/SqlQuery.h"

#include "platform/sql/SqlConnection.h"

#include <QRegularExpression>

SqlQuery::SqlQuery(QObject *parent)
    : SqlDataSet(parent)
{
}

void SqlQuery::SetSQL(const QString &text)
{
    // Closing first keeps an open result from standing for an older text.
    Close();
    m_sql = text;
    m_parsed = ParsedStatement::parse(text);
    m_params.Rebuild(m_parsed.names);
}

void SqlQuery::SetOrderBy(const QString &orderBy)
{
    Close();
    m_orderBy = orderBy;
}

SqlDataSet::Statement SqlQuery::boundStatement() const
{
    Statement statement { m_parsed.sql, {} };
    // Each placeholder takes its own value, so a name used twice binds twice. A name with no
    // parameter makes ParamByName throw.
    for (const QString &name : m_parsed.occurrences)
        statement.values << m_params.ParamByName(name).value;
    return statement;
}

SqlDataSet::Statement SqlQuery::SelectStatement(bool ordered) const
{
    Statement statement = boundStatement();
    if (ordered && !m_orderBy.trimmed().isEmpty())
        statement.sql += QStringLiteral("\nORDER BY ") + m_orderBy;
    return statement;
}

int SqlQuery::Execute()
{
    const Statement statement = boundStatement();
    return CheckedConnection().ExecSQL(statement.sql, statement.values);
}

QString SqlQuery::UpdatingTable() const
{
    // A table set on the base dataset wins. Otherwise the first FROM target in the parsed text is
    // taken, dots and quoting included.
    const QString table = SqlDataSet::UpdatingTable();
    if (!table.isEmpty())
        return table;
    // The first table after FROM, as written.
    static const QRegularExpression from(
        QStringLiteral(R"(\bFROM\s+((?:\[[^\]]*\]|"[^"]*"|[\w#.@$])+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = from.match(m_parsed.sql);
    return match.hasMatch() ? match.captured(1) : QString();
}
