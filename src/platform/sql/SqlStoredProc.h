#pragma once

#include "platform/sql/SqlDataSet.h"

// A stored procedure with in, in/out and out parameters and its return
// value (the parameter RETURN_VALUE). Over ODBC it is the call
// "{? = call name(?, ...)}"; on the embedded backend the embedded server's
// routine of that name runs.
class SqlStoredProc : public SqlDataSet {
    Q_OBJECT
public:
    explicit SqlStoredProc(QObject *parent = nullptr);

    QString StoredProcName() const { return m_name; }
    void SetStoredProcName(const QString &name);

    // Declared by the caller in the routine's order, names without "@".
    SqlParams &Params() { return m_params; }
    SqlParam &ParamByName(const QString &name) override { return m_params.ParamByName(name); }

    // Runs the procedure; out values and RETURN_VALUE land in Params.
    void ExecProc();

protected:
    Statement SelectStatement(bool ordered) const override;

private:
    QString m_name;
    SqlParams m_params;
};
