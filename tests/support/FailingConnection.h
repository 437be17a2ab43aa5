#pragma once

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

// A connection that fails on the Nth statement from now (1 = the next one),
// as a broken network or a refusing server would. Statements run by the
// connection itself while opening count too.
class FailingConnection : public SqlConnection {
public:
    using SqlConnection::SqlConnection;

    void failOnStatement(int n) { m_countdown = n; }
    QStringList statements() const { return m_statements; }

protected:
    void BeforeStatement(const QString &sql) override
    {
        m_statements << sql;
        if (m_countdown > 0 && --m_countdown == 0)
            throw EDatabaseError(QStringLiteral("Injected failure of: ") + sql);
    }

private:
    int m_countdown = 0;
    QStringList m_statements;
};
