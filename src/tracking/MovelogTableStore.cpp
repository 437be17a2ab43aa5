#include "MovelogTableStore.h"

#include "db/QxUniqueID.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sysinfo/SystemInfo.h"

namespace {

const QString bookNoField = QStringLiteral("BOOKNO");
const QString activeField = QStringLiteral("ACTIVE");
const QString uniqueKeyField = QStringLiteral("UNIQUEKEY");

audit::Session auditSession(SqlConnection &connection)
{
    return { [&connection](const QString &sql, const QVariantList &values) {
                return connection.runStatement(sql, values);
            },
        connection.Dialect() == SqlDialect::SqlServer ? audit::Dialect::SqlServer
                                                      : audit::Dialect::Sqlite };
}

const audit::AuditedTable &movelogTable()
{
    return audit::auditedTable(QStringLiteral("Movelog"));
}

} // namespace

MovelogTableStore::MovelogTableStore(SqlConnection &jail, ReloadScope scope)
    : m_jail(jail)
    , m_scope(scope)
    , m_audit(auditSession(jail),
          { SystemInfo::userName(), {}, SystemInfo::computerName(), SystemInfo::programFileName() })
{
    m_table.setObjectName(QStringLiteral("tblMovelog"));
    m_table.SetConnection(&jail);
    m_table.SetTableName(QStringLiteral("Movelog"));
    m_table.SetKeyFields(uniqueKeyField);
    m_table.SetAfterInsert(
        [](SqlDataSet &dataSet) { dataSet.FieldByName(uniqueKeyField).SetValue(NewUniqueKey()); });
}

void MovelogTableStore::Reload(const QString &bookNo)
{
    m_currentKey.reset();
    m_loadedBookNo.reset();
    m_table.Close();
    if (m_scope == ReloadScope::Booking)
        m_table.SetWhereEquals({ { QStringLiteral("BookNo"), bookNo } });
    m_table.Open();
    m_loadedBookNo = m_scope == ReloadScope::Booking ? bookNo : QString();
}

void MovelogTableStore::ensureLoaded(const QString &bookNo)
{
    const QString wanted = m_scope == ReloadScope::Booking ? bookNo : QString();
    if (m_loadedBookNo != wanted || !m_table.Active())
        Reload(bookNo);
}

std::optional<MovelogRecord> MovelogTableStore::FindActive(const QString &bookNo)
{
    ensureLoaded(bookNo);
    m_currentKey.reset();
    if (!m_table.Locate(QStringList { bookNoField, activeField }, QVariantList { bookNo, true }))
        return std::nullopt;
    const MovelogRecord record = readRow();
    m_currentKey = record.UNIQUEKEY;
    return record;
}

bool MovelogTableStore::ExistsAny(const QString &bookNo)
{
    ensureLoaded(bookNo);
    return m_table.Locate(bookNoField, bookNo);
}

MovelogRecord MovelogTableStore::Insert(const MovelogWriter &write)
{
    m_table.Append(); // the after-insert handler sets UNIQUEKEY
    return writeAndPost(write);
}

MovelogRecord MovelogTableStore::Edit(const MovelogRecord &record, const MovelogWriter &write)
{
    if (!m_table.Active() || !m_table.Locate(uniqueKeyField, record.UNIQUEKEY)) {
        throw EDatabaseError(QStringLiteral("Location record %1 of booking %2 is not loaded.")
                                 .arg(record.UNIQUEKEY, record.BookNo));
    }
    m_table.Edit(); // takes the lock and re-reads the row
    return writeAndPost(write);
}

MovelogRecord MovelogTableStore::writeAndPost(const MovelogWriter &write)
{
    // The row and its audit row are saved together or not at all; a move
    // brings its own transaction.
    std::optional<SqlTransaction> own;
    try {
        if (!m_jail.InTransaction())
            own.emplace(m_jail);
        MovelogRecord record = readRow();
        write(record);
        writeRow(record);
        m_audit.recordChange(
            movelogTable(), m_table.FieldByName(uniqueKeyField).Value().toString(),
            [this] { m_table.Post(); }, m_scanSource);
        if (own)
            own->commit();
    } catch (...) {
        m_table.Cancel();
        if (own) {
            own.reset();
            forgetLoadedRows();
        }
        throw;
    }
    return readRow();
}

std::optional<MovelogRecord> MovelogTableStore::CurrentRecord() const
{
    if (!m_currentKey || !m_table.Active() || !m_table.Locate(uniqueKeyField, *m_currentKey))
        return std::nullopt;
    return readRow();
}

void MovelogTableStore::BeginMove()
{
    m_jail.StartTransaction();
}

void MovelogTableStore::CommitMove()
{
    m_jail.Commit();
}

void MovelogTableStore::RollbackMove() noexcept
{
    try {
        m_jail.Rollback();
    } catch (...) {
        // The transaction ends with the session at the latest.
    }
    forgetLoadedRows();
}

void MovelogTableStore::forgetLoadedRows() noexcept
{
    m_loadedBookNo.reset();
    m_currentKey.reset();
    try {
        m_table.Close();
    } catch (...) {
    }
}

MovelogRecord MovelogTableStore::readRow() const
{
    MovelogRecord record;
    for (const MovelogColumn column : MovelogColumns())
        SetMovelogValue(record, column, m_table.FieldByName(MovelogColumnName(column)).Value());
    return record;
}

void MovelogTableStore::writeRow(const MovelogRecord &record)
{
    for (const MovelogColumn column : MovelogColumns())
        m_table.FieldByName(MovelogColumnName(column)).SetValue(MovelogValue(record, column));
}

JailBookQueryLookup::JailBookQueryLookup(SqlConnection &jail)
{
    QStringList columns;
    for (const JailBookColumn column : JailBookColumns())
        columns << JailBookColumnName(column);
    m_query.setObjectName(QStringLiteral("qryJailBook_SelectByBookNo"));
    m_query.SetConnection(&jail);
    m_query.SetReadOnly(true);
    m_query.SetSQL(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))
        + QStringLiteral(" FROM jailbook WHERE BookNo = :BookNo"));
}

std::optional<JailBooking> JailBookQueryLookup::FindBooking(const QString &bookNo)
{
    m_query.Close();
    m_query.ParamByName(QStringLiteral("BookNo")).SetValue(bookNo);
    m_query.Open();
    if (m_query.IsEmpty())
        return std::nullopt;
    JailBooking booking;
    for (const JailBookColumn column : JailBookColumns())
        SetJailBookValue(booking, column, m_query.FieldByName(JailBookColumnName(column)).Value());
    return booking;
}
