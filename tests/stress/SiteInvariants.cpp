/*
 * Gathers every site-wide finding after a run into one SiteInvariants value, each finding a list
 * of text lines. check fills the lists from queries on the JAIL connection and from what only the
 * site can answer. print turns each list into one summary line through listed. hold passes only
 * when every list is empty, the pairs check was skipped or found nothing, and the shared log,
 * where it was looked at, was written back.
 */
#include "SiteInvariants.h"

#include "StressSite.h"
#include "StressStation.h"
#include "Tally.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "platform/sql/SqlConnection.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Bookings with other than one active record, as "S03: 2".
QStringList bookingsBreakingTheRule(SqlConnection &jail, int count)
{
    QStringList broken;
    for (int i = 0; i < count; ++i) {
        SqlRows active = jail.runStatement(
            QStringLiteral("SELECT COUNT(*) FROM Movelog WHERE BookNo = ? AND Active = 1"),
            { bookingNumber(i) });
        // If no row comes back, the count is -1, so the booking is reported instead of passing as
        // having one.
        const int n = active.next() ? active.value(0).toInt() : -1;
        if (n != 1)
            broken << QStringLiteral("%1: %2").arg(bookingNumber(i)).arg(n);
    }
    return broken;
}

// The saved moves the table does not hold: a record inserted that is not
// there, or one checked out whose check-out is not.
QStringList savedMovesMissing(SqlConnection &jail, const QList<SavedMove> &saved)
{
    // Loaded once from the whole table, so checking each saved move is a hash lookup instead of
    // one statement per move; the value is true when CheckOutDate is set.
    QHash<QString, bool> checkedOut; // by UNIQUEKEY
    SqlRows rows
        = jail.runStatement(QStringLiteral("SELECT UNIQUEKEY, CheckOutDate FROM Movelog"), {});
    while (rows.next())
        checkedOut.insert(rows.value(0).toString(), !rows.value(1).isNull());
    QStringList missing;
    for (const SavedMove &move : saved) {
        const auto found = checkedOut.constFind(move.key);
        if (found == checkedOut.cend())
            missing << move.key + QStringLiteral(" (not there)");
        else if (move.checkedOut && !*found)
            missing << move.key + QStringLiteral(" (not checked out)");
    }
    return missing;
}

// Where the trail, replayed row by row, ever placed both bookings of a pair
// at one location: "S00 and S01 at MEDICAL (audit row 123)".
QStringList pairsEverTogether(SqlConnection &jail, int count)
{
    QHash<QString, QJsonObject> records; // record key -> its values as audited
    QHash<QString, QString> activeKeyOf; // BookNo -> its active record's key
    // A booking in transit (Status 2) counts as at its NextLocation, otherwise at its Location. A
    // booking with no active record looks up no values, so its place is empty and never matches.
    const auto placeOf = [&](const QString &bookNo) {
        const QJsonObject values = records.value(activeKeyOf.value(bookNo));
        const int status = values.value(QStringLiteral("Status")).toVariant().toInt();
        return (status == 2 ? values.value(QStringLiteral("NextLocation"))
                            : values.value(QStringLiteral("Location")))
            .toString();
    };
    QStringList found;
    for (const audit::Entry &entry :
        audit::readEntries(AuditSessionOn(jail), QStringLiteral("Movelog"))) {
        QJsonObject &values = records[entry.recordKey];
        // Any action other than UPDATE starts the record again from nothing, so the row's changes
        // make up its whole state; an update overwrites only the fields it names.
        if (entry.action != QLatin1String("UPDATE"))
            values = {};
        const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values.insert(it.key(), it.value().toArray().at(1));
        const QString bookNo = values.value(QStringLiteral("BookNo")).toString().trimmed();
        // A record that turns inactive drops the booking's entry only while that entry still
        // points at this record. This way a newer active record of the same booking is not lost.
        if (values.value(QStringLiteral("Active")).toVariant().toInt() == 1)
            activeKeyOf.insert(bookNo, entry.recordKey);
        else if (activeKeyOf.value(bookNo) == entry.recordKey)
            activeKeyOf.remove(bookNo);
        // Checked after every audit row, so a pair placed together at any step of the replay is
        // caught. Pairs are S00 with S01, S02 with S03, and so on; with count 5 only i = 0 and 2
        // run, and S04 has no partner. At most ten findings are kept.
        for (int i = 0; i + 1 < count; i += 2) {
            const QString place = placeOf(bookingNumber(i));
            if (!place.isEmpty() && place == placeOf(bookingNumber(i + 1)) && found.size() < 10)
                found << QStringLiteral("%1 and %2 at %3 (audit row %4)")
                             .arg(bookingNumber(i), bookingNumber(i + 1), place)
                             .arg(entry.seqNo);
        }
    }
    return found;
}

} // namespace

SiteInvariants SiteInvariants::check(SqlConnection &jail, const StressSite &site,
    const Tally &tally, int bookings, bool keepSeparate, std::optional<SharedLogCheck> log)
{
    SiteInvariants found;
    found.broken = bookingsBreakingTheRule(jail, bookings);
    found.missing = savedMovesMissing(jail, tally.saved);
    found.damaged = site.integrityFindings(found.integrityChecked);
    found.held = site.locksStillHeld();
    // Every station's rows must form one unbroken chain that matches the table.
    found.audited = audit::verify(AuditSessionOn(jail), QStringLiteral("JAIL"));
    // The whole trail is replayed only for a run that keeps pairs apart; otherwise together stays
    // unset, and print and hold ignore it.
    if (keepSeparate)
        found.together = pairsEverTogether(jail, bookings);
    found.log = std::move(log);
    return found;
}

void SiteInvariants::print(QTextStream &out) const
{
    out << "saved moves missing from the table: "
        << listed(missing, QStringLiteral("none"), QStringLiteral(", ")) << '\n'
        << "bookings with other than one active record: "
        << listed(broken, QStringLiteral("none"), QStringLiteral(", ")) << '\n'
        << "integrity: "
        << (integrityChecked ? listed(damaged, QStringLiteral("ok"), QStringLiteral("; "))
                             : QStringLiteral("not checked (no such check on this backend)"))
        << '\n'
        << "locks still held: " << listed(held, QStringLiteral("none"), QStringLiteral(", "))
        << '\n'
        << "audit verify: " << listed(audited, QStringLiteral("clean"), QStringLiteral("; "))
        << '\n'
        << "shared log: "
        << (log ? log->describe() + (log->allWrittenBack() ? QString() : QStringLiteral(": FAILED"))
                : QStringLiteral("not checked (the server keeps its own)"))
        << '\n';
    if (together)
        out << "pairs ever at one location: "
            << listed(*together, QStringLiteral("none"), QStringLiteral("; ")) << '\n';
}

bool SiteInvariants::hold() const
{
    // An unset together or log counts as passing; a set one must be empty or written back.
    return broken.isEmpty() && missing.isEmpty() && damaged.isEmpty() && held.isEmpty()
        && audited.isEmpty() && (!together || together->isEmpty())
        && (!log || log->allWrittenBack());
}

QString listed(const QStringList &findings, const QString &none, const QString &separator)
{
    return findings.isEmpty() ? none : findings.join(separator);
}
