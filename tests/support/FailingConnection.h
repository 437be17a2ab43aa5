#pragma once

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"

// A connection that fails on the Nth statement from now (1 = the next one),
// as a broken network or a refusing server would. Statements run by the
// connection itself while opening count too. While unreachable, every
// statement fails as one whose server cannot be reached.
class FailingConnection : public SqlConnection {
public:
    using SqlConnection::SqlConnection;

    void failOnStatement(int n) { m_countdown = n; }
    void setUnreachable(bool on) { m_unreachable = on; }
    // The Nth COMMIT from now (1 = the next one) reaches the database and
    // commits, but the link goes before its reply comes back: the commit
    // fails as one whose outcome is unknown, and the connection is
    // unreachable from then on.
    void loseReplyToCommit(int n = 1) { m_commitsToLostReply = n; }
    QStringList statements() const { return m_statements; }

protected:
    void BeforeStatement(const QString &sql) override
    {
        m_statements << sql;
        if (m_unreachable)
            throw EDatabaseUnreachable(QStringLiteral("Injected: no server answers for: ") + sql);
        if (m_commitsToLostReply > 0 && sql == QLatin1String("COMMIT")
            && --m_commitsToLostReply == 0) {
            runStatement(sql, {});
            m_unreachable = true;
            throw EDatabaseUnreachable(
                QStringLiteral("Injected: the link went with the reply to COMMIT.\nWhether the "
                               "server committed the open transaction is not known."));
        }
        if (m_countdown > 0 && --m_countdown == 0)
            throw EDatabaseError(QStringLiteral("Injected failure of: ") + sql);
    }

private:
    int m_countdown = 0;
    bool m_unreachable = false;
    int m_commitsToLostReply = 0;
    QStringList m_statements;
};
