/*
 * Reads the connection library through a fresh connection on each call. SiteReader builds a
 * read-only query on a connection made from the current ConnectionString, and the statement text
 * is chosen by that connection's dialect. When the reader goes out of scope at the end of each
 * method, both the query and the connection go with it, so nothing is kept between calls.
 */
#include "config/QxConfigInfo.h"

#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlQuery.h"

#include <memory>

namespace {

// A throw-away connection to the site database, reading without waiting
// for locks; the query is freed before its connection.
struct SiteReader {
    explicit SiteReader(const QString &connectString)
    {
        connection.SetDefaultLockTimeout(-1);
        connection.SetConnectString(connectString);
        query.reset(connection.CreateDataSet());
        // Read-only, since both statements only select.
        query->SetReadOnly(true);
    }

    // Declared before query, and members are destroyed in reverse order, so the query is destroyed
    // first.
    SqlConnection connection;
    std::unique_ptr<SqlQuery> query;
};

} // namespace

QString TQxConfigInfo::LookupStatement(const QString &AFieldName, bool sqlServer)
{
    // The program name is bound, never spliced into the text.
    return QStringLiteral("SELECT ") + AFieldName + QStringLiteral(", UseInitial ")
        + (sqlServer ? QStringLiteral("FROM ConnectLib (readuncommitted) ")
                     : QStringLiteral("FROM ConnectLib "))
        + QStringLiteral("WHERE ProgramID = :ProgramID");
}

QString TQxConfigInfo::ProgramListStatement(bool sqlServer)
{
    return sqlServer
        ? QStringLiteral("SELECT ProgramID FROM ConnectLib (readuncommitted) ORDER BY ProgramID")
        : QStringLiteral("SELECT ProgramID FROM ConnectLib ORDER BY ProgramID");
}

QString TQxConfigInfo::LookupConnectLib(
    const QString &AProgramID, const QString &AFieldName, const QString &ADefault)
{
    SiteReader reader(ConnectionString());
    SqlQuery &query = *reader.query;
    // The readuncommitted hint is added only for SQL Server.
    query.SetSQL(LookupStatement(AFieldName, reader.connection.Dialect() == SqlDialect::SqlServer));
    query.ParamByName(QStringLiteral("ProgramID")).SetValue(AProgramID);
    query.Open();
    // With no row, the result is empty text rather than ADefault.
    if (query.IsEmpty())
        return {};
    // A set UseInitial wins over the column's own value.
    if (query.FieldByName(QStringLiteral("UseInitial")).AsBoolean())
        return ADefault;
    return query.FieldByName(AFieldName).AsString();
}

void TQxConfigInfo::GetProgramList(QStringList &APrograms)
{
    SiteReader reader(ConnectionString());
    SqlQuery &query = *reader.query;
    query.SetSQL(ProgramListStatement(reader.connection.Dialect() == SqlDialect::SqlServer));
    query.Open();
    QStringList programs;
    for (query.First(); !query.Eof(); query.Next())
        programs << query.Fields(0).AsString();
    // The list is built apart and assigned only at the end, so a failing query leaves APrograms as
    // it was.
    APrograms = programs;
}
