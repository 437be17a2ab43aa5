/*
 * Builds an embedded site whose CFG maps JAIL to its database and sets a five-minute site default
 * transit time. It seeds one booking that has been en route for six minutes, signs a
 * StationSession in, and opens the roll and the count through StationRollWindows. The checks cover
 * five things: windows are parented to the station widget, the roll window is reused, a single
 * ChangeFeed under the session is shared, the session's facility is read, overdue is judged by the
 * site's five minutes, and counts are recorded under the officer the session identified.
 */
#include "roll/CountStore.h"
#include "roll/LocationRuleStore.h"
#include "roll/StationRollWindows.h"
#include "roll/fmCount.h"
#include "roll/fmRoll.h"

#include "FakeStationSignIn.h"
#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TemporaryEmbeddedSite.h"

#include "db/QxSQLDatabase.h"
#include "db/QxUniqueID.h"
#include "platform/sql/ChangeFeed.h"
#include "tracking/StationSession.h"

#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

// The roll and count windows a station opens: over its session's JAIL
// connection, for its officer at its facility, with the site's default
// transit minutes, sharing one change feed that ends with the session.
class tst_StationRollWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsWorkForTheStationsOfficerAndFacility()
    {
        TemporaryEmbeddedSite site;
        // The ConnectLib row tells the session where the JAIL database is.
        site.exec(u"CFG"_s,
            u"INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES (?, ?, 0)"_s,
            { u"JAIL"_s, site.connectString(u"JAIL"_s) });
        SqlConnection cfg;
        cfg.SetConnectString(site.connectString(u"CFG"_s));
        // Five minutes, below the ten used elsewhere, is what makes a six-minute move overdue.
        roll::setSiteDefaultTransitMinutes(cfg, 5);
        site.exec(u"JAIL"_s,
            u"INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES ('MAIN', "
            "'Main jail', ?)"_s,
            { NewUniqueKey() });
        for (const QString &location : { u"INTAKE"_s, u"MEDICAL"_s })
            site.exec(u"JAIL"_s,
                u"INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"_s,
                { location, location.toLower(), NewUniqueKey() });
        site.exec(u"JAIL"_s,
            u"INSERT INTO JailBook (BookNo, LName, FName, FacilityID, UNIQUEKEY) VALUES "
            "('26-00001', 'DOE', 'JOHN', 'MAIN', ?)"_s,
            { NewUniqueKey() });
        // Checked out six minutes ago: overdue at the site's five, not at ten.
        const QDateTime out = m_clock.now().addSecs(-6 * 60);
        // With the clock at 09:30, the check-out lands at 09:24 and the record stays active, en
        // route from INTAKE to MEDICAL.
        site.exec(u"JAIL"_s,
            u"INSERT INTO Movelog (Status, BookNo, Location, NextLocation, CheckOutDate, "
            "CheckOutTime, Active, UNIQUEKEY) VALUES (2, '26-00001', 'INTAKE', 'MEDICAL', ?, ?, "
            "1, ?)"_s,
            { out.date().startOfDay(), QDateTime(QDate(1899, 12, 30), out.time()),
                NewUniqueKey() });

        // The session runs on the test's prompts, sounds, sign-in and clock, so prompts queued on
        // m_prompts answer the count's confirmation.
        StationSession session(
            { .prompts = m_prompts, .sounds = m_sounds, .signIn = m_signIn, .clock = m_clock },
            site.iniPath());
        QVERIFY(session.SignIn());
        session.IdentifyOfficer();
        session.SetFacility({ u"MAIN"_s, u"Main jail"_s });
        QWidget station;
        auto *windows = new StationRollWindows(session, m_prompts, cfg, &station, m_clock);

        windows->ShowRoll();
        TfrmRoll *roll = windows->RollWindow();
        QVERIFY(roll && roll->isVisible());
        QCOMPARE(roll->parentWidget(), &station);
        QCOMPARE(roll->CurrentRoll().facility, u"MAIN"_s);
        QCOMPARE(roll->CurrentRoll().enRoute.size(), 1);
        QVERIFY(roll->CurrentRoll().enRoute.first().overdue);
        windows->ShowRoll();
        QCOMPARE(windows->RollWindow(), roll); // one roll window, shown again
        // The feed hangs under the session, so it ends with the session rather than with a window.
        QCOMPARE(session.findChildren<ChangeFeed *>().size(), 1);

        windows->StartCount();
        auto *count = station.findChild<TfrmCount *>();
        QVERIFY(count && count->isVisible());
        QCOMPARE(session.findChildren<ChangeFeed *>().size(), 1); // shared
        QCOMPARE(count->Scan(u"26-00001"_s, u"typed"_s), roll::ScanTaken::Counted);
        m_prompts.answer({ true });
        QVERIFY(count->CloseCount());
        // With no filters, every recorded count is listed.
        const QList<roll::RecordedCount> recorded = roll::CountStore(session.Jail()).list();
        QCOMPARE(recorded.size(), 1);
        // The officer's name and number come from the session's sign-in, not from any constant in
        // the test.
        QCOMPARE(recorded.first().officerName, u"jdoe"_s);
        QCOMPARE(recorded.first().officerNo, u"1042"_s);
        QCOMPARE(recorded.first().scope.facility, u"MAIN"_s);
    }

private:
    RecordingPrompts m_prompts;
    RecordingSoundPlayer m_sounds;
    FakeStationSignIn m_signIn;
    ManualClock m_clock { QDateTime(QDate(2026, 12, 13), QTime(9, 30)) };
};

QTEST_MAIN(tst_StationRollWindows)
#include "tst_StationRollWindows.moc"
