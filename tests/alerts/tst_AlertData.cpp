/*
 * Tests the alert stores and readers against the jail database, on the embedded backend or on
 * PostgreSQL as TestDatabases chooses. init books six inmates, and each slot adds pairs, Movelog
 * records and location rules through the helpers. It then checks SeparationStore, MoveFactsReader
 * with SafetyPolicy, LateArrivalStore and LateArrivalMonitor. Each slot starts from a new
 * TestDatabases built in init, so counts such as two stored pairs are exact. The helpers write
 * JailBook and Movelog rows directly, so only the stores' own writes leave an audit trail to
 * compare.
 */
#include "alerts/LateArrivalMonitor.h"
#include "alerts/LateArrivalStore.h"
#include "alerts/MoveFactsReader.h"
#include "alerts/SafetyPolicy.h"
#include "alerts/SeparationStore.h"

#include "ManualClock.h"
#include "RecordingSoundPlayer.h"
#include "TestDatabases.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/sql/EDatabaseError.h"
#include "roll/LocationRuleStore.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using alerts::SeparationPair;

namespace {

// The fixed instant that every record, pair and clock is set from, so expected times and minutes
// are exact.
const QDateTime Morning(QDate(2026, 12, 13), QTime(8, 15, 30));
// Admin edits pairs and rules; Officer, with personnel number 1001, acknowledges late arrivals.
const audit::Actor Admin { u"admin"_s, {}, u"desk"_s, u"movelog-admin"_s };
const audit::Actor Officer { u"OFFICER"_s, u"1001"_s, u"station1"_s, u"movelog"_s };

// Renders each pair as book/KIVID-book/KIVID and reason, so a whole list compares as one
// QStringList in the store's order.
QStringList pairTexts(const QList<SeparationPair> &pairs)
{
    QStringList texts;
    for (const SeparationPair &pair : pairs)
        texts << u"%1/%2-%3/%4 %5"_s.arg(pair.first.bookNo, pair.first.kivid, pair.second.bookNo,
            pair.second.kivid, pair.reason);
    return texts;
}

// The audit actions recorded for one table, in the order read, such as INSERT then DELETE.
QStringList auditActions(SqlConnection &jail, const QString &table)
{
    QStringList actions;
    for (const audit::Entry &entry : audit::readEntries(AuditSessionOn(jail), table))
        actions << entry.action;
    return actions;
}

} // namespace

// The keep-separate pairs, what the move policy reads and the late
// arrivals, on the embedded backend and on PostgreSQL.
class tst_AlertData : public QObject {
    Q_OBJECT

private:
    // Recreated by init for every slot and released by cleanup after m_jail closes.
    std::unique_ptr<TestDatabases> m_databases;
    // Connected to the suite's JAIL database in init and closed in cleanup.
    SqlConnection m_jail;

    // Inserts a JailBook row with first name PAT at facility MAIN. A released booking gets a
    // release date one day before Morning; others get null.
    void booking(const QString &bookNo, const QString &kivid, const QString &last,
        bool released = false, bool juvenile = false)
    {
        m_jail.ExecSQL(u"INSERT INTO JailBook (BookNo, KIVID, LName, FName, Juvenile, FacilityID, "
                       "ReleaseDate, UNIQUEKEY) VALUES (?, ?, ?, 'PAT', ?, 'MAIN', ?, ?)"_s,
            { bookNo, kivid, last, int(juvenile),
                released ? QVariant(Morning.addDays(-1)) : QVariant(), NewUniqueKey() });
    }

    // An active record: checked in at `at`, or (`to` given) checked out
    // from it at `out`. Gives its key.
    QString record(const QString &bookNo, const QString &at, const QString &to = {},
        const QDateTime &out = Morning)
    {
        const QString key = NewUniqueKey();
        // A next location means checked out: status 2 with checkout date and time set. Otherwise
        // the status is 1 and those fields are null.
        const bool checkedOut = !to.isEmpty();
        // Date and time are stored in separate columns: the date as the day's midnight and the
        // time on a fixed base day, with check-in always at 07:00.
        m_jail.ExecSQL(u"INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, "
                       "CheckOutDate, CheckOutTime, Location, NextLocation, Active, UNIQUEKEY) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?)"_s,
            { checkedOut ? 2 : 1, bookNo, Morning.date().startOfDay(),
                QDateTime(QDate(1899, 12, 30), QTime(7, 0)),
                checkedOut ? QVariant(out.date().startOfDay()) : QVariant(),
                checkedOut ? QVariant(QDateTime(QDate(1899, 12, 30), out.time())) : QVariant(), at,
                checkedOut ? QVariant(to) : QVariant(), key });
        return key;
    }

    // Adds a movement to CFGMOVE and stores its rule; an empty optional leaves capacity or transit
    // time unset.
    void location(const QString &name, std::optional<int> capacity, std::optional<int> transit)
    {
        m_jail.ExecSQL(u"INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"_s,
            { name, name.toLower(), NewUniqueKey() });
        // The rule is changed through a callback and written by the store as Admin.
        roll::LocationRuleStore(m_jail).set(
            name,
            [&](roll::LocationRule &rule) {
                rule.capacity = capacity;
                rule.transitMinutes = transit;
            },
            Admin);
    }

private Q_SLOTS:
    void init()
    {
        m_databases = std::make_unique<TestDatabases>();
        // A non-empty reason skips the slot instead of failing it.
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_jail.SetConnectString(m_databases->suiteDatabase(u"JAIL"_s));
        // Five bookings plus K1's earlier released one: 26-00004 is juvenile and 26-00005
        // released, so four are in custody.
        booking(u"26-00001"_s, u"K1"_s, u"ADAMS"_s);
        booking(u"26-00002"_s, u"K2"_s, u"BAKER"_s);
        booking(u"26-00003"_s, u"K3"_s, u"CRUZ"_s);
        booking(u"25-00009"_s, u"K1"_s, u"ADAMS"_s, true); // an earlier booking of K1
        booking(u"26-00004"_s, u"K4"_s, u"DIAZ"_s, false, true);
        booking(u"26-00005"_s, u"K5"_s, u"EVANS"_s, true);
    }

    void cleanup()
    {
        // The connection is closed before the databases it points at are released.
        m_jail.Close();
        m_databases.reset();
    }

    void refusedPairs_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QString>("refusal");

        // A null QDateTime means the pair has no end.
        const QDateTime forGood;
        QTest::newRow("itself") << u"26-00001"_s << u"26-00001"_s << u"Fight"_s << forGood
                                << u"A booking cannot be kept separate from itself (26-00001)"_s;
        // Trailing blanks are trimmed before the two numbers are compared, and the message shows
        // the trimmed one.
        QTest::newRow("itself, trailing blanks")
            << u"26-00001"_s << u"26-00001  "_s << u"Fight"_s << forGood
            << u"A booking cannot be kept separate from itself (26-00001)"_s;
        // Two bookings sharing a KIVID are one person, so they cannot be paired.
        QTest::newRow("two bookings of one person")
            << u"26-00001"_s << u"25-00009"_s << u"Fight"_s << forGood
            << u"26-00001 and 25-00009 are bookings of one person (KIVID K1): a person cannot be "
               u"kept separate from themselves"_s;
        QTest::newRow("unknown booking") << u"26-00001"_s << u"26-99999"_s << u"Fight"_s << forGood
                                         << u"Booking '26-99999' is not in JailBook"_s;
        QTest::newRow("duplicate") << u"26-00002"_s << u"26-00003"_s << u"Again"_s << forGood
                                   << u"26-00002 and 26-00003 are already kept separate"_s;
        // Duplicates are found in either order.
        QTest::newRow("duplicate, the other way round")
            << u"26-00003"_s << u"26-00002"_s << u"Again"_s << forGood
            << u"26-00003 and 26-00002 are already kept separate"_s;
        // 25-00009 shares K1 with 26-00001, which refusedPairs has already paired with 26-00002,
        // so this is a duplicate by person.
        QTest::newRow("duplicate by person")
            << u"25-00009"_s << u"26-00002"_s << u"Again"_s << forGood
            << u"25-00009 and 26-00002 are already kept separate"_s;
        // A blank reason counts as none.
        QTest::newRow("no reason") << u"26-00001"_s << u"26-00004"_s << u" "_s << forGood
                                   << u"Keeping 26-00001 and 26-00004 separate needs a reason"_s;
        // Reasons are limited to 255 characters.
        QTest::newRow("reason too long")
            << u"26-00001"_s << u"26-00004"_s << QString(256, u'x') << forGood
            << u"The reason is 256 characters long; at most 255 fit"_s;
        // An end a minute before Morning is refused; the message shows both times to the minute.
        QTest::newRow("ends before it begins")
            << u"26-00001"_s << u"26-00004"_s << u"Fight"_s << Morning.addSecs(-60)
            << u"The pair would end (2026-12-13 08:14) before it begins (2026-12-13 08:15)"_s;
    }

    // A refused pair leaves nothing behind; the message names the value.
    void refusedPairs()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, reason);
        QFETCH(QDateTime, until);
        QFETCH(QString, refusal);

        alerts::SeparationStore store(m_jail);
        // Two stored pairs give the duplicate rows something to hit and the final count its
        // expected 2.
        store.add(u"26-00002"_s, u"26-00001"_s, u"Co-defendants"_s, Morning.addDays(-2), {}, Admin);
        store.add(u"26-00002"_s, u"26-00003"_s, u"Threats"_s, Morning.addDays(-1), {}, Admin);
        try {
            store.add(first, second, reason, Morning, until, Admin);
            QFAIL("the pair was stored");
        } catch (const Exception &error) {
            // startsWith, so the message may continue after the expected part.
            QVERIFY2(error.message().startsWith(refusal), qPrintable(error.message()));
        }
        // Neither the table nor the audit trail gains a row from the refused add.
        QCOMPARE(store.all().size(), 2);
        QCOMPARE(
            auditActions(m_jail, u"KeepSeparate"_s), QStringList({ u"INSERT"_s, u"INSERT"_s }));
    }

    // Pairs are kept with each booking's KIVID, found by number or person,
    // and removed by booking numbers or by key; every change is audited and
    // the trail matches the table.
    void pairsByBookingAndPerson()
    {
        alerts::SeparationStore store(m_jail);
        // An ended pair stays in all() and in naming results.
        const SeparationPair ended = store.add(u"26-00001"_s, u"26-00002"_s, u"Old feud"_s,
            Morning.addDays(-9), Morning.addDays(-2), Admin);
        // Paired through K1's earlier booking, yet naming 26-00001 with K1 finds it too.
        const SeparationPair kept = store.add(
            u"25-00009"_s, u"26-00002"_s, u"Co-defendants"_s, Morning.addDays(-1), {}, Admin);
        store.add(u"26-00003"_s, u"26-00004"_s, u"Threats"_s, Morning, {}, Admin);
        // A missing end is kept as a null until.
        QCOMPARE(kept.until, QDateTime());
        QCOMPARE(ended.until, Morning.addDays(-2));

        QCOMPARE(pairTexts(store.all()),
            QStringList(
                { u"26-00001/K1-26-00002/K2 Old feud"_s, u"25-00009/K1-26-00002/K2 Co-defendants"_s,
                    u"26-00003/K3-26-00004/K4 Threats"_s }));
        QCOMPARE(pairTexts(store.naming(u"26-00001"_s, u"K1"_s)),
            QStringList({ u"26-00001/K1-26-00002/K2 Old feud"_s,
                u"25-00009/K1-26-00002/K2 Co-defendants"_s }));
        // Without a KIVID, only pairs naming the number itself are found.
        QCOMPARE(pairTexts(store.naming(u"26-00001"_s, {})),
            QStringList({ u"26-00001/K1-26-00002/K2 Old feud"_s }));

        // Removing by booking numbers takes both pairs with 26-00002 and K1, matched by person and
        // in either order; a second call finds none.
        QCOMPARE(store.remove(u"26-00002"_s, u"26-00001"_s, Admin).size(), 2);
        QCOMPARE(store.remove(u"26-00002"_s, u"26-00001"_s, Admin).size(), 0);
        // An unknown key throws.
        QVERIFY_THROWS_EXCEPTION(Exception, store.removeKey(u"nothing"_s, Admin));
        // A key's first 12 characters are enough for removeKey, which returns the removed pair.
        QCOMPARE(store.removeKey(store.all().at(0).key.left(12), Admin).reason, u"Threats"_s);
        QCOMPARE(store.all().size(), 0);
        QCOMPARE(auditActions(m_jail, u"KeepSeparate"_s),
            QStringList(
                { u"INSERT"_s, u"INSERT"_s, u"INSERT"_s, u"DELETE"_s, u"DELETE"_s, u"DELETE"_s }));
        // verify reports no mismatch between the JAIL tables and their trail.
        QCOMPARE(audit::verify(AuditSessionOn(m_jail), u"JAIL"_s), QStringList());
    }

    // The policy over the site's tables: a partner booked again (by KIVID)
    // on the way to the destination, and a place filled by inmates in
    // custody only (a released booking's record does not count).
    void policyReadsTheSite()
    {
        // MEDICAL has room for two.
        location(u"MEDICAL"_s, 2, {});
        // The pair names K1's released booking, yet it reaches K1's current booking 26-00001.
        alerts::SeparationStore(m_jail).add(
            u"26-00002"_s, u"25-00009"_s, u"Co-defendants"_s, Morning.addDays(-1), {}, Admin);
        // 26-00001 is checked out toward MEDICAL, so it is en route there.
        record(u"26-00001"_s, u"BOOKING"_s, u"MEDICAL"_s);
        record(u"26-00002"_s, u"BOOKING"_s);
        record(u"26-00003"_s, u"MEDICAL"_s);
        record(u"26-00004"_s, u"MEDICAL"_s);
        record(u"26-00005"_s, u"MEDICAL"_s); // released

        alerts::MoveFactsReader facts(m_jail);
        // Counts checked-in records per place. MEDICAL has two (26-00003 and 26-00004, with
        // released 26-00005 left out) and BOOKING has one (26-00002); checked-out 26-00001 counts
        // nowhere.
        QCOMPARE(facts.checkedIn({ u"MEDICAL"_s, u"BOOKING"_s }),
            (QHash<QString, int> { { u"MEDICAL"_s, 2 }, { u"BOOKING"_s, 1 } }));
        const ManualClock clock(Morning);
        alerts::SafetyPolicy policy(facts, clock, true);
        const PlannedMove move { u"26-00002"_s, u"K2"_s, u"BAKER"_s, u"PAT"_s, false, u"MEDICAL"_s,
            true };
        QStringList texts;
        for (const MoveWarning &warning : policy.warnings(move))
            texts << warning.text;
        // Two warnings: the partner en route to the destination, and the place already at 2 of 2.
        QCOMPARE(texts,
            QStringList({ u"BAKER, PAT (26-00002) must be kept separate from ADAMS, PAT "
                          u"(26-00001): Co-defendants. ADAMS, PAT is en route to MEDICAL."_s,
                u"MEDICAL holds 2 of 2."_s }));

        // Holding what was read needs the write transaction.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, policy.recheck(move));
        // Inside a transaction, recheck gives both warnings again.
        SqlTransaction transaction(m_jail);
        QCOMPARE(policy.recheck(move).size(), 2);
    }

    // The trips a station follows start or end at its location, carry the
    // transit minutes of where they go, and leave out released inmates;
    // an acknowledgement is stored with who and when, and audited.
    void tripsAndAcknowledgements()
    {
        // MEDICAL has a 15-minute transit time; COURT has none.
        location(u"MEDICAL"_s, {}, 15);
        location(u"COURT"_s, {}, {});
        // One trip into MEDICAL at Morning and one out of it ten minutes earlier.
        const QString toMedical = record(u"26-00001"_s, u"BOOKING"_s, u"MEDICAL"_s);
        const QString fromMedical
            = record(u"26-00004"_s, u"MEDICAL"_s, u"COURT"_s, Morning.addSecs(-600));
        // Neither end is MEDICAL, so this is not one of MEDICAL's trips; 26-00003 below is checked
        // in and not travelling.
        record(u"26-00002"_s, u"BOOKING"_s, u"COURT"_s);
        record(u"26-00003"_s, u"MEDICAL"_s);
        record(u"26-00005"_s, u"BOOKING"_s, u"MEDICAL"_s); // released

        alerts::LateArrivalStore store(m_jail);
        // read(7) supplies 7 minutes for places without their own transit time, as the trip to
        // COURT shows.
        const roll::SiteLocations site = roll::LocationRuleStore(m_jail).read(7);
        QList<alerts::Trip> trips = store.tripsAt(u"MEDICAL"_s, site);
        // Sorted by origin, so BOOKING's trip comes before MEDICAL's.
        std::sort(trips.begin(), trips.end(),
            [](const alerts::Trip &a, const alerts::Trip &b) { return a.from < b.from; });
        QCOMPARE(trips.size(), 2);
        QCOMPARE(trips.at(0).recordKey, toMedical);
        QCOMPARE(trips.at(0).inmate.name(), u"ADAMS, PAT"_s);
        QCOMPARE(trips.at(0).checkedOut, Morning);
        QCOMPARE(trips.at(0).transitMinutes, 15);
        QCOMPARE(trips.at(1).recordKey, fromMedical);
        QVERIFY(trips.at(1).inmate.juvenile);
        QCOMPARE(trips.at(1).checkedOut, Morning.addSecs(-600));
        QCOMPARE(trips.at(1).transitMinutes, 7);

        // The note is trimmed of blanks; a 256-character note is refused.
        const alerts::Acknowledgement made = store.acknowledge(
            trips.at(0), u"MEDICAL"_s, u" Escort called "_s, Morning.addSecs(1200), Officer);
        QCOMPARE(made.note, u"Escort called"_s);
        QVERIFY_THROWS_EXCEPTION(Exception,
            store.acknowledge(trips.at(1), u"MEDICAL"_s, QString(256, u'x'), Morning, Officer));
        // Only the first acknowledgement is stored, with the officer's name and number and the
        // time given.
        QCOMPARE(store.acknowledgements({ toMedical, fromMedical }),
            QList<alerts::Acknowledgement>({ { toMedical, u"OFFICER"_s, u"1001"_s,
                Morning.addSecs(1200), u"Escort called"_s } }));
        QCOMPARE(auditActions(m_jail, u"OverdueAcknowledgements"_s), QStringList({ u"INSERT"_s }));
        // The Movelog rows above were written by hand, without their trail.
        QCOMPARE(audit::verify(AuditSessionOn(m_jail), u"JAIL"_s)
                     .filter(QRegularExpression(u"^OverdueAcknowledgements "_s)),
            QStringList());
    }

    void monitorEnds_data()
    {
        QTest::addColumn<QString>("ending");
        // Each row ends the trip a different way: arrival at the destination, check-in elsewhere,
        // or release of the booking.
        QTest::newRow("arrival") << u"UPDATE Movelog SET Status = 1, Location = 'MEDICAL', "
                                    u"NextLocation = NULL WHERE UNIQUEKEY = ?"_s;
        QTest::newRow("forced check-in elsewhere")
            << u"UPDATE Movelog SET Status = 1, Location = 'COURT', NextLocation = NULL WHERE "
               u"UNIQUEKEY = ?"_s;
        QTest::newRow("release")
            << u"UPDATE JailBook SET ReleaseDate = CURRENT_TIMESTAMP WHERE BookNo "
               u"= (SELECT BookNo FROM Movelog WHERE UNIQUEKEY = ?)"_s;
    }

    // The station's live list: overdue one second past the transit time by
    // the station's clock, one sound per inmate, acknowledged with who and
    // what, and ended by what ends the trip.
    void monitorEnds()
    {
        QFETCH(QString, ending);
        location(u"MEDICAL"_s, {}, 15);
        const QString trip = record(u"26-00001"_s, u"BOOKING"_s, u"MEDICAL"_s);
        // The clock starts exactly the transit time after checkout, which is not yet overdue.
        ManualClock clock(Morning.addSecs(15 * 60));
        RecordingSoundPlayer sounds;
        alerts::LateArrivalMonitor monitor(m_jail, {}, sounds, clock);
        // Counts every overdueChanged emission over the slot.
        QSignalSpy changed(&monitor, &alerts::LateArrivalMonitor::overdueChanged);
        monitor.setLocation(u"MEDICAL"_s);
        QVERIFY(monitor.overdue().isEmpty());

        clock.advanceSeconds(1); // the transit time and one second
        monitor.look();
        QCOMPARE(monitor.overdue().size(), 1);
        // One second over is reported as one minute late.
        QCOMPARE(monitor.overdue().first().minutesLate, 1);
        QCOMPARE(sounds.played(), QStringList { u"LateArrival.Wav"_s });
        monitor.reread(); // a commit elsewhere: no second sound
        QCOMPARE(sounds.played().size(), 1);
        // So far one change only, for the trip becoming overdue.
        QCOMPARE(changed.size(), 1);

        monitor.acknowledge(trip, u"Escort radioed"_s, Officer);
        QVERIFY(monitor.overdue().first().acknowledged);
        QCOMPARE(monitor.overdue().first().acknowledged->note, u"Escort radioed"_s);
        QCOMPARE(monitor.overdue().first().acknowledged->officerName, u"OFFICER"_s);
        // A key that is not in the overdue list throws.
        QVERIFY_THROWS_EXCEPTION(Exception, monitor.acknowledge(u"elsewhere"_s, u"x"_s, Officer));

        // The ending statement is bound with the trip's record key.
        m_jail.ExecSQL(ending, { trip });
        monitor.reread();
        QVERIFY(monitor.overdue().isEmpty());
        // Three changes in all: becoming overdue, being acknowledged and ending.
        QCOMPARE(changed.size(), 3);
    }
};

// Runs the slots with a core application and no GUI.
QTEST_GUILESS_MAIN(tst_AlertData)
#include "tst_AlertData.moc"
