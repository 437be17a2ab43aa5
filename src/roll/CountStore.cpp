/*
 * Writes a closed count to the Counts table and its lines to CountLines in one transaction with
 * audit records. It also reads counts back, either as a newest-first list or as one count picked
 * by its key or a unique prefix of it. Empty strings and invalid times are stored as NULL and long
 * text is cut to its column width, so an empty location reads back from a NULL Location.
 * countColumns fixes the column order that the insert, countOf and both selects share.
 */
#include "roll/CountStore.h"

#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/sql/SqlConnection.h"

namespace roll {

namespace {

    // This order is the order of the INSERT values in record and of the indexes countOf reads,
    // from 0 for UNIQUEKEY to 12 for Comments. A column added here must be added in both places.
    const QString countColumns = QStringLiteral(
        "UNIQUEKEY, FacilityID, Location, StartedAt, ClosedAt, OfficerNo, OfficerName, "
        "ComputerName, Expected, Counted, Headcount, Discrepancies, Comments");

    // Empty text becomes NULL, and other text is cut to `width` characters, so an overlong value
    // is stored shortened.
    QVariant text(const QString &value, int width)
    {
        return value.isEmpty() ? QVariant() : QVariant(value.left(width));
    }

    // An invalid QDateTime is stored as NULL.
    QVariant dateTime(const QDateTime &value)
    {
        return value.isValid() ? QVariant(value) : QVariant();
    }

    // Runs the statement, hands each row to `read`, then gives the row set back to the connection
    // along with the statement text.
    template <typename Read>
    void eachRow(SqlConnection &jail, const QString &sql, const QVariantList &values, Read read)
    {
        SqlRows rows = jail.runStatement(sql, values);
        while (rows.next())
            read(rows);
        jail.recycle(sql, std::move(rows));
    }

    RecordedCount countOf(const SqlConnection &jail, const SqlRows &row)
    {
        RecordedCount count;
        count.key = row.value(0).toString();
        count.scope.facility = row.value(1).toString();
        count.scope.location = row.value(2).toString();
        count.started = jail.FromDatabase(row.value(3), QMetaType::QDateTime).toDateTime();
        count.closed = jail.FromDatabase(row.value(4), QMetaType::QDateTime).toDateTime();
        count.officerNo = row.value(5).toString();
        count.officerName = row.value(6).toString();
        count.computerName = row.value(7).toString();
        count.expected = row.value(8).toInt();
        count.counted = row.value(9).toInt();
        // A NULL Headcount leaves headcount unset, so a count with no headcount stays distinct
        // from one whose headcount was 0.
        if (!row.value(10).isNull())
            count.headcount = row.value(10).toInt();
        count.discrepancies = row.value(11).toInt();
        count.comments = row.value(12).toString();
        return count;
    }

    // The newest first, at most `limit`.
    QString latestCounts(SqlDialect dialect, const QString &where, int limit)
    {
        // UNIQUEKEY breaks ties between counts closed at the same moment, so repeated listings
        // come back in the same order.
        const QString order = QStringLiteral(" ORDER BY ClosedAt DESC, UNIQUEKEY");
        // SQL Server takes TOP instead of LIMIT. Example with limit 100 and where " WHERE
        // FacilityID = ?": "SELECT TOP (100) UNIQUEKEY, ... FROM Counts WHERE FacilityID = ? ORDER
        // BY ClosedAt DESC, UNIQUEKEY".
        if (dialect == SqlDialect::SqlServer)
            return QStringLiteral("SELECT TOP (%1) %2 FROM Counts%3%4")
                .arg(limit)
                .arg(countColumns, where, order);
        return QStringLiteral("SELECT %1 FROM Counts%2%3 LIMIT %4")
            .arg(countColumns, where, order)
            .arg(limit);
    }

    // A prefix test on UNIQUEKEY, written for each dialect. It binds the prefix length first, then
    // the prefix.
    const DialectSql keyBeginsWith { QStringLiteral("LEFT(UNIQUEKEY, ?) = ?"),
        QStringLiteral("substr(UNIQUEKEY, 1, ?) = ?"), QStringLiteral("left(UNIQUEKEY, ?) = ?") };

} // namespace

CountStore::CountStore(SqlConnection &jail)
    : m_jail(jail)
{
}

QString CountStore::record(const CountScope &scope, const CountResult &result,
    const QDateTime &started, const QDateTime &closed, const audit::Actor &actor,
    const QString &comments)
{
    // The count row and all its lines are written in this transaction, and commit is reached only
    // after every insert has run.
    SqlTransaction transaction(m_jail);
    audit::Writer writer(AuditSessionOn(m_jail), actor);
    const QString key = NewUniqueKey();
    writer.recordChange(audit::auditedTable(QStringLiteral("Counts")), key, [&] {
        // Headcount is NULL when none was given. Comments are cut at 1 << 20 = 1,048,576
        // characters.
        m_jail.ExecSQL(QStringLiteral("INSERT INTO Counts (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?)")
                           .arg(countColumns),
            { key, text(scope.facility, 10), text(scope.location, 30), dateTime(started),
                dateTime(closed), text(actor.officerNo, 15), text(actor.loginName, 30),
                text(actor.computerName, 64), result.expected, result.counted,
                result.headcount ? QVariant(*result.headcount) : QVariant(), result.discrepancies,
                text(comments, 1 << 20) });
    });
    // Line keys are made before the inserts so the audit writer is given every key up front; line
    // i is inserted with lineKeys[i].
    QStringList lineKeys;
    for (qsizetype i = 0; i < result.lines.size(); ++i)
        lineKeys << NewUniqueKey();
    writer.recordChanges(audit::auditedTable(QStringLiteral("CountLines")), lineKeys, [&] {
        for (qsizetype i = 0; i < result.lines.size(); ++i) {
            const CountLine &line = result.lines.at(i);
            // Expected is stored as 0 or 1. The three logged columns are NULL together when the
            // line has no logged whereabouts.
            m_jail.ExecSQL(
                QStringLiteral("INSERT INTO CountLines (CountKey, BookNo, Outcome, Expected, "
                               "Scans, ScannedAt, ScanSource, LoggedStatus, LoggedLocation, "
                               "LoggedNextLocation, Explanation, UNIQUEKEY) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { key, text(line.bookNo, 15), outcomeName(line.outcome), int(line.expected),
                    line.scans, dateTime(line.scannedAt), text(line.source, 10),
                    line.logged ? QVariant(line.logged->status) : QVariant(),
                    line.logged ? text(line.logged->location, 30) : QVariant(),
                    line.logged ? text(line.logged->nextLocation, 30) : QVariant(),
                    text(line.explanation, 255), lineKeys.at(i) });
        }
    });
    transaction.commit();
    return key;
}

QList<RecordedCount> CountStore::list(
    const std::optional<QString> &facility, const std::optional<QString> &location, int limit)
{
    QStringList conditions;
    QVariantList values;
    if (facility) {
        conditions << QStringLiteral("FacilityID = ?");
        values << *facility;
    }
    // An empty location selects whole-facility counts through Location IS NULL, because text()
    // stored their empty location as NULL. No location at all means no filter on it.
    if (location && location->isEmpty()) {
        conditions << QStringLiteral("Location IS NULL");
    } else if (location) {
        conditions << QStringLiteral("Location = ?");
        values << *location;
    }
    const QString where = conditions.isEmpty()
        ? QString()
        : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    m_jail.Open();
    QList<RecordedCount> counts;
    eachRow(m_jail, latestCounts(m_jail.Dialect(), where, limit), values,
        [&](const SqlRows &row) { counts << countOf(m_jail, row); });
    return counts;
}

RecordedCount CountStore::show(const QString &key)
{
    m_jail.Open();
    QList<RecordedCount> found;
    // Finds every count whose key begins with `key`, binding the key's length and then the key
    // itself.
    eachRow(m_jail,
        QStringLiteral("SELECT %1 FROM Counts WHERE %2")
            .arg(countColumns, keyBeginsWith.text(m_jail.Dialect())),
        { int(key.size()), key }, [&](const SqlRows &row) { found << countOf(m_jail, row); });
    // The whole key of one count may begin another's.
    for (const RecordedCount &count : std::as_const(found)) {
        if (count.key == key)
            found = { count };
    }
    // An empty key would begin every key, so it is refused even when rows were found.
    if (found.isEmpty() || key.isEmpty())
        throw Exception(QStringLiteral("No count has the key '%1'").arg(key));
    // Example: "AB" matches "AB12" and "AB34", and neither equals "AB", so the call fails with "2
    // counts have keys beginning with 'AB'; give more of the key".
    if (found.size() > 1)
        throw Exception(QStringLiteral("%1 counts have keys beginning with '%2'; give more of "
                                       "the key")
                            .arg(found.size())
                            .arg(key));
    RecordedCount count = found.first();
    // The LEFT JOIN keeps lines whose booking number is not in JailBook, with empty name fields.
    // Lines come expected first, then by last and first name with missing names sorting as empty,
    // then by booking number.
    eachRow(m_jail,
        QStringLiteral(
            "SELECT L.BookNo, J.LName, J.FName, J.CellNo, J.Bed, J.Juvenile, J.FacilityID, "
            "J.ReleaseDate, L.Outcome, L.Expected, L.Scans, L.ScannedAt, L.ScanSource, "
            "L.LoggedStatus, L.LoggedLocation, L.LoggedNextLocation, L.Explanation "
            "FROM CountLines L LEFT JOIN JailBook J ON J.BookNo = L.BookNo WHERE L.CountKey = ? "
            "ORDER BY L.Expected DESC, COALESCE(J.LName, ''), COALESCE(J.FName, ''), L.BookNo"),
        { count.key }, [&](const SqlRows &row) {
            CountLine line;
            line.bookNo = row.value(0).toString();
            // The last value is true when JailBook holds a release date for the booking.
            line.inmate = { line.bookNo, row.value(1).toString(), row.value(2).toString(),
                row.value(3).toString(), row.value(4).toString(), row.value(5).toInt() != 0,
                row.value(6).toString(), !row.value(7).isNull() };
            // A word this release does not know reads as Missing.
            line.outcome = outcomeNamed(row.value(8).toString());
            line.expected = row.value(9).toInt() != 0;
            line.scans = row.value(10).toInt();
            line.scannedAt = m_jail.FromDatabase(row.value(11), QMetaType::QDateTime).toDateTime();
            line.source = row.value(12).toString();
            // A NULL LoggedStatus means no whereabouts were recorded. The fourth Whereabouts
            // member is not stored and stays at its default.
            if (!row.value(13).isNull())
                line.logged = Whereabouts { row.value(13).toInt(), row.value(14).toString(),
                    row.value(15).toString(), {} };
            line.explanation = row.value(16).toString();
            count.lines << line;
        });
    return count;
}

} // namespace roll
