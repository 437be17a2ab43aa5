/*
 * Keeps the KeepSeparate rows of JAIL. Every read is the one base select plus a where clause and
 * the oldest-first order, so all, naming and removeKey differ only in their clause. add, remove
 * and removeKey each open their own SqlTransaction, look up or read inside it, and commit as their
 * last step, so each check sees the rows its write acts on. erase opens no transaction of its own
 * and runs inside its caller's. Each insert and delete goes through an audit Writer under the
 * pair's key.
 */
#include "alerts/SeparationStore.h"

#include "alerts/EachRow.h"

#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/sql/SqlConnection.h"

namespace alerts {

namespace {

    const QString PairsTable = QStringLiteral("KeepSeparate");
    // A reason longer than this is refused in add, before any database read.
    constexpr int ReasonWidth = 255;

    const QString selectPairs
        = QStringLiteral("SELECT UNIQUEKEY, BookNo1, KIVID1, BookNo2, KIVID2, Reason, "
                         "SeparateSince, SeparateUntil FROM KeepSeparate");
    const QString oldestFirst = QStringLiteral(" ORDER BY SeparateSince, UNIQUEKEY");

    // Both forms bind the prefix length first and the prefix second, matching the values removeKey
    // passes.
    const DialectSql keyBeginsWith { QStringLiteral("LEFT(UNIQUEKEY, ?) = ?"),
        QStringLiteral("substr(UNIQUEKEY, 1, ?) = ?"), QStringLiteral("left(UNIQUEKEY, ?) = ?") };

    QVariant stored(const QString &text)
    {
        // Empty text is stored as NULL, so a booking without a KIVID leaves its KIVID column NULL.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }

    QVariant stored(const QDateTime &value)
    {
        // An invalid time is stored as NULL, which is how an open-ended pair is kept.
        return value.isValid() ? QVariant(value) : QVariant();
    }

    QString shownTime(const QDateTime &value)
    {
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }

    // The booking as JailBook has it (its number as stored, its KIVID).
    SeparatedBooking lookUp(SqlConnection &jail, const QString &bookNo)
    {
        std::optional<SeparatedBooking> found;
        eachRow(jail, QStringLiteral("SELECT BookNo, KIVID FROM JailBook WHERE BookNo = ?"),
            { bookNo }, [&](const SqlRows &row) {
                // If JailBook has several rows with this number, only the first one read is used.
                if (!found)
                    found = SeparatedBooking { row.value(0).toString(),
                        row.value(1).toString().trimmed() };
            });
        if (!found)
            throw Exception(QStringLiteral("Booking '%1' is not in JailBook").arg(bookNo));
        return *found;
    }

} // namespace

SeparationStore::SeparationStore(SqlConnection &jail)
    : m_jail(jail)
{
}

QList<SeparationPair> SeparationStore::read(const QString &where, const QVariantList &values)
{
    QList<SeparationPair> pairs;
    // Each where clause begins with a space, so it joins the base select directly.
    eachRow(m_jail, selectPairs + where + oldestFirst, values, [&](const SqlRows &row) {
        SeparationPair pair;
        pair.key = row.value(0).toString();
        pair.first = { row.value(1).toString(), row.value(2).toString() };
        pair.second = { row.value(3).toString(), row.value(4).toString() };
        pair.reason = row.value(5).toString();
        pair.since = m_jail.FromDatabase(row.value(6), QMetaType::QDateTime).toDateTime();
        pair.until = m_jail.FromDatabase(row.value(7), QMetaType::QDateTime).toDateTime();
        pairs << pair;
    });
    return pairs;
}

QList<SeparationPair> SeparationStore::all()
{
    return read({}, {});
}

QList<SeparationPair> SeparationStore::naming(const QString &bookNo, const QString &kivid)
{
    const QString person = kivid.trimmed();
    // A blank KIVID searches by booking number alone.
    if (person.isEmpty())
        return read(QStringLiteral(" WHERE BookNo1 = ? OR BookNo2 = ?"), { bookNo, bookNo });
    return read(QStringLiteral(" WHERE BookNo1 = ? OR BookNo2 = ? OR KIVID1 = ? OR KIVID2 = ?"),
        { bookNo, bookNo, person, person });
}

SeparationPair SeparationStore::add(const QString &bookNo1, const QString &bookNo2,
    const QString &reason, const QDateTime &since, const QDateTime &until,
    const audit::Actor &actor)
{
    SeparationPair pair;
    pair.reason = reason.trimmed();
    pair.since = since;
    pair.until = until;
    if (pair.reason.isEmpty())
        throw Exception(
            QStringLiteral("Keeping %1 and %2 separate needs a reason").arg(bookNo1, bookNo2));
    // The length is measured after trimming, in QString characters.
    if (pair.reason.size() > ReasonWidth)
        throw Exception(QStringLiteral("The reason is %1 characters long; at most %2 fit")
                            .arg(pair.reason.size())
                            .arg(ReasonWidth));
    // An end equal to the start is refused as well.
    if (until.isValid() && until <= since)
        throw Exception(QStringLiteral("The pair would end (%1) before it begins (%2)")
                            .arg(shownTime(until), shownTime(since)));

    SqlTransaction transaction(m_jail);
    pair.first = lookUp(m_jail, bookNo1);
    pair.second = lookUp(m_jail, bookNo2);
    // The first test compares booking numbers alone. The second also compares KIVIDs, which
    // catches two bookings of one person.
    if (pair.first.names(pair.second.bookNo, QString()))
        throw Exception(
            QStringLiteral("A booking cannot be kept separate from itself (%1)").arg(bookNo1));
    if (pair.first.names(pair.second.bookNo, pair.second.kivid))
        throw Exception(QStringLiteral("%1 and %2 are bookings of one person (KIVID %3): a "
                                       "person cannot be kept separate from themselves")
                            .arg(pair.first.bookNo, pair.second.bookNo, pair.first.kivid));
    // Checked against the pairs as stored inside this transaction, so two
    // administrators cannot add the same pair at once.
    for (const SeparationPair &existing : naming(pair.first.bookNo, pair.first.kivid)
            + naming(pair.second.bookNo, pair.second.kivid)) {
        // Only an overlap conflicts. An existing pair ending on 1 March at 08:00 does not block a
        // new one starting at that moment.
        if (existing.samePeopleAs(pair) && (!existing.until.isValid() || existing.until > since))
            throw Exception(QStringLiteral("%1 and %2 are already kept separate (pair %3, since "
                                           "%4: %5)")
                                .arg(pair.first.bookNo, pair.second.bookNo, existing.key,
                                    shownTime(existing.since), existing.reason));
    }

    // The key is made before the audited write so that the audit entry is recorded under it.
    pair.key = NewUniqueKey();
    audit::Writer(AuditSessionOn(m_jail), actor)
        .recordChange(audit::auditedTable(PairsTable), pair.key, [&] {
            m_jail.ExecSQL(
                QStringLiteral("INSERT INTO KeepSeparate (BookNo1, KIVID1, BookNo2, KIVID2, "
                               "Reason, SeparateSince, SeparateUntil, UNIQUEKEY) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                { pair.first.bookNo, stored(pair.first.kivid), pair.second.bookNo,
                    stored(pair.second.kivid), pair.reason, stored(pair.since), stored(pair.until),
                    pair.key });
        });
    transaction.commit();
    return pair;
}

void SeparationStore::erase(const QList<SeparationPair> &pairs, const audit::Actor &actor)
{
    // One Writer serves every pair, and each delete is recorded under its own pair's key.
    audit::Writer writer(AuditSessionOn(m_jail), actor);
    for (const SeparationPair &pair : pairs) {
        writer.recordChange(audit::auditedTable(PairsTable), pair.key, [&] {
            m_jail.ExecSQL(
                QStringLiteral("DELETE FROM KeepSeparate WHERE UNIQUEKEY = ?"), { pair.key });
        });
    }
}

QList<SeparationPair> SeparationStore::remove(
    const QString &bookNo1, const QString &bookNo2, const audit::Actor &actor)
{
    SqlTransaction transaction(m_jail);
    // Bookings no longer on file are still named by their numbers.
    const auto named = [&](const QString &bookNo) {
        try {
            return lookUp(m_jail, bookNo);
        } catch (const Exception &) {
            return SeparatedBooking { bookNo, {} };
        }
    };
    SeparationPair wanted;
    wanted.first = named(bookNo1);
    wanted.second = named(bookNo2);
    QList<SeparationPair> removed;
    // Only the first booking's pairs are read, and samePeopleAs keeps those that also name the
    // second booking.
    for (const SeparationPair &pair : naming(wanted.first.bookNo, wanted.first.kivid)) {
        if (pair.samePeopleAs(wanted))
            removed << pair;
    }
    erase(removed, actor);
    transaction.commit();
    return removed;
}

SeparationPair SeparationStore::removeKey(const QString &key, const audit::Actor &actor)
{
    SqlTransaction transaction(m_jail);
    // The connection is opened before Dialect is read, because the SQL text depends on it.
    m_jail.Open(); // the dialect is the open session's
    // An empty key reads nothing and ends in the "no pair" exception below.
    QList<SeparationPair> found = key.isEmpty()
        ? QList<SeparationPair>()
        : read(QStringLiteral(" WHERE ") + keyBeginsWith.text(m_jail.Dialect()),
            { int(key.size()), key });
    // The whole key of one pair may begin another's.
    for (const SeparationPair &pair : std::as_const(found)) {
        // An exact match wins: with keys "AB1" and "AB12", the key "AB1" leaves only the first
        // pair.
        if (pair.key == key)
            found = { pair };
    }
    if (found.isEmpty())
        throw Exception(QStringLiteral("No keep-separate pair has the key '%1'").arg(key));
    if (found.size() > 1)
        throw Exception(QStringLiteral("%1 keep-separate pairs have keys beginning with '%2'; "
                                       "give more of the key")
                            .arg(found.size())
                            .arg(key));
    erase(found, actor);
    transaction.commit();
    return found.first();
}

} // namespace alerts
