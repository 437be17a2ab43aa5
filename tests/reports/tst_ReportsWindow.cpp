/*
 * Drives reports::ReportsWindow end to end against an embedded site seeded in initTestCase: three
 * MAIN bookings, each housed in A POD with one MEDICAL visit yesterday. The test signs a
 * StationSession in through a fake sign-in, runs the window and waits for its table to fill. It
 * then sorts the table, exports CSV through ExportTo, and reads both the file and the
 * ReportExports table. Recording prompts and sounds stand in for the user, and no prompt may
 * appear.
 */
#include "reports/ReportsWindow.h"

#include "FakeStationSignIn.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TemporaryEmbeddedSite.h"

#include "db/QxUniqueID.h"
#include "platform/sql/SqlConnection.h"
#include "tracking/StationSession.h"

#include <QLabel>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The reports window over a station session on an embedded site: a report
// run off the GUI thread fills the table; the export holds the rows in the
// order shown, masked for the station's user, and is recorded under them.
class tst_ReportsWindow : public QObject {
    Q_OBJECT

private:
    TemporaryEmbeddedSite m_site;
    RecordingPrompts m_prompts;
    RecordingSoundPlayer m_sounds;
    FakeStationSignIn m_signIn;

    // A booking of MAIN housed in A POD since last week, at MEDICAL
    // yesterday from 09:00 for `minutes`.
    void inmate(const QString &bookNo, int minutes, bool juvenile)
    {
        // Dates are relative to today, so the visit falls inside the last week whenever the test
        // runs.
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const QDateTime housed(yesterday.addDays(-7), QTime(8, 0));
        const QDateTime out(yesterday, QTime(9, 0));
        const QDateTime back = out.addSecs(60 * minutes);
        // The surname is DOE plus the book number's last digit: DOE1, DOE2, DOE3.
        m_site.exec(u"JAIL"_s,
            u"INSERT INTO JailBook (BookNo, LName, FName, Juvenile, FacilityID, UNIQUEKEY) "
            "VALUES (?, ?, 'PAT', ?, 'MAIN', ?)"_s,
            { bookNo, u"DOE"_s + bookNo.right(1), int(juvenile), NewUniqueKey() });
        const auto record = [&](const QString &where, const QDateTime &in,
                                const std::optional<QDateTime> &checkOut, const QString &next) {
            const auto time = [](const QDateTime &t) {
                // Times are stored as a time of day on the 1899-12-30 base date, with the day held
                // separately in the date columns.
                return QVariant(QDateTime(QDate(1899, 12, 30), t.time()));
            };
            // A record with a check-out is closed (status 3, inactive); the last one is open
            // (status 1, active) with no next location.
            m_site.exec(u"JAIL"_s,
                u"INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, CheckOutDate, "
                "CheckOutTime, Location, NextLocation, Active, UNIQUEKEY) VALUES (?, ?, ?, ?, "
                "?, ?, ?, ?, ?, ?)"_s,
                { checkOut ? 3 : 1, bookNo, in.date().startOfDay(), time(in),
                    checkOut ? QVariant(checkOut->date().startOfDay()) : QVariant(),
                    checkOut ? time(*checkOut) : QVariant(), where,
                    next.isEmpty() ? QVariant() : QVariant(next), int(!checkOut), NewUniqueKey() });
        };
        // Housed in A POD, then the MEDICAL visit lasting `minutes`, then back in A POD with the
        // record still open.
        record(u"A POD"_s, housed, out, u"MEDICAL"_s);
        record(u"MEDICAL"_s, out, back, u"A POD"_s);
        record(u"A POD"_s, back, std::nullopt, {});
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registers the JAIL connection string under program JAIL in the CFG database.
        m_site.exec(u"CFG"_s,
            u"INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES (?, ?, 0)"_s,
            { u"JAIL"_s, m_site.connectString(u"JAIL"_s) });
        m_site.exec(u"JAIL"_s,
            u"INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES ('MAIN', "
            "'Main jail', ?)"_s,
            { NewUniqueKey() });
        // Only A POD and MEDICAL get rules, as housing and medical.
        m_site.exec(u"JAIL"_s,
            u"INSERT INTO LocationRules (MOVEMENT, Kind, UNIQUEKEY) VALUES ('A POD', "
            "'housing', ?), ('MEDICAL', 'medical', ?)"_s,
            { NewUniqueKey(), NewUniqueKey() });
        // The juvenile 26-00002 has the longest visit, so it would sort first if its minutes were
        // shown.
        inmate(u"26-00001"_s, 30, false);
        inmate(u"26-00002"_s, 90, true);
        inmate(u"26-00003"_s, 60, false);
    }

    void exportHoldsWhatIsShown()
    {
        m_signIn.officer = StationOfficer { u"jdoe"_s, u"FA"_s, u"XX"_s, u"FA"_s };
        StationSession session(
            { .prompts = m_prompts, .sounds = m_sounds, .signIn = m_signIn }, m_site.iniPath());
        QVERIFY(session.SignIn());
        session.IdentifyOfficer();
        session.SetFacility({ u"MAIN"_s, u"Main jail"_s });
        reports::ReportsWindow window(session, m_prompts);
        auto *table = window.findChild<QTableView *>(u"tvReport"_s);
        window.Run();
        // One row per inmate and day of the last week.
        QTRY_COMPARE_WITH_TIMEOUT(table->model()->rowCount(), 3 * 7, 60000);
        QCOMPARE(m_prompts.shown().size(), 0);

        // Descending by minutes: 26-00003's 60-minute day first, then 26-00001's 30, then the days
        // with none.
        table->sortByColumn(4, Qt::DescendingOrder); // Out of Cell (min)
        QTemporaryDir dir;
        const QString csv = dir.filePath(u"out-of-cell.csv"_s);
        window.ExportTo(csv, reports::ExportFormat::Csv);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_s);
        // The final CRLF leaves an empty string after the 21 rows.
        QCOMPARE(lines.size(), 1 + 21 + 1); // header, rows, the empty rest
        // In the order shown; the juvenile's rows masked, and sorted by the
        // mask (after every number), not by the minutes it hides.
        const QString masked = QStringList(7, u"[JUVENILE]"_s).join(u',');
        // lines.mid(15, 7) takes the last seven rows, the juvenile's seven days, each with all
        // seven fields masked.
        QCOMPARE(lines.mid(15, 7), QStringList(7, masked));
        const QStringList shown = lines.mid(1, 14);
        QVERIFY2(shown.at(0).startsWith(u"26-00003,DOE3,PAT,"_s), qPrintable(shown.at(0)));
        // 60 out of cell, 0 en route because check-out and check-in share one instant, and 1440
        // tracked.
        QVERIFY2(shown.at(0).endsWith(u",60,0,1440"_s), qPrintable(shown.at(0)));
        QVERIFY2(shown.at(1).startsWith(u"26-00001,"_s), qPrintable(shown.at(1)));
        // Not even the juvenile's book number reaches the file.
        QVERIFY(!lines.join(u'\n').contains(u"26-00002"_s));

        SqlConnection jail;
        jail.SetConnectString(m_site.connectString(u"JAIL"_s));
        SqlRows recorded = jail.runStatement(
            u"SELECT LoginName, OfficerNo, Report, Format, RowCount, FacilityID FROM "
            "ReportExports"_s,
            {});
        // Exactly one export row is checked, recorded under the signed-in login and officer
        // number.
        QVERIFY(recorded.next());
        QCOMPARE(recorded.value(0).toString(), u"jdoe"_s);
        QCOMPARE(recorded.value(1).toString(), m_signIn.officerNumber);
        QCOMPARE(recorded.value(2).toString(), u"out-of-cell"_s);
        QCOMPARE(recorded.value(3).toString(), u"CSV"_s);
        QCOMPARE(recorded.value(4).toInt(), 21);
        QCOMPARE(recorded.value(5).toString(), u"MAIN"_s);
        QVERIFY(
            window.findChild<QLabel *>(u"lbRows"_s)->text().startsWith(u"Exported 21 row(s)"_s));
    }
};

QTEST_MAIN(tst_ReportsWindow)
#include "tst_ReportsWindow.moc"
