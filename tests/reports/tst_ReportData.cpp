/*
 * Runs the report layer against a seeded jail database on each backend that TestDatabases
 * provides. It covers the reader's choice of records, the out-of-cell and booking-stays reports,
 * the threaded ReportRunner, and the export log with its audit trail. init builds fresh databases
 * and seeds them before every test, and cleanup closes the connection before dropping them, so no
 * test sees another's rows. The seed holds a housed adult with a medical trip on June 1, a
 * juvenile, a booking of another facility, a booking released before the range and a record with
 * no booking; the expected rows follow from those times.
 */
#include "reports/ExportLog.h"
#include "reports/ReportReader.h"
#include "reports/ReportRun.h"
#include "reports/ReportRunner.h"

#include "TestDatabases.h"

#include "audit/AuditVerify.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const audit::Actor Supervisor { u"SUPERVISOR"_s, u"1003"_s, u"station1"_s, u"test"_s };
const QDate June1(2026, 6, 1), June2(2026, 6, 2);

// Parses times in the seed's "yyyy-MM-dd HH:mm" form; any other form gives an invalid QDateTime.
QDateTime at(const char *dateTime)
{
    return QDateTime::fromString(QString::fromLatin1(dateTime), u"yyyy-MM-dd HH:mm"_s);
}

} // namespace

// What the reports read and the exports they record, on the embedded
// backend and on PostgreSQL.
class tst_ReportData : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestDatabases> m_databases;
    SqlConnection m_jail;

    // The first name is the last two characters of the book number, so 26-00001 shows as DOE, 01
    // in report rows; a null released leaves ReleaseDate null.
    void booking(const QString &bookNo, const QString &facility, const char *released = nullptr,
        bool juvenile = false)
    {
        m_jail.ExecSQL(u"INSERT INTO JailBook (BookNo, LName, FName, Juvenile, FacilityID, "
                       "ReleaseDate, UNIQUEKEY) VALUES (?, 'DOE', ?, ?, ?, ?, ?)"_s,
            { bookNo, bookNo.right(2), int(juvenile), facility,
                released ? QVariant(at(released)) : QVariant(), NewUniqueKey() });
    }

    // A record checked in at `in` and, given `out`, checked out then
    // towards `to`; closed unless `active`.
    void record(const QString &bookNo, const QString &location, const char *in,
        const char *out = nullptr, const QString &to = {}, bool active = false)
    {
        // Dates and times go in separate columns: the date as the start of its day, and the time
        // of day on the fixed date 1899-12-30.
        const auto dateOf = [](const char *t) { return QVariant(at(t).date().startOfDay()); };
        const auto timeOf
            = [](const char *t) { return QVariant(QDateTime(QDate(1899, 12, 30), at(t).time())); };
        // Status follows from the arguments: 2 for an active record with a check-out, 1 for an
        // active record without one, and 3 for a closed record. NextLocation is null when no
        // destination is given.
        m_jail.ExecSQL(u"INSERT INTO Movelog (Status, BookNo, CheckInDate, CheckInTime, "
                       "CheckOutDate, CheckOutTime, Location, NextLocation, Active, UNIQUEKEY) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            { active ? (out ? 2 : 1) : 3, bookNo, dateOf(in), timeOf(in),
                out ? dateOf(out) : QVariant(), out ? timeOf(out) : QVariant(), location,
                to.isEmpty() ? QVariant() : QVariant(to), int(active), NewUniqueKey() });
    }

private Q_SLOTS:
    void init()
    {
        // Built per test, so each test starts from the same seed; a backend that cannot be used
        // skips the test with its reason.
        m_databases = std::make_unique<TestDatabases>();
        if (!m_databases->skipReason().isEmpty())
            QSKIP(qPrintable(m_databases->skipReason()));
        m_jail.SetConnectString(m_databases->suiteDatabase(u"JAIL"_s));
        // Only A POD and MEDICAL get rules, of the kinds housing and medical, and the out-of-cell
        // figures below depend on them.
        m_jail.ExecSQL(u"INSERT INTO LocationRules (MOVEMENT, Kind, UNIQUEKEY) VALUES "
                       "('A POD', 'housing', ?), ('MEDICAL', 'medical', ?)"_s,
            { NewUniqueKey(), NewUniqueKey() });
        m_jail.ExecSQL(u"INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES "
                       "('MAIN', 'Main jail', ?)"_s,
            { NewUniqueKey() });
        // 01: housed since May, to medical and back on the 1st; the record
        // in effect as the range begins is from an earlier day.
        booking(u"26-00001"_s, u"MAIN"_s);
        // This April record ends before the May record begins, so a June range must leave it out
        // while keeping the May record, which is still in effect at midnight on June 1.
        record(u"26-00001"_s, u"A POD"_s, "2026-04-01 08:00", "2026-05-01 07:00", u"A POD"_s);
        record(u"26-00001"_s, u"A POD"_s, "2026-05-01 08:00", "2026-06-01 09:00", u"MEDICAL"_s);
        record(u"26-00001"_s, u"MEDICAL"_s, "2026-06-01 09:10", "2026-06-01 11:00", u"A POD"_s);
        record(u"26-00001"_s, u"A POD"_s, "2026-06-01 11:10", nullptr, {}, true);
        // 02: a juvenile in medical since the 1st's evening, still there.
        booking(u"26-00002"_s, u"MAIN"_s, nullptr, true);
        record(u"26-00002"_s, u"MEDICAL"_s, "2026-06-01 20:00", nullptr, {}, true);
        // 03: of the annex; 04: released before the range.
        booking(u"26-00003"_s, u"ANNEX"_s);
        record(u"26-00003"_s, u"MEDICAL"_s, "2026-05-20 08:00", nullptr, {}, true);
        booking(u"26-00004"_s, u"MAIN"_s, "2026-05-31 00:00");
        record(u"26-00004"_s, u"MEDICAL"_s, "2026-05-20 08:00", nullptr, {}, true);
        // A record without a booking on file.
        record(u"26-09999"_s, u"MEDICAL"_s, "2026-06-01 08:00", nullptr, {}, true);
    }

    void cleanup()
    {
        // Closed before the databases are released, the reverse of the order in which init sets
        // them up.
        m_jail.Close();
        m_databases.reset();
    }

    // Only the records a range needs: from the one in effect as it begins.
    void theRecordsOfARange()
    {
        reports::ReportReader reader(m_jail);
        // With the facility MAIN, 03 of the annex is left out, 04 was released on May 31 before
        // the range, and 26-09999 has no booking, which leaves 01 and 02.
        QList<reports::BookingLog> read = reader.bookings({ June1, June2 }, u"MAIN"_s);
        // Bookings are sorted by book number, and each booking's records are sorted as text, so
        // the comparison does not depend on the order in which the backend returns them.
        std::sort(read.begin(), read.end(),
            [](const auto &a, const auto &b) { return a.inmate.bookNo < b.inmate.bookNo; });
        QStringList lines;
        for (const reports::BookingLog &log : read) {
            QStringList records;
            for (const reports::LogRecord &r : log.records)
                records << u"%1 %2 %3"_s.arg(r.location,
                    reports::wallDateTime(r.checkIn).toString(u"MM-dd HH:mm"_s),
                    r.checkOut ? reports::wallDateTime(*r.checkOut).toString(u"MM-dd HH:mm"_s)
                               : u"-"_s);
            records.sort();
            lines << log.inmate.bookNo + (log.inmate.juvenile ? u" juvenile: "_s : u": "_s)
                    + records.join(u"; "_s);
        }
        QCOMPARE(lines,
            (QStringList { u"26-00001: A POD 05-01 08:00 06-01 09:00; A POD 06-01 11:10 -; "
                           "MEDICAL 06-01 09:10 06-01 11:00"_s,
                u"26-00002 juvenile: MEDICAL 06-01 20:00 -"_s }));
        // Without a facility, the annex booking 03 comes back too, which makes three.
        QCOMPARE(reader.bookings({ June1, June2 }).size(), 3);
    }

    void outOfCellFromTheDatabase()
    {
        const reports::ReportResult result = reports::runReport(m_jail,
            { reports::ReportKind::OutOfCell, { June1, June2 }, u"MAIN"_s, {} },
            at("2026-06-02 12:00"));
        QCOMPARE(result.facilityDescription, u"Main jail"_s);
        const std::unique_ptr<reports::ReportTable> table = reports::tableOf(result, u"XX"_s);
        QStringList rows;
        for (qsizetype row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columns().size(); ++column)
                cells << table->text(row, column);
            rows << cells.join(u'|');
        }
        rows.sort();
        // For 01 on June 1, out of cell runs from the 09:00 check-out to the 11:10 check-in at A
        // POD, 130 minutes; the two 10-minute gaps between a check-out and the next check-in give
        // 20 en route, and the whole day is tracked, 1440. On June 2 tracking stops at the 12:00
        // run time, 720 minutes, with no movement. The juvenile's two days are masked for level
        // XX.
        QCOMPARE(rows,
            (QStringList { u"26-00001|DOE|01|2026-06-01|130|20|1440"_s,
                u"26-00001|DOE|01|2026-06-02|0|0|720"_s, QStringList(7, u"[JUVENILE]"_s).join(u'|'),
                QStringList(7, u"[JUVENILE]"_s).join(u'|') }));
    }

    void oneBookingsStays()
    {
        const reports::ReportResult result = reports::runReport(m_jail,
            { reports::ReportKind::BookingStays, { June1, June1 }, {}, u"26-00001"_s },
            at("2026-06-02 12:00"));
        // The first stay lasts 31 days and 60 minutes, from the May 1 08:00 check-in to the June 1
        // 09:00 check-out, and the last stay is still open at the run time.
        QCOMPARE(result.booking.stays.size(), 5);
        QCOMPARE(result.booking.stays.first().stay.location, u"A POD"_s);
        QCOMPARE(result.booking.stays.first().minutes, 31 * 1440 + 60);
        QVERIFY(result.booking.stays.last().stay.open);
        // An unknown book number throws rather than giving an empty report.
        QVERIFY_THROWS_EXCEPTION(Exception,
            reports::runReport(m_jail,
                { reports::ReportKind::BookingStays, { June1, June1 }, {}, u"NOSUCH"_s },
                at("2026-06-02 12:00")));
    }

    // A run on the runner's thread gives what a run in place gives, with
    // its progress before it; a failure comes back as its message.
    void runnerGivesTheReportOrTheFailure()
    {
        reports::ReportRunner runner;
        QSignalSpy progressed(&runner, &reports::ReportRunner::progressed);
        QSignalSpy failed(&runner, &reports::ReportRunner::failed);
        std::shared_ptr<const reports::ReportResult> result;
        // Connected before the spy, so the lambda has already stored the result when the spy's
        // wait returns.
        connect(&runner, &reports::ReportRunner::finished, this,
            [&](std::shared_ptr<const reports::ReportResult> made) { result = std::move(made); });
        QSignalSpy finished(&runner, &reports::ReportRunner::finished);
        const reports::ReportRequest request { reports::ReportKind::OutOfCell, { June1, June2 },
            u"MAIN"_s, {} };
        // Start returns at once with the run under way, so Running is true until finished arrives.
        runner.Start(m_jail.ConnectString(), request, at("2026-06-02 12:00"));
        QVERIFY(runner.Running());
        QVERIFY(finished.wait(60000));
        QVERIFY(!runner.Running());
        QVERIFY(!progressed.isEmpty());
        QVERIFY(failed.isEmpty());
        // The threaded run is checked against a run in place on the test's own connection by
        // comparing row counts.
        QCOMPARE(result->outOfCell.rows.size(),
            reports::runReport(m_jail, request, at("2026-06-02 12:00")).outOfCell.rows.size());

        runner.Start(m_jail.ConnectString(),
            { reports::ReportKind::LocationDays, { June1, June2 }, u"WEST"_s, {} },
            at("2026-06-02 12:00"));
        // WEST is not a facility in the seed, so the run fails and sends its message through
        // failed; finished stays at its one earlier emission.
        QVERIFY(failed.wait(60000));
        QVERIFY2(failed.first().first().toString().contains(u"Unknown facility 'WEST'"_s),
            qPrintable(failed.first().first().toString()));
        QCOMPARE(finished.size(), 1);
    }

    // A cancelled run gives its asker nothing more, whenever its thread
    // ends; the next run is unaffected.
    void cancelledRunGivesNothing()
    {
        reports::ReportRunner runner;
        QSignalSpy cancelled(&runner, &reports::ReportRunner::cancelled);
        std::shared_ptr<const reports::ReportResult> result;
        int results = 0;
        connect(&runner, &reports::ReportRunner::finished, this,
            [&](std::shared_ptr<const reports::ReportResult> made) {
                result = std::move(made);
                ++results;
            });
        QSignalSpy finished(&runner, &reports::ReportRunner::finished);
        runner.Start(m_jail.ConnectString(),
            { reports::ReportKind::OutOfCell, { June1, June2 }, u"MAIN"_s, {} },
            at("2026-06-02 12:00"));
        // Cancelled right after Start: cancelled is emitted before Cancel returns, and Running is
        // false at once, whether or not the run's thread has ended.
        runner.Cancel();
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!runner.Running());
        runner.Start(m_jail.ConnectString(),
            { reports::ReportKind::Movement, { June1, June2 }, u"MAIN"_s, {} },
            at("2026-06-02 12:00"));
        QVERIFY(finished.wait(60000));
        // The single result is of the Movement kind, so it came from the second run.
        QCOMPARE(result->kind, reports::ReportKind::Movement);
        // Lets any late signal from the cancelled run be delivered; results still at 1 shows that
        // only the second run reached the asker.
        QCoreApplication::processEvents();
        QCOMPARE(results, 1);
        QCOMPARE(cancelled.size(), 1);
    }

    // An export leaves one row and its audit row; one whose file cannot be
    // kept leaves neither.
    void exportsAreRecordedWithTheirAuditRow()
    {
        reports::ExportLog log(m_jail);
        reports::ExportEntry entry;
        entry.actor = Supervisor;
        entry.report = u"out-of-cell"_s;
        entry.format = u"CSV"_s;
        entry.range = reports::ReportRange { June1, June2 };
        entry.facility = u"MAIN"_s;
        entry.rows = 4;
        entry.fileName = u"/tmp/out-of-cell.csv"_s;
        bool kept = false;
        // The third argument runs while the entry is recorded; when it returns normally, the entry
        // and its audit row are kept.
        const reports::ExportEntry recorded
            = log.record(entry, at("2026-06-02 12:00"), [&] { kept = true; });
        QVERIFY(kept);
        // When the callback throws, the exception passes out of record and neither row is left, so
        // latest still holds a single entry.
        QVERIFY_THROWS_EXCEPTION(Exception,
            log.record(entry, at("2026-06-02 12:05"), [] { throw Exception(u"disk full"_s); }));

        const QList<reports::ExportEntry> latest = log.latest();
        QCOMPARE(latest.size(), 1);
        QCOMPARE(latest.first().key, recorded.key);
        QCOMPARE(latest.first().actor.loginName, u"SUPERVISOR"_s);
        QCOMPARE(latest.first().range->to, June2);
        QCOMPARE(latest.first().rows, 4);

        // Reads the audit trail for the ReportExports table and the recorded key.
        const QList<audit::Entry> trail
            = audit::readEntries(AuditSessionOn(m_jail), u"ReportExports"_s, recorded.key);
        QCOMPARE(trail.size(), 1);
        QCOMPARE(trail.first().action, u"INSERT"_s);
        QCOMPARE(trail.first().loginName, u"SUPERVISOR"_s);
        // The changes text is searched, ignoring case, for the report name, the range's end date
        // and the row count field name.
        for (const QString &fact : { u"out-of-cell"_s, u"2026-06-02"_s, u"\"RowCount\""_s })
            QVERIFY2(trail.first().changes.contains(fact, Qt::CaseInsensitive),
                qPrintable(trail.first().changes));
    }
};

QTEST_GUILESS_MAIN(tst_ReportData)
#include "tst_ReportData.moc"
