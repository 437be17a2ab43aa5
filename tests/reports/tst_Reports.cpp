/*
 * Checks the report computations in reports over BookingLog values built in memory. They cover
 * out-of-cell minutes per inmate and day, day totals, time and movements per location, and a
 * booking's stays, plus the refusal and cancellation paths. Helpers turn "yyyy-MM-dd HH:mm" text
 * into WallTime, build a fixed set of location rules, and write a booking's records the way a
 * station would. Scopes carry the America/New_York zone so that clock-change days give 23- and
 * 25-hour days. Each data row states its expected result as text lines.
 */
#include "reports/Reports.h"

#include <QTest>

using namespace Qt::StringLiterals;
using reports::BookingLog;
using reports::LogRecord;
using reports::WallTime;
using roll::LocationKind;

namespace {

// A zone with clock changes: 2026-03-08 has 23 hours, 2026-11-01 has 25.
const QTimeZone Zone("America/New_York");

WallTime at(const char *dateTime)
{
    return reports::wallTime(
        QDateTime::fromString(QString::fromLatin1(dateTime), u"yyyy-MM-dd HH:mm"_s));
}

// Housing, an activity, medical, a court, a release desk, an annex dorm of
// another facility; the gym has no rule.
roll::SiteLocations site()
{
    roll::SiteLocations site;
    // ANNEX DORM is housing of facility ANNEX, so for MAIN's reports only the trip there counts.
    // GYM, used in one case, has no rule at all.
    site.rules = roll::LocationRules({
        { u"A POD"_s, LocationKind::Housing, {}, {}, u"MAIN"_s, {} },
        { u"CLASSROOM"_s, LocationKind::Activity, {}, {}, {}, {} },
        { u"MEDICAL"_s, LocationKind::Medical, {}, {}, {}, {} },
        { u"COURT"_s, LocationKind::Court, {}, {}, {}, {} },
        { u"RELEASE"_s, LocationKind::Release, {}, {}, {}, {} },
        { u"ANNEX DORM"_s, LocationKind::Housing, {}, {}, u"ANNEX"_s, {} },
    });
    return site;
}

// A booking's records as the station writes them: checked in at `first` at
// `since`; each move checks out at its first time towards its location and
// checks in there at its second time (none: still on the way).
struct Move {
    const char *checkOut;
    const char *to;
    const char *checkIn = nullptr;
};

BookingLog booking(const QString &bookNo, const char *first, const char *since,
    const QList<Move> &moves = {}, const char *released = nullptr, bool juvenile = false)
{
    // The book number doubles as the first name; the log belongs to MAIN, the facility scope()
    // reports on.
    BookingLog log { { bookNo, u"DOE"_s, bookNo, juvenile }, u"MAIN"_s, {}, {} };
    if (released)
        log.released = at(released);
    // The first record is an active check-in (status 1) with no check-out yet.
    log.records << LogRecord { 1, QString::fromLatin1(first), {}, at(since), {}, true };
    for (const Move &move : moves) {
        // The reference is used only before the next record is appended, so growing the list
        // cannot leave it dangling.
        LogRecord &last = log.records.last();
        last.checkOut = at(move.checkOut);
        last.nextLocation = QString::fromLatin1(move.to);
        // Checked out and on the way (status 2). A move without a check-in stops the loop here,
        // and any later moves are ignored.
        last.status = 2;
        if (!move.checkIn)
            break;
        // On arrival the record is closed (status 3, inactive) and a new active check-in opens at
        // the destination.
        last.status = 3;
        last.active = false;
        log.records << LogRecord { 1, QString::fromLatin1(move.to), {}, at(move.checkIn), {},
            true };
    }
    return log;
}

reports::ReportScope scope(const QDate &from, const QDate &to, const char *now = "2027-01-01 00:00")
{
    // The default now lies after every date the cases use, so a stay is cut short by now only
    // where a case passes its own.
    return { { from, to }, u"MAIN"_s, at(now), Zone };
}

// "2026-03-07 out 120 en route 10 of 1440"
QStringList linesOf(const reports::OutOfCellReport &report)
{
    QStringList lines;
    for (const reports::InmateDay &row : report.rows)
        lines << u"%1 %2 out %3 en route %4 of %5"_s
                     .arg(row.inmate.bookNo, row.day.toString(Qt::ISODate))
                     .arg(row.outOfCellMinutes)
                     .arg(row.enRouteMinutes)
                     .arg(row.trackedMinutes);
    return lines;
}

} // namespace

// Lets QTest data columns hold these types.
Q_DECLARE_METATYPE(reports::BookingLog)
Q_DECLARE_METATYPE(reports::ReportScope)

class tst_Reports : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outOfCellMinutes_data()
    {
        QTest::addColumn<BookingLog>("log");
        QTest::addColumn<reports::ReportScope>("scope");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("unclassified");

        const QDate june1(2026, 6, 1), june2(2026, 6, 2), june5(2026, 6, 5);
        // June 1: en route 22:00–22:10 (10) and MEDICAL 22:10–24:00 (110) give 120. June 2:
        // MEDICAL to 01:30 (90) and en route to 01:40 (10) give 100.
        QTest::newRow("a stay across midnight")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                   { { "2026-06-01 22:00", "MEDICAL", "2026-06-01 22:10" },
                       { "2026-06-02 01:30", "A POD", "2026-06-02 01:40" } })
            << scope(june1, june2)
            << QStringList { u"B1 2026-06-01 out 120 en route 10 of 1440"_s,
                   u"B1 2026-06-02 out 100 en route 10 of 1440"_s }
            << QStringList {};
        // Out of cell all day in both cases: 23 × 60 = 1380, and in the next case 25 × 60 = 1500.
        QTest::newRow("the day the clocks go forward has 23 hours")
            << booking(u"B1"_s, "MEDICAL", "2026-03-01 08:00")
            << scope(QDate(2026, 3, 8), QDate(2026, 3, 8))
            << QStringList { u"B1 2026-03-08 out 1380 en route 0 of 1380"_s } << QStringList {};
        QTest::newRow("the day the clocks go back has 25 hours")
            << booking(u"B1"_s, "CLASSROOM", "2026-10-01 08:00")
            << scope(QDate(2026, 11, 1), QDate(2026, 11, 1))
            << QStringList { u"B1 2026-11-01 out 1500 en route 0 of 1500"_s } << QStringList {};
        // 01:50 to 03:20 on the clock is 30 minutes elapsed, since 02:00–03:00 does not exist. A
        // POD holds 00:00–01:50 (110), so out is 1380 − 110 = 1270.
        QTest::newRow("en route across the change forward counts elapsed time")
            << booking(u"B1"_s, "A POD", "2026-03-01 08:00",
                   { { "2026-03-08 01:50", "COURT", "2026-03-08 03:20" } })
            << scope(QDate(2026, 3, 8), QDate(2026, 3, 8))
            << QStringList { u"B1 2026-03-08 out 1270 en route 30 of 1380"_s } << QStringList {};
        // Only the 45 minutes on the way count, because ANNEX DORM is housing.
        QTest::newRow("en route time is out of cell, even between housing units")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                   { { "2026-06-01 10:00", "ANNEX DORM", "2026-06-01 10:45" } })
            << scope(june1, june1) << QStringList { u"B1 2026-06-01 out 45 en route 45 of 1440"_s }
            << QStringList {};
        // The trip to COURT never checks in, so its en route time runs to the end of the range:
        // 23:00–24:00 = 60.
        QTest::newRow("a stay still open at the end of the range")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00", { { "2026-06-02 23:00", "COURT" } })
            << scope(june1, june2)
            << QStringList { u"B1 2026-06-01 out 0 en route 0 of 1440"_s,
                   u"B1 2026-06-02 out 60 en route 60 of 1440"_s }
            << QStringList {};
        // Now is June 2 12:30, so MEDICAL 08:00–12:30 gives 270 and that day is tracked only to
        // now (750 = 12.5 h). June 3 to 5 get no rows.
        QTest::newRow("a stay still open now ends now")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                   { { "2026-06-02 08:00", "MEDICAL", "2026-06-02 08:00" } })
            << scope(june1, june5, "2026-06-02 12:30")
            << QStringList { u"B1 2026-06-01 out 0 en route 0 of 1440"_s,
                   u"B1 2026-06-02 out 270 en route 0 of 750"_s }
            << QStringList {};
        // GYM, unknown to site(), counts 09:00–10:00 as out and is listed as unclassified.
        QTest::newRow("a location without a rule counts as out of cell")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                   { { "2026-06-01 09:00", "GYM", "2026-06-01 09:00" },
                       { "2026-06-01 10:00", "A POD", "2026-06-01 10:00" } })
            << scope(june1, june1) << QStringList { u"B1 2026-06-01 out 60 en route 0 of 1440"_s }
            << QStringList { u"GYM"_s };
        // Released on June 2, so the day's last event, the 10:00 check-out towards RELEASE, ends
        // tracking at 600 minutes, and the trip itself is not counted.
        QTest::newRow("released mid-range: the day's last event ends custody")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00", { { "2026-06-02 10:00", "RELEASE" } },
                   "2026-06-02 00:00")
            << scope(june1, june5)
            << QStringList { u"B1 2026-06-01 out 0 en route 0 of 1440"_s,
                   u"B1 2026-06-02 out 0 en route 0 of 600"_s }
            << QStringList {};
        // With no event on the release day, June 2 gets no row; June 1 is out in full.
        QTest::newRow("released mid-range with nothing logged that day")
            << booking(u"B1"_s, "MEDICAL", "2026-05-31 20:00", {}, "2026-06-02 00:00")
            << scope(june1, june5) << QStringList { u"B1 2026-06-01 out 1440 en route 0 of 1440"_s }
            << QStringList {};
        // The A POD record has no check-out; the MEDICAL check-in at 23:00 ends it, leaving 60
        // minutes out.
        QTest::newRow("a forced check-in closes a record that has no check-out")
            <<
            [] {
                BookingLog log = booking(u"B1"_s, "A POD", "2026-05-01 08:00");
                log.records.first().status = 3; // closed with exception 3
                log.records.first().active = false;
                log.records << LogRecord { 1, u"MEDICAL"_s, {}, at("2026-06-01 23:00"), {}, true };
                return log;
            }()
            << scope(june1, june1) << QStringList { u"B1 2026-06-01 out 60 en route 0 of 1440"_s }
            << QStringList {};
        // The log is ANNEX's while the scope is MAIN's, so no row results.
        QTest::newRow("an inmate of another facility is left out") << [] {
            BookingLog log = booking(u"B1"_s, "MEDICAL", "2026-05-01 08:00");
            log.facility = u"ANNEX"_s;
            return log;
        }() << scope(june1, june1) << QStringList {} << QStringList {};
    }

    void outOfCellMinutes()
    {
        QFETCH(BookingLog, log);
        QFETCH(reports::ReportScope, scope);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, unclassified);
        const reports::OutOfCellReport report = reports::outOfCell({ log }, site(), scope);
        QCOMPARE(linesOf(report), lines);
        QCOMPARE(report.unclassified, unclassified);
        // days covers every day of the range even where rows stop early, as after now or a
        // release.
        QCOMPARE(report.days.size(), scope.range.days());
    }

    // Totals per day for the chart: inmates, their minutes, who never got out.
    void outOfCellDays()
    {
        const QDate day(2026, 6, 1);
        // B1 is out 10 + 110 + 10 = 130 minutes (en route, classroom, en route). B2 never leaves,
        // so neverOut is 1 and the average over two inmates is 65.
        const reports::OutOfCellReport report
            = reports::outOfCell({ booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                                       { { "2026-06-01 09:00", "CLASSROOM", "2026-06-01 09:10" },
                                           { "2026-06-01 11:00", "A POD", "2026-06-01 11:10" } }),
                                     booking(u"B2"_s, "A POD", "2026-05-01 08:00") },
                site(), scope(day, day));
        QCOMPARE(report.days.size(), 1);
        QCOMPARE(report.days.first().inmates, 2);
        QCOMPARE(report.days.first().outOfCellMinutes, 130);
        QCOMPARE(report.days.first().neverOut, 1);
        QCOMPARE(report.days.first().averageMinutes(), 65.0);
    }

    void locationDaysAndHours()
    {
        const QDate june1(2026, 6, 1), june2(2026, 6, 2);
        // B1 is back in A POD at 00:30 on June 2; B2 stays in MEDICAL until 10:00 on June 2 and
        // then leaves for ANNEX DORM.
        const QList<BookingLog> logs {
            booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                { { "2026-06-01 09:00", "MEDICAL", "2026-06-01 09:15" },
                    { "2026-06-01 23:00", "A POD", "2026-06-02 00:30" } }),
            booking(u"B2"_s, "A POD", "2026-05-01 08:00",
                { { "2026-06-01 09:30", "MEDICAL", "2026-06-01 09:40" },
                    { "2026-06-02 10:00", "ANNEX DORM", "2026-06-02 10:30" } }),
        };
        // Minutes count only checked-in time. A POD June 1 is B1's 540 plus B2's 570 = 1110.
        // MEDICAL June 1 is 09:15–23:00 (825) plus 09:40–24:00 (860) = 1685. A POD June 2 is
        // 00:30–24:00 = 1410.
        const reports::LocationDaysReport days
            = reports::locationDays(logs, site(), scope(june1, june2));
        QStringList lines;
        for (const reports::LocationDay &row : days.rows)
            lines << u"%1 %2: %3 min, %4 inmates, %5 in, %6 out"_s
                         .arg(row.location, row.day.toString(Qt::ISODate))
                         .arg(row.minutes)
                         .arg(row.inmates)
                         .arg(row.arrivals)
                         .arg(row.departures);
        // The annex dorm serves another facility; B2 is still in medical
        // until it leaves on the 2nd.
        QCOMPARE(lines,
            (QStringList { u"A POD 2026-06-01: 1110 min, 2 inmates, 0 in, 2 out"_s,
                u"A POD 2026-06-02: 1410 min, 1 inmates, 1 in, 0 out"_s,
                u"MEDICAL 2026-06-01: 1685 min, 2 inmates, 2 in, 1 out"_s,
                u"MEDICAL 2026-06-02: 600 min, 1 inmates, 0 in, 1 out"_s }));

        // One row per location and hour of day, summed over both days. A POD 9h holds the 09:00
        // and 09:30 departures, and MEDICAL 10h holds B2's June 2 departure.
        const reports::MovementReport hours
            = reports::movementByHour(logs, site(), scope(june1, june2));
        QStringList moves;
        for (const reports::LocationHour &row : hours.rows) {
            if (row.arrivals || row.departures)
                moves << u"%1 %2h: %3 in, %4 out"_s.arg(row.location)
                             .arg(row.hour)
                             .arg(row.arrivals)
                             .arg(row.departures);
        }
        // Only A POD and MEDICAL get rows: 2 locations × 24 hours.
        QCOMPARE(hours.rows.size(), 2 * 24);
        QCOMPARE(moves,
            (QStringList { u"A POD 0h: 1 in, 0 out"_s, u"A POD 9h: 0 in, 2 out"_s,
                u"MEDICAL 9h: 2 in, 0 out"_s, u"MEDICAL 10h: 0 in, 1 out"_s,
                u"MEDICAL 23h: 0 in, 1 out"_s }));
    }

    void bookingStays_data()
    {
        QTest::addColumn<BookingLog>("log");
        QTest::addColumn<reports::ReportScope>("scope");
        QTest::addColumn<QStringList>("stays");

        // MEDICAL from 20:00 to 08:00 across the skipped hour is 11 h = 660 minutes. The last stay
        // runs to now, 09:00, and is marked open.
        QTest::newRow("a night across the change forward lasts an hour less")
            << booking(u"B1"_s, "MEDICAL", "2026-03-07 20:00",
                   { { "2026-03-08 08:00", "A POD", "2026-03-08 08:05" } })
            << scope(QDate(2026, 3, 7), QDate(2026, 3, 8), "2026-03-08 09:00")
            << QStringList { u"MEDICAL 2026-03-07 20:00 - 2026-03-08 08:00: 660"_s,
                   u"MEDICAL -> A POD 2026-03-08 08:00 - 2026-03-08 08:05: 5"_s,
                   u"A POD 2026-03-08 08:05 - 2026-03-08 09:00: 55 open"_s };
        // The A POD stay and the trip to COURT end on May 10, before the range, and are dropped.
        // The COURT stay reaches into the range and keeps its full 22 days 3 hours = 31860
        // minutes.
        QTest::newRow("stays that end before the range are left out, earlier ones kept whole")
            << booking(u"B1"_s, "A POD", "2026-05-01 08:00",
                   { { "2026-05-10 08:00", "COURT", "2026-05-10 09:00" },
                       { "2026-06-01 12:00", "A POD", "2026-06-01 13:00" } })
            << scope(QDate(2026, 6, 1), QDate(2026, 6, 1), "2026-06-01 14:00")
            << QStringList { u"COURT 2026-05-10 09:00 - 2026-06-01 12:00: 31860"_s,
                   u"COURT -> A POD 2026-06-01 12:00 - 2026-06-01 13:00: 60"_s,
                   u"A POD 2026-06-01 13:00 - 2026-06-01 14:00: 60 open"_s };
    }

    void bookingStays()
    {
        QFETCH(BookingLog, log);
        QFETCH(reports::ReportScope, scope);
        QFETCH(QStringList, stays);
        QStringList lines;
        for (const reports::StayLine &line : reports::bookingStays(log, scope).stays) {
            const reports::Stay &s = line.stay;
            // Each stay prints as location, " -> destination" when en route, wall-clock start and
            // end, minutes, and " open" when unfinished.
            lines << u"%1%2 %3 - %4: %5%6"_s
                         .arg(s.location, s.enRoute ? u" -> "_s + s.destination : QString(),
                             reports::wallDateTime(s.from).toString(u"yyyy-MM-dd HH:mm"_s),
                             reports::wallDateTime(s.to).toString(u"yyyy-MM-dd HH:mm"_s))
                         .arg(line.minutes)
                         .arg(s.open ? u" open"_s : QString());
        }
        QCOMPARE(lines, stays);
    }

    void aRangeEndingBeforeItBeginsIsRefused()
    {
        // The reversed range is refused even with no logs to go through.
        QVERIFY_THROWS_EXCEPTION(
            Exception, reports::outOfCell({}, site(), scope(QDate(2026, 6, 2), QDate(2026, 6, 1))));
    }

    void aCancelledReportStops()
    {
        // Asks to cancel on every check, so outOfCell throws ReportCancelled instead of returning.
        struct Cancelling : reports::ReportProgress {
            void reached(int) override { }
            bool cancelRequested() const override { return true; }
        } cancelling;
        QVERIFY_THROWS_EXCEPTION(reports::ReportCancelled,
            reports::outOfCell({ booking(u"B1"_s, "A POD", "2026-05-01 08:00") }, site(),
                scope(QDate(2026, 6, 1), QDate(2026, 6, 1)), &cancelling));
    }
};

QTEST_GUILESS_MAIN(tst_Reports)
#include "tst_Reports.moc"
