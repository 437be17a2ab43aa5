/*
 * Computes the roll of one facility at a fixed moment. Its input is a site of locations,
 * facilities and rules, plus custody rows, each an inmate with an active whereabouts record or
 * none. The helpers at, enRoute, unplaced and released build those rows. lineOf and totalsOf
 * flatten the result so a data table can state per-location counts, totals, the reasons inmates
 * are unaccounted and the differences that unbalance the totals. Further tests cover line and list
 * order, a site without rules, time across a clock change and the facilities a roll can be taken
 * for.
 */
#include "roll/Roll.h"

#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;
using roll::CustodyRow;
using roll::LocationKind;

namespace {

// Every row's time is set back from this moment, so elapsed minutes are exact whenever the test
// runs.
const QDateTime Now(QDate(2026, 12, 13), QTime(9, 30));

// MAIN's block B over two pods, the intake and medical that serve both
// facilities, the annex's dormitory, and a court without a rule.
roll::SiteLocations site()
{
    roll::SiteLocations site;
    for (const char *name :
        { "ANNEX DORM", "B POD 1", "B POD 2", "BLOCK B", "BOOKING", "COURT", "MEDICAL" })
        site.locations << roll::Location { QString::fromLatin1(name), {} };
    site.facilities = { { u"ANNEX"_s, u"Annex"_s }, { u"MAIN"_s, u"Main jail"_s } };
    // Capacities are small so that two or three inmates exceed them: BLOCK B 3, B POD 1 2, B POD 2
    // 1. Of all the rules, only BOOKING has transit minutes of its own, 5.
    site.rules = roll::LocationRules({
        { u"ANNEX DORM"_s, LocationKind::Housing, 40, {}, u"ANNEX"_s, {} },
        { u"BLOCK B"_s, LocationKind::Housing, 3, {}, u"MAIN"_s, {} },
        { u"B POD 1"_s, LocationKind::Housing, 2, {}, u"MAIN"_s, u"BLOCK B"_s },
        { u"B POD 2"_s, LocationKind::Housing, 1, {}, u"MAIN"_s, u"BLOCK B"_s },
        { u"BOOKING"_s, LocationKind::Intake, {}, 5, {}, {} },
        { u"MEDICAL"_s, LocationKind::Medical, {}, {}, {}, {} },
    });
    return site;
}

roll::Inmate inmate(const QString &bookNo, const QString &facility = u"MAIN"_s)
{
    return { bookNo, u"DOE"_s, bookNo, {}, {}, false, facility, false };
}

CustodyRow at(const QString &bookNo, const QString &location, int minutesAgo = 60,
    const QString &facility = u"MAIN"_s)
{
    return { inmate(bookNo, facility),
        roll::Whereabouts { 1, location, {}, Now.addSecs(-60 * minutesAgo) } };
}

CustodyRow enRoute(const QString &bookNo, const QString &from, const QString &to, int secondsAgo)
{
    return { inmate(bookNo), roll::Whereabouts { 2, from, to, Now.addSecs(-secondsAgo) } };
}

CustodyRow unplaced(const QString &bookNo)
{
    return { inmate(bookNo), std::nullopt };
}

CustodyRow released(CustodyRow row)
{
    row.inmate.released = true;
    return row;
}

using Rows = QList<CustodyRow>;
// in, en route, overdue, in with children, en route with children,
// overdue with children, over capacity (0/1)
using Line = QList<int>;
// in custody, in, en route, unaccounted
using Totals = QList<int>;

// A null pointer means the location is not on this facility's roll, shown as an empty Line.
Line lineOf(const roll::LocationCount *line)
{
    if (!line)
        return {};
    return { line->in, line->enRoute, line->overdue, line->inTotal, line->enRouteTotal,
        line->overdueTotal, int(line->overCapacity()) };
}

Totals totalsOf(const roll::RollTotals &t)
{
    return { t.inCustody, t.in, t.enRoute, t.unaccounted };
}

} // namespace

Q_DECLARE_METATYPE(Rows)

class tst_Roll : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A zone with clock changes, whatever the machine's.
    void initTestCase()
    {
        // tzset makes the C library take up the TZ value just set, so local-time conversions in
        // this process use that zone.
        qputenv("TZ", "America/New_York");
        tzset();
    }

    void mainFacility_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("location");
        QTest::addColumn<Line>("line"); // empty: not on the roll
        QTest::addColumn<Totals>("totals");
        QTest::addColumn<QStringList>("unaccounted"); // their reasons
        QTest::addColumn<QStringList>("differences");

        QTest::newRow("in") << Rows { at(u"B1"_s, u"B POD 1"_s) } << u"B POD 1"_s
                            << Line { 1, 0, 0, 1, 0, 0, 0 } << Totals { 1, 1, 0, 0 }
                            << QStringList() << QStringList();
        // MEDICAL has no transit minutes of its own, and these two rows put its limit at 10
        // minutes: 600 seconds is en route, 601 is overdue, and an overdue inmate still counts as
        // en route.
        QTest::newRow("en route exactly its transit minutes")
            << Rows { enRoute(u"B1"_s, u"BOOKING"_s, u"MEDICAL"_s, 10 * 60) } << u"MEDICAL"_s
            << Line { 0, 1, 0, 0, 1, 0, 0 } << Totals { 1, 0, 1, 0 } << QStringList()
            << QStringList();
        QTest::newRow("overdue a second past the boundary")
            << Rows { enRoute(u"B1"_s, u"BOOKING"_s, u"MEDICAL"_s, 10 * 60 + 1) } << u"MEDICAL"_s
            << Line { 0, 1, 1, 0, 1, 1, 0 } << Totals { 1, 0, 1, 0 } << QStringList()
            << QStringList();
        // The destination sets the limit: going to BOOKING, with its 5 minutes, six minutes is
        // overdue.
        QTest::newRow("overdue by the destination's own transit minutes")
            << Rows { enRoute(u"B1"_s, u"MEDICAL"_s, u"BOOKING"_s, 6 * 60) } << u"BOOKING"_s
            << Line { 0, 1, 1, 0, 1, 1, 0 } << Totals { 1, 0, 1, 0 } << QStringList()
            << QStringList();
        QTest::newRow("no record")
            << Rows { unplaced(u"B1"_s) } << u"B POD 1"_s << Line { 0, 0, 0, 0, 0, 0, 0 }
            << Totals { 1, 0, 0, 1 } << QStringList { u"no active location record"_s }
            << QStringList();
        // ANNEX DORM belongs to ANNEX, so it is left off MAIN's roll, and MAIN's inmate there is
        // unaccounted, with the place and its facility as the reason.
        QTest::newRow("at a location of another facility")
            << Rows { at(u"B1"_s, u"ANNEX DORM"_s) } << u"ANNEX DORM"_s << Line()
            << Totals { 1, 0, 0, 1 } << QStringList { u"at ANNEX DORM, a location of ANNEX"_s }
            << QStringList();
        QTest::newRow("en route to a location of another facility")
            << Rows { enRoute(u"B1"_s, u"MEDICAL"_s, u"ANNEX DORM"_s, 60) } << u"MEDICAL"_s
            << Line { 0, 0, 0, 0, 0, 0, 0 } << Totals { 1, 0, 0, 1 }
            << QStringList { u"en route to ANNEX DORM, a location of ANNEX"_s } << QStringList();
        QTest::newRow("released excluded")
            << Rows { released(at(u"B1"_s, u"B POD 1"_s)), released(unplaced(u"B2"_s)) }
            << u"B POD 1"_s << Line { 0, 0, 0, 0, 0, 0, 0 } << Totals { 0, 0, 0, 0 }
            << QStringList() << QStringList();
        // An ANNEX inmate at MEDICAL, which has no facility, counts nowhere in MAIN's roll.
        QTest::newRow("another facility's inmate at a shared location")
            << Rows { at(u"A1"_s, u"MEDICAL"_s, 5, u"ANNEX"_s) } << u"MEDICAL"_s
            << Line { 0, 0, 0, 0, 0, 0, 0 } << Totals { 0, 0, 0, 0 } << QStringList()
            << QStringList();
        // BLOCK B's own line holds only B4. Its totals add B1 and B2 from B POD 1 and B3, who has
        // been on the way to B POD 2 for 11 minutes against a 10-minute limit and so is overdue.
        // With 3 in against a capacity of 3, the block is not over.
        QTest::newRow("parent rolls up its children")
            << Rows { at(u"B1"_s, u"B POD 1"_s), at(u"B2"_s, u"B POD 1"_s),
                   enRoute(u"B3"_s, u"MEDICAL"_s, u"B POD 2"_s, 11 * 60),
                   at(u"B4"_s, u"BLOCK B"_s) }
            << u"BLOCK B"_s << Line { 1, 0, 0, 3, 1, 1, 0 } << Totals { 4, 3, 1, 0 }
            << QStringList() << QStringList();
        QTest::newRow("over capacity")
            << Rows { at(u"B1"_s, u"B POD 2"_s), at(u"B2"_s, u"B POD 2"_s) } << u"B POD 2"_s
            << Line { 2, 0, 0, 2, 0, 0, 1 } << Totals { 2, 2, 0, 0 } << QStringList()
            << QStringList();
        // With its children, BLOCK B holds 4 against a capacity of 3, so it is over though only
        // one inmate is in the block itself.
        QTest::newRow("parent over capacity through its children")
            << Rows { at(u"B1"_s, u"B POD 1"_s), at(u"B2"_s, u"B POD 1"_s),
                   at(u"B3"_s, u"B POD 2"_s), at(u"B4"_s, u"BLOCK B"_s) }
            << u"BLOCK B"_s << Line { 1, 0, 0, 4, 0, 0, 1 } << Totals { 4, 4, 0, 0 }
            << QStringList() << QStringList();
        // In custody 4 = in 1 + en route 1 + unaccounted 2; the released B5 and ANNEX's A1 are
        // left out of every count.
        QTest::newRow("totals add up")
            << Rows { at(u"B1"_s, u"B POD 1"_s), enRoute(u"B2"_s, u"B POD 1"_s, u"COURT"_s, 30),
                   unplaced(u"B3"_s), at(u"B4"_s, u"ANNEX DORM"_s),
                   released(at(u"B5"_s, u"COURT"_s)), at(u"A1"_s, u"COURT"_s, 5, u"ANNEX"_s) }
            << u"COURT"_s << Line { 0, 1, 0, 0, 1, 0, 0 } << Totals { 4, 1, 1, 2 }
            << QStringList { u"no active location record"_s,
                   u"at ANNEX DORM, a location of ANNEX"_s }
            << QStringList();
        // One booking with two active records counts once in custody but once in and once en
        // route, so 1 ≠ 1 + 1. The totals do not balance, and the difference names both records.
        QTest::newRow("two active records of one booking")
            << Rows { at(u"B1"_s, u"B POD 1"_s), enRoute(u"B1"_s, u"B POD 1"_s, u"MEDICAL"_s, 60) }
            << u"MEDICAL"_s << Line { 0, 1, 0, 0, 1, 0, 0 } << Totals { 1, 1, 1, 0 }
            << QStringList()
            << QStringList { u"B1 has 2 active location records (at B POD 1; en route from B POD "
                             "1 to MEDICAL): counted 2 times"_s };
        // A location that only the log names still gets its own line, rather than leaving the
        // inmate unaccounted.
        QTest::newRow("a location the log names and CFGMOVE lacks")
            << Rows { at(u"B1"_s, u"OLD WING"_s) } << u"OLD WING"_s << Line { 1, 0, 0, 1, 0, 0, 0 }
            << Totals { 1, 1, 0, 0 } << QStringList() << QStringList();
    }

    void mainFacility()
    {
        QFETCH(Rows, rows);
        QFETCH(QString, location);
        QFETCH(Line, line);
        QFETCH(Totals, totals);
        QFETCH(QStringList, unaccounted);
        QFETCH(QStringList, differences);

        const roll::Roll roll = roll::computeRoll(site(), u"MAIN"_s, rows, Now);
        QCOMPARE(lineOf(roll.location(location)), line);
        QCOMPARE(totalsOf(roll.totals), totals);
        QStringList reasons;
        for (const roll::RollInmate &inmate : roll.unaccounted)
            reasons << inmate.reason;
        QCOMPARE(reasons, unaccounted);
        QCOMPARE(roll.differences, differences);
        QCOMPARE(roll.totals.balanced(), differences.isEmpty());
    }

    // Parents come before their children, the lists in the order people
    // read them: overdue first, the longest on the way first.
    void orderOfTheRoll()
    {
        // B2 (20 minutes) and B4 (9) are headed to MEDICAL, with its 10-minute limit; B3 (8) is
        // headed to BOOKING, with 5; B1 has been on the way one minute.
        const roll::Roll roll = roll::computeRoll(site(), u"MAIN"_s,
            { enRoute(u"B1"_s, u"BOOKING"_s, u"MEDICAL"_s, 60),
                enRoute(u"B2"_s, u"BOOKING"_s, u"MEDICAL"_s, 20 * 60),
                enRoute(u"B3"_s, u"MEDICAL"_s, u"BOOKING"_s, 8 * 60),
                enRoute(u"B4"_s, u"BOOKING"_s, u"MEDICAL"_s, 9 * 60) },
            Now);
        QStringList lines;
        for (const roll::LocationCount &line : roll.locations)
            lines << QString(line.depth * 2, u' ') + line.name;
        QCOMPARE(lines,
            QStringList({ u"BLOCK B"_s, u"  B POD 1"_s, u"  B POD 2"_s, u"BOOKING"_s, u"COURT"_s,
                u"MEDICAL"_s }));
        QStringList enRouteOrder;
        for (const roll::RollInmate &inmate : roll.enRoute)
            enRouteOrder << QStringLiteral("%1 %2%3")
                                .arg(inmate.inmate.bookNo)
                                .arg(inmate.minutes)
                                .arg(inmate.overdue ? u" overdue"_s : QString());
        // Overdue comes first, B2 before B3 as the longer on the way, then the rest longest first;
        // B1's 60 seconds show as 1 minute.
        QCOMPARE(enRouteOrder,
            QStringList({ u"B2 20 overdue"_s, u"B3 8 overdue"_s, u"B4 9"_s, u"B1 1"_s }));
        QCOMPARE(roll.facilityDescription, u"Main jail"_s);
    }

    // A site without rules: every location is one flat kind of every
    // facility, nothing over capacity, the site's transit time for all.
    void siteWithoutRules()
    {
        roll::SiteLocations flat = site();
        flat.rules = {};
        flat.defaultTransitMinutes = 30;
        // With no rules, ANNEX DORM belongs to no facility, so both MAIN inmates there count as
        // in, and B3's 20 minutes stay under the 30-minute site default.
        const roll::Roll roll = roll::computeRoll(flat, u"MAIN"_s,
            { at(u"B1"_s, u"ANNEX DORM"_s), at(u"B2"_s, u"ANNEX DORM"_s),
                enRoute(u"B3"_s, u"ANNEX DORM"_s, u"BOOKING"_s, 20 * 60) },
            Now);
        QCOMPARE(roll.locations.size(), 7);
        for (const roll::LocationCount &line : roll.locations) {
            QCOMPARE(line.kind, LocationKind::Unclassified);
            QCOMPARE(line.depth, 0);
        }
        QCOMPARE(lineOf(roll.location(u"ANNEX DORM"_s)), (Line { 2, 0, 0, 2, 0, 0, 0 }));
        QCOMPARE(lineOf(roll.location(u"BOOKING"_s)), (Line { 0, 1, 0, 0, 1, 0, 0 }));
        QCOMPARE(totalsOf(roll.totals), (Totals { 3, 2, 1, 0 }));
    }

    // The log keeps wall-clock times: minutes en route count real time,
    // also when the clocks went forward on the way.
    void minutesAcrossAClockChange()
    {
        // At 03:10 the inmate who left at 01:55 has been gone 15 real minutes, not 75, since the
        // clocks skipped from 02:00 to 03:00.
        const QDateTime afterTheChange(
            QDate(2026, 3, 8), QTime(3, 10)); // 01:59 EST was followed by 03:00 EDT
        const auto onTheWaySince = [&](const QTime &since) {
            const CustodyRow row { inmate(u"B1"_s),
                roll::Whereabouts {
                    2, u"BOOKING"_s, u"MEDICAL"_s, QDateTime(QDate(2026, 3, 8), since, Qt::UTC) } };
            const roll::Roll roll = roll::computeRoll(site(), u"MAIN"_s, { row }, afterTheChange);
            return std::pair(roll.enRoute.at(0).minutes, roll.enRoute.at(0).overdue);
        };
        // 15 minutes exceeds the 10-minute limit to MEDICAL, so the inmate is overdue; leaving at
        // 03:05 gives 5 minutes, within it.
        QCOMPARE(onTheWaySince(QTime(1, 55)), std::pair(15, true));
        QCOMPARE(onTheWaySince(QTime(3, 5)), std::pair(5, false));
    }

    void facilitiesOfTheSite()
    {
        // X3 is released, so EAST is not offered. WEST and X2's blank facility come from the
        // inmates and follow the site's facilities, the blank one last.
        const Rows rows { at(u"B1"_s, u"MEDICAL"_s), at(u"X1"_s, u"MEDICAL"_s, 5, u"WEST"_s),
            at(u"X2"_s, u"MEDICAL"_s, 5, {}), released(at(u"X3"_s, u"MEDICAL"_s, 5, u"EAST"_s)) };
        QCOMPARE(roll::rollFacilities(site(), rows),
            QStringList({ u"ANNEX"_s, u"MAIN"_s, u"WEST"_s, QString() }));
    }
};

QTEST_GUILESS_MAIN(tst_Roll)
#include "tst_Roll.moc"
