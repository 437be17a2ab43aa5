#pragma once

#include "db/QxMSAccess.h"
#include "platform/sql/SqlDialect.h"

class SqlConnection;

// The text of `sql` for the dialect of `connection`, which is opened to
// learn it (the statement would open it anyway). Throws EDatabaseError when
// the statement has no text for that dialect.
QString ForDialect(SqlConnection &connection, const DialectSql &sql);

// A locking query whose statement differs between the dialects: it takes
// the text of its connection's dialect when it opens or runs.
class DialectQuery : public TQxMSQuery {
public:
    explicit DialectQuery(QObject *parent = nullptr)
        : TQxMSQuery(parent)
    {
    }

    const DialectSql &Statements() const { return m_statements; }
    void SetStatements(const DialectSql &statements);

    // Execute() with the dialect's text.
    int ExecuteStatement();

protected:
    void InternalOpen() override;

private:
    void takeDialectText();

    DialectSql m_statements;
};
