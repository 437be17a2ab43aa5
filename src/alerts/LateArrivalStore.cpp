/*
 * Reads and writes the late-arrival data over the JAIL connection. tripsAt turns the roll's
 * en-route custody rows into trips, dropping released inmates and rows without a record.
 * acknowledgements fetches the stored notes for a set of record keys, oldest first. acknowledge
 * checks the note's length, then inserts one row and its audit entry inside a single transaction.
 * The query goes through eachRow, so its rows are read whole before it returns.
 */
#include "alerts/LateArrivalStore.h"

#include "alerts/EachRow.h"

#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "roll/RollReader.h"

namespace alerts {

namespace {

    constexpr int NoteWidth = 255;

    // Empty text is written as SQL NULL rather than as an empty string.
    QVariant stored(const QString &text)
    {
        return text.isEmpty() ? QVariant() : QVariant(text);
    }

} // namespace

LateArrivalStore::LateArrivalStore(SqlConnection &jail)
    : m_jail(jail)
{
}

QList<Trip> LateArrivalStore::tripsAt(const QString &location, const roll::SiteLocations &site)
{
    QList<Trip> trips;
    for (const roll::CustodyRow &row : roll::RollReader(m_jail).enRouteAt(location)) {
        // Released inmates and rows without an active record are skipped.
        if (row.inmate.released || !row.record)
            continue;
        const roll::Whereabouts &where = *row.record;
        // The log keeps wall-clock times: the moment they name is local time.
        const QDateTime checkedOut = where.since.isValid()
            ? QDateTime(where.since.date(), where.since.time())
            : QDateTime();
        trips << Trip { where.recordKey, row.inmate, where.location, where.nextLocation, checkedOut,
            site.transitMinutesTo(where.nextLocation) };
    }
    return trips;
}

QList<Acknowledgement> LateArrivalStore::acknowledgements(const QStringList &recordKeys)
{
    QList<Acknowledgement> found;
    // Returns early because an empty list would produce "IN ()", which is not valid SQL.
    if (recordKeys.isEmpty())
        return found;
    QStringList marks;
    QVariantList values;
    for (const QString &key : recordKeys) {
        // One placeholder per key: three keys give "IN (?, ?, ?)", with the values bound in the
        // same order.
        marks << QStringLiteral("?");
        values << key;
    }
    eachRow(m_jail,
        QStringLiteral("SELECT RecordKey, OfficerName, OfficerNo, AcknowledgedAt, Note FROM "
                       "OverdueAcknowledgements WHERE RecordKey IN (%1) "
                       "ORDER BY AcknowledgedAt, UNIQUEKEY")
            .arg(marks.join(QStringLiteral(", "))),
        values, [&](const SqlRows &row) {
            // Columns are read by position, in the order of the SELECT; the time goes through
            // FromDatabase to become a QDateTime.
            found << Acknowledgement { row.value(0).toString(), row.value(1).toString(),
                row.value(2).toString(),
                m_jail.FromDatabase(row.value(3), QMetaType::QDateTime).toDateTime(),
                row.value(4).toString() };
        });
    return found;
}

Acknowledgement LateArrivalStore::acknowledge(const Trip &trip, const QString &location,
    const QString &note, const QDateTime &at, const audit::Actor &actor)
{
    // The note is trimmed before its length is checked, so leading and trailing blanks do not
    // count toward the 255.
    const Acknowledgement acknowledgement { trip.recordKey, actor.loginName, actor.officerNo, at,
        note.trimmed() };
    if (acknowledgement.note.size() > NoteWidth)
        throw Exception(QStringLiteral("The note is %1 characters long; at most %2 fit")
                            .arg(acknowledgement.note.size())
                            .arg(NoteWidth));
    SqlTransaction transaction(m_jail);
    // The same key serves as the row's UNIQUEKEY and as the key of its audit record.
    const QString key = NewUniqueKey();
    audit::Writer(AuditSessionOn(m_jail), actor)
        .recordChange(audit::auditedTable(QStringLiteral("OverdueAcknowledgements")), key, [&] {
            m_jail.ExecSQL(
                QStringLiteral("INSERT INTO OverdueAcknowledgements (RecordKey, BookNo, Location, "
                               "AcknowledgedAt, OfficerNo, OfficerName, ComputerName, Note, "
                               "UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { trip.recordKey, trip.inmate.bookNo, stored(location), at, stored(actor.officerNo),
                    stored(actor.loginName), stored(actor.computerName),
                    stored(acknowledgement.note), key });
        });
    // Committed only after both the insert and the audit write have returned.
    transaction.commit();
    // Returns the trimmed note, exactly as it was stored.
    return acknowledgement;
}

} // namespace alerts
