#pragma once

#include "platform/sql/SqlDataSet.h"

// A dataset over a statement with named ":name" parameters. Its ORDER BY is
// a property of its own, appended to the statement, so changing the order
// never means editing the SQL text.
class SqlQuery : public SqlDataSet {
    Q_OBJECT
public:
    explicit SqlQuery(QObject *parent = nullptr);

    QString SQL() const { return m_sql; }
    // Closes the query; parameters keep the values of names that stay.
    void SetSQL(const QString &text);

    // Without the words ORDER BY, kept as given; empty (or blank) for none.
    // Closes the query.
    QString OrderBy() const { return m_orderBy; }
    void SetOrderBy(const QString &orderBy);

    SqlParams &Params() { return m_params; }
    const SqlParams &Params() const { return m_params; }
    SqlParam &ParamByName(const QString &name) override { return m_params.ParamByName(name); }

    // Runs a statement that returns no rows; returns the rows affected.
    int Execute();

    QString UpdatingTable() const override;

protected:
    Statement SelectStatement(bool ordered) const override;

private:
    Statement boundStatement() const;

    QString m_sql;
    QString m_orderBy;
    ParsedStatement m_parsed;
    SqlParams m_params;
};
