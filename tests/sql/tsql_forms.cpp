// Prints, as one JSON array of {"where", "text"}, every T-SQL statement the
// program's units write for SQL Server, as the SQL layer hands it to the
// driver: ":name" markers turned into "?" and a query's ORDER BY appended.
// tsql_grammar.py parses them; no SQL Server runs here.
//
// A unit that writes a T-SQL form keeps it where this program can read it
// (a named statement or a statement list) and is listed below.
#include "SiteAdmin.h"

#include "access/AccessStatements.h"
#include "audit/AuditStatements.h"
#include "audit/AuditTrail.h"
#include "config/QxConfigInfo.h"
#include "config/dmMastCfg.h"
#include "db/QxMSAccess.h"
#include "db/RecordLockTables.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/SqlBackend.h"
#include "platform/sql/SqlDataSetStatements.h"
#include "platform/sql/SqlQuery.h"
#include "tracking/MovelogHistoryQuery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// The text a query sends, composed by the query itself.
class SentText final : public SqlQuery {
public:
    QString of(const QString &sql, const QString &orderBy = {})
    {
        SetSQL(sql);
        SetOrderBy(orderBy);
        return SelectStatement(true).sql;
    }
};

class Forms {
public:
    void add(const QString &where, const QString &sql, const QString &orderBy = {})
    {
        m_forms.append(QJsonObject { { QStringLiteral("where"), where },
            { QStringLiteral("text"), m_sent.of(sql, orderBy) } });
    }

    void add(const QString &where, const DialectSql &sql) { add(where, sql.sqlServer); }

    // The chunks a dataset reads the query in: the first, and one after a
    // last row read.
    void addChunks(const QString &where, const SqlBackend &backend, const QString &sql,
        const QStringList &keys)
    {
        const QString select = m_sent.of(sql);
        QVariantList last;
        for (qsizetype i = 0; i < keys.size(); ++i)
            last << QStringLiteral("last");
        for (const std::optional<QVariantList> &after :
            { std::optional<QVariantList>(), std::optional<QVariantList>(last) })
            m_forms.append(QJsonObject { { QStringLiteral("where"), where },
                { QStringLiteral("text"),
                    SqlDataSetStatements::chunk(backend, select, keys, after, 101).sql } });
    }

    QByteArray json() const { return QJsonDocument(m_forms).toJson(QJsonDocument::Indented); }

private:
    SentText m_sent;
    QJsonArray m_forms;
};

void addAccess(Forms &forms)
{
    for (const AccessStatement *statement : AccessSql::all())
        forms.add(QStringLiteral("AccessSql"), statement->sqlServer);
}

void addAudit(Forms &forms)
{
    using namespace audit;
    forms.add(QStringLiteral("AuditSql::TailEntry"), AuditSql::TailEntry);
    forms.add(QStringLiteral("AuditSql::ServerTime"), AuditSql::ServerTime);
    forms.add(QStringLiteral("AuditSql::InsertEntry"), AuditSql::InsertEntry);
    forms.add(QStringLiteral("AuditSql::AllEntries"), AuditSql::AllEntries);
    forms.add(QStringLiteral("AuditSql::TableEntries"), AuditSql::TableEntries);
    forms.add(QStringLiteral("AuditSql::RecordEntries"), AuditSql::RecordEntries);
    for (const AuditedTable &table : auditedTables()) {
        forms.add(
            QStringLiteral("AuditSql::RowByKey"), AuditSql::RowByKey(table.name, table.keyColumn));
        forms.add(
            QStringLiteral("AuditSql::AllRows"), AuditSql::AllRows(table.name, table.keyColumn));
    }
}

void addConfiguration(Forms &forms)
{
    for (const char *field : { "ConnString", "HelpFile", "LogFile" })
        forms.add(QStringLiteral("TQxConfigInfo::LookupStatement"),
            TQxConfigInfo::LookupStatement(QString::fromLatin1(field), true));
    forms.add(QStringLiteral("TQxConfigInfo::ProgramListStatement"),
        TQxConfigInfo::ProgramListStatement(true));

    forms.add(QStringLiteral("MastCfgSql::InsertSharedIni"), MastCfgSql::InsertSharedIni);
    forms.add(QStringLiteral("MastCfgSql::ServerKeyOfAgency"), MastCfgSql::ServerKeyOfAgency);
    forms.add(QStringLiteral("MastCfgSql::ServerKeyOfPrimaryAgency"),
        MastCfgSql::ServerKeyOfPrimaryAgency);
    forms.add(QStringLiteral("MastCfgSql::DivisionOfEmployee"), MastCfgSql::DivisionOfEmployee);
    forms.add(QStringLiteral("MastCfgSql::DivisionName"), MastCfgSql::DivisionName);
    for (const MastCfgSql::ModuleQuery &query : MastCfgSql::ModuleQueries())
        forms.add(QStringLiteral("TdtmMastCfg.") + query.name, query.sqlServer, query.orderBy);
}

void addRecordLocks(Forms &forms)
{
    // A key as the program makes them; one with a "]" in it is valid T-SQL
    // too ("]]"), but sqlfluff's lexer takes no "]]" inside brackets.
    const QString lock = RecordLock::lockTableNameFor(QStringLiteral("JAIL"),
        QStringLiteral("Movelog"), QStringLiteral("MAIN00000000000001A2B3"));
    forms.add(QStringLiteral("SqlServerLockSql::create"), SqlServerLockSql::create(lock));
    forms.add(
        QStringLiteral("SqlServerLockSql::insertHolder"), SqlServerLockSql::insertHolder(lock));
    forms.add(QStringLiteral("SqlServerLockSql::readHolder"), SqlServerLockSql::readHolder(lock));
    forms.add(QStringLiteral("SqlServerLockSql::drop"), SqlServerLockSql::drop(lock));
}

std::unique_ptr<SqlBackend> sqlServerBackend()
{
    return SqlBackend::forConnectString(
        ConnectionString::parse(QStringLiteral("Provider=SQLOLEDB.1")));
}

void addConnection(Forms &forms)
{
    const std::unique_ptr<SqlBackend> sqlServer = sqlServerBackend();
    forms.add(
        QStringLiteral("SqlBackend::beginTransactionText"), sqlServer->beginTransactionText());
    forms.add(
        QStringLiteral("SqlBackend::lockTimeoutStatement"), sqlServer->lockTimeoutStatement(5000));
    forms.add(
        QStringLiteral("SqlBackend::lockTimeoutStatement"), sqlServer->lockTimeoutStatement(0));
}

void addTracking(Forms &forms)
{
    const std::unique_ptr<SqlBackend> sqlServer = sqlServerBackend();
    QStringList keys = MovelogHistoryQuery::OrderFields();
    keys << QStringLiteral("UniqueKey");
    for (const bool oneBooking : { false, true })
        forms.addChunks(QStringLiteral("MovelogHistoryQuery"), *sqlServer,
            MovelogHistoryQuery::SelectStatement(SqlDialect::SqlServer, oneBooking), keys);
}

void addSiteTool(Forms &forms)
{
    forms.add(QStringLiteral("FirstServerRecord"), FirstServerRecord);
}

} // namespace

int main()
{
    Forms forms;
    addAccess(forms);
    addAudit(forms);
    addConfiguration(forms);
    addRecordLocks(forms);
    addConnection(forms);
    addTracking(forms);
    addSiteTool(forms);
    const QByteArray json = forms.json();
    return std::fwrite(json.constData(), 1, json.size(), stdout) == std::size_t(json.size()) ? 0
                                                                                             : 1;
}
