/*
 * Writes and reads ReportExports rows on the JAIL connection. The shared column list keeps the
 * INSERT placeholders and the SELECT indexes in one order. record inserts through an audit writer
 * inside a transaction, runs keepFile and commits, removing the file if the commit fails. latest
 * reads the newest rows first, limiting them in each dialect's own syntax.
 */
#include "reports/ExportLog.h"

#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/sql/SqlConnection.h"

#include <QFile>

namespace reports {

namespace {

    // The order must match the thirteen insert values and the indexes 0 to 12 read in latest.
    const QString columns = QStringLiteral(
        "UNIQUEKEY, ExportedAt, LoginName, OfficerNo, ComputerName, Report, Format, RangeFrom, "
        "RangeTo, FacilityID, Subject, RowCount, FileName");

    QVariant text(const QString &value, int width)
    {
        // An empty text is stored as NULL, and a longer text is cut to the given width.
        return value.isEmpty() ? QVariant() : QVariant(value.left(width));
    }

    QVariant day(const std::optional<ReportRange> &range, bool last)
    {
        if (!range)
            return {};
        // A range day is stored as a midnight date-time; without a range both ends are NULL.
        return QDateTime(last ? range->to : range->from, QTime(0, 0));
    }

    QString latestExports(SqlDialect dialect, int limit)
    {
        // UNIQUEKEY breaks ties between exports with the same time.
        const QString order = QStringLiteral(" ORDER BY ExportedAt DESC, UNIQUEKEY");
        // SQL Server takes TOP, the other dialects LIMIT; example: limit 100 gives "SELECT TOP
        // (100) …" or "… LIMIT 100".
        if (dialect == SqlDialect::SqlServer)
            return QStringLiteral("SELECT TOP (%1) %2 FROM ReportExports%3")
                .arg(limit)
                .arg(columns, order);
        return QStringLiteral("SELECT %1 FROM ReportExports%2 LIMIT %3")
            .arg(columns, order)
            .arg(limit);
    }

} // namespace

ExportLog::ExportLog(SqlConnection &jail)
    : m_jail(jail)
{
}

ExportEntry ExportLog::record(
    ExportEntry entry, const QDateTime &at, const std::function<void()> &keepFile)
{
    // Replaces any key or time the caller has set.
    entry.key = NewUniqueKey();
    entry.exportedAt = at;
    {
        SqlTransaction transaction(m_jail);
        audit::Writer writer(AuditSessionOn(m_jail), entry.actor);
        writer.recordChange(audit::auditedTable(QStringLiteral("ReportExports")), entry.key, [&] {
            m_jail.ExecSQL(
                QStringLiteral("INSERT INTO ReportExports (%1) VALUES (?, ?, ?, ?, ?, ?, "
                               "?, ?, ?, ?, ?, ?, ?)")
                    .arg(columns),
                { entry.key, at, text(entry.actor.loginName, 30), text(entry.actor.officerNo, 15),
                    text(entry.actor.computerName, 64), text(entry.report, 30),
                    text(entry.format, 4), day(entry.range, false), day(entry.range, true),
                    text(entry.facility, 10), text(entry.subject, 60), qlonglong(entry.rows),
                    text(entry.fileName, 255) });
        });
        // If keepFile throws, the commit is never reached.
        keepFile();
        try {
            transaction.commit();
        } catch (...) {
            QFile::remove(entry.fileName);
            throw;
        }
    }
    return entry;
}

QList<ExportEntry> ExportLog::latest(int limit)
{
    // The connection is opened before its dialect is read.
    m_jail.Open();
    const QString sql = latestExports(m_jail.Dialect(), limit);
    QList<ExportEntry> entries;
    SqlRows rows = m_jail.runStatement(sql, {});
    const auto dateTime = [&](int column) {
        return m_jail.FromDatabase(rows.value(column), QMetaType::QDateTime).toDateTime();
    };
    while (rows.next()) {
        ExportEntry entry;
        entry.key = rows.value(0).toString();
        entry.exportedAt = dateTime(1);
        // The fourth actor member is not stored in the table, so it stays empty.
        entry.actor
            = { rows.value(2).toString(), rows.value(3).toString(), rows.value(4).toString(), {} };
        entry.report = rows.value(5).toString();
        entry.format = rows.value(6).toString();
        // The range is restored only when RangeFrom is not NULL; RangeTo is then read as well.
        if (!rows.value(7).isNull())
            entry.range = ReportRange { dateTime(7).date(), dateTime(8).date() };
        entry.facility = rows.value(9).toString();
        entry.subject = rows.value(10).toString();
        entry.rows = rows.value(11).toLongLong();
        entry.fileName = rows.value(12).toString();
        entries << entry;
    }
    // The rows are handed back to the connection under the same statement text.
    m_jail.recycle(sql, std::move(rows));
    return entries;
}

} // namespace reports
