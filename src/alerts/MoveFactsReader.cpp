/*
 * Answers the move policy's questions over one borrowed JAIL connection, so every answer comes
 * from whatever transaction that connection has open. Each read builds a short-lived
 * SeparationStore, RollReader or LocationRuleStore on the connection and returns its result.
 * checkedIn counts the active, checked-in and unreleased Movelog rows of each location. hold runs
 * locking selects in the open session's dialect, so it must come after the write transaction
 * begins and before the move is written.
 */
#include "alerts/MoveFactsReader.h"

#include "alerts/EachRow.h"
#include "alerts/SeparationStore.h"

#include "platform/sql/EDatabaseError.h"
#include "roll/LocationRuleStore.h"
#include "roll/RollReader.h"

namespace alerts {

namespace {

    // The embedded backend's write transaction holds the whole database
    // from its start (BEGIN IMMEDIATE): reading the row is all there is to do.
    const DialectSql holdPair {
        QStringLiteral("SELECT UNIQUEKEY FROM KeepSeparate WITH (UPDLOCK, HOLDLOCK) "
                       "WHERE UNIQUEKEY = ?"),
        QStringLiteral("SELECT UNIQUEKEY FROM KeepSeparate WHERE UNIQUEKEY = ?"),
        QStringLiteral("SELECT UNIQUEKEY FROM KeepSeparate WHERE UNIQUEKEY = ? FOR UPDATE"),
    };
    // LocationRules rows are matched by their MOVEMENT column, so every rule row of a held
    // location is locked, not one row by key.
    const DialectSql holdRule {
        QStringLiteral("SELECT UNIQUEKEY FROM LocationRules WITH (UPDLOCK, HOLDLOCK) "
                       "WHERE MOVEMENT = ?"),
        QStringLiteral("SELECT UNIQUEKEY FROM LocationRules WHERE MOVEMENT = ?"),
        QStringLiteral("SELECT UNIQUEKEY FROM LocationRules WHERE MOVEMENT = ? FOR UPDATE"),
    };

} // namespace

MoveFactsReader::MoveFactsReader(SqlConnection &jail)
    : m_jail(jail)
{
}

QList<SeparationPair> MoveFactsReader::pairsNaming(const QString &bookNo, const QString &kivid)
{
    return SeparationStore(m_jail).naming(bookNo, kivid);
}

QList<roll::CustodyRow> MoveFactsReader::inCustody(const SeparatedBooking &booking)
{
    return roll::RollReader(m_jail).bookingsOf(booking.bookNo, booking.kivid);
}

roll::LocationRules MoveFactsReader::locationRules()
{
    return roll::LocationRuleStore(m_jail).read().rules;
}

// Only locations with at least one such row appear in the map, so a caller reads an absent
// location as zero. An empty list returns at once, because "IN ()" is not valid SQL.
QHash<QString, int> MoveFactsReader::checkedIn(const QStringList &locations)
{
    QHash<QString, int> counts;
    if (locations.isEmpty())
        return counts;
    // One placeholder per location, bound in the same order: three locations give "IN (?, ?, ?)",
    // and the names never enter the SQL text.
    QStringList marks;
    QVariantList values;
    for (const QString &location : locations) {
        marks << QStringLiteral("?");
        values << location;
    }
    // The active-location index gives the rows; released bookings leave the count.
    eachRow(m_jail,
        QStringLiteral("SELECT M.Location, COUNT(*) FROM Movelog M LEFT JOIN JailBook J ON "
                       "J.BookNo = M.BookNo WHERE M.Active = 1 AND M.Status = 1 AND "
                       "J.ReleaseDate IS NULL AND M.Location IN (%1) GROUP BY M.Location")
            .arg(marks.join(QStringLiteral(", "))),
        values,
        [&](const SqlRows &row) { counts.insert(row.value(0).toString(), row.value(1).toInt()); });
    return counts;
}

void MoveFactsReader::hold(const QStringList &pairKeys, const QStringList &locations)
{
    // Locks taken outside a transaction would not last until the move is written, so the call is
    // refused before any select runs.
    if (!m_jail.InTransaction())
        throw EDatabaseError(QStringLiteral("The keep-separate pairs and location rules of a move "
                                            "can only be held inside its write transaction"));
    const SqlDialect dialect = m_jail.Dialect();
    // The rows are read only for the locks the select takes. A key or location with no row locks
    // nothing and raises no error.
    for (const QString &key : pairKeys)
        eachRow(m_jail, holdPair.text(dialect), { key }, [](const SqlRows &) {});
    for (const QString &location : locations)
        eachRow(m_jail, holdRule.text(dialect), { location }, [](const SqlRows &) {});
}

} // namespace alerts
