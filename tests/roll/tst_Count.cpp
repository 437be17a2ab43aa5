/*
 * Tests roll::Count, which compares a location's expected list with scans of book numbers and an
 * optional headcount, and produces lines, totals and notes. A small in-memory Log plays the
 * movement log: five bookings, moves applied by text commands, lookups by number, and the list of
 * those checked in here. The data-driven count test replays scans, applies moves at a marked point
 * and re-expects, as the count window does. The remaining tests check per-line scan details and
 * how a count scope gathers the locations below an area.
 */
#include "roll/Count.h"

#include <QTest>

using namespace Qt::StringLiterals;
using roll::CustodyRow;
using roll::ScanTaken;
using roll::Whereabouts;

namespace {

// Each check-in in Log is an hour before Start, moves happen 5 minutes after it, and scans come
// every 10 seconds.
const QDateTime Start(QDate(2026, 12, 13), QTime(9, 0));
const QString Here = u"B POD 1"_s;

// The movement log as a count meets it: the inmates and their active
// records, changed by moves while the count runs.
class Log {
public:
    // B1 and B2 are checked in here, E1 at MEDICAL, R1 here but released, and C1 on its way from
    // COURT to here.
    Log()
    {
        at(u"B1"_s, Here);
        at(u"B2"_s, Here);
        at(u"E1"_s, u"MEDICAL"_s);
        // at returns the stored row, so the released flag is set in place.
        at(u"R1"_s, Here).inmate.released = true;
        m_rows[u"C1"_s] = row(u"C1"_s, Whereabouts { 2, u"COURT"_s, Here, Start });
    }

    // "B2=to:MEDICAL" checks B2 out towards MEDICAL, "C1=at:B POD 1" in there.
    void move(const QString &move)
    {
        // section splits at the first '='; mid(3) then drops the three-character to: or at:
        // prefix.
        const QString bookNo = move.section(u'=', 0, 0);
        const QString where = move.section(u'=', 1);
        CustodyRow &row = m_rows[bookNo];
        if (where.startsWith(u"to:"_s))
            row.record = Whereabouts { 2, row.record->location, where.mid(3), Start.addSecs(300) };
        else
            row.record = Whereabouts { 1, where.mid(3), {}, Start.addSecs(300) };
    }

    // Unknown numbers give nullopt, which the count shows as no such booking.
    std::optional<CustodyRow> find(const QString &bookNo) const
    {
        const auto found = m_rows.constFind(bookNo);
        return found == m_rows.cend() ? std::nullopt : std::optional<CustodyRow>(*found);
    }

    // Only rows checked in at Here: R1 is included though released, and C1 only once it has
    // checked in.
    QList<CustodyRow> placedHere() const
    {
        QList<CustodyRow> placed;
        for (const CustodyRow &row : m_rows) {
            if (row.record && row.record->checkedIn() && row.record->location == Here)
                placed << row;
        }
        return placed;
    }

private:
    static CustodyRow row(const QString &bookNo, const Whereabouts &where)
    {
        return { { bookNo, u"DOE"_s, bookNo, u"B-1"_s, u"1"_s, false, u"MAIN"_s, false }, where };
    }

    CustodyRow &at(const QString &bookNo, const QString &location)
    {
        return m_rows[bookNo] = row(bookNo, Whereabouts { 1, location, {}, Start.addSecs(-3600) });
    }

    QMap<QString, CustodyRow> m_rows;
};

// The words match the taken column; the return after the switch covers values outside the enum.
QString takenWord(ScanTaken taken)
{
    switch (taken) {
    case ScanTaken::Counted:
        return u"counted"_s;
    case ScanTaken::CountedElsewhere:
        return u"elsewhere"_s;
    case ScanTaken::Again:
        return u"again"_s;
    case ScanTaken::Unknown:
        return u"unknown"_s;
    case ScanTaken::Released:
        return u"released"_s;
    }
    return {};
}

} // namespace

class tst_Count : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void count_data()
    {
        QTest::addColumn<QStringList>("scans"); // "|": the moves happen here
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<int>("headcount"); // -1: none
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<int>>("totals"); // expected, counted, discrepancies
        QTest::addColumn<QStringList>("notes");

        QTest::newRow("all present")
            << QStringList { u"B1"_s, u"B2"_s } << QStringList() << -1
            << QStringList { u"counted"_s, u"counted"_s }
            << QStringList { u"B1 present: at B POD 1"_s, u"B2 present: at B POD 1"_s }
            << QList<int> { 2, 2, 0 } << QStringList();
        // B2 leaves after B1's scan, so it stays expected and is never counted; its line shows
        // where the log now has it.
        QTest::newRow("one missing and en route")
            << QStringList { u"B1"_s, u"|"_s } << QStringList { u"B2=to:MEDICAL"_s } << -1
            << QStringList { u"counted"_s }
            << QStringList { u"B1 present: at B POD 1"_s,
                   u"B2 missing: en route from B POD 1 to MEDICAL"_s }
            << QList<int> { 2, 1, 1 } << QStringList();
        // E1 belongs to MEDICAL, so it is counted (3) but is also a discrepancy.
        QTest::newRow("one extra from another location")
            << QStringList { u"B1"_s, u"B2"_s, u"E1"_s } << QStringList() << -1
            << QStringList { u"counted"_s, u"counted"_s, u"elsewhere"_s }
            << QStringList { u"B1 present: at B POD 1"_s, u"B2 present: at B POD 1"_s,
                   u"E1 elsewhere: at MEDICAL"_s }
            << QList<int> { 2, 3, 1 } << QStringList();
        // The trailing spaces are dropped. X9 is not counted but adds a discrepancy.
        QTest::newRow("unknown number")
            << QStringList { u"B1"_s, u"X9  "_s, u"B2"_s } << QStringList() << -1
            << QStringList { u"counted"_s, u"unknown"_s, u"counted"_s }
            << QStringList { u"B1 present: at B POD 1"_s, u"B2 present: at B POD 1"_s,
                   u"X9 unknown: no such booking"_s }
            << QList<int> { 2, 2, 1 } << QStringList();
        // R1 is not among the 2 expected, and its scan adds a discrepancy.
        QTest::newRow("released booking")
            << QStringList { u"R1"_s, u"B1"_s, u"B2"_s } << QStringList() << -1
            << QStringList { u"released"_s, u"counted"_s, u"counted"_s }
            << QStringList { u"B1 present: at B POD 1"_s, u"B2 present: at B POD 1"_s,
                   u"R1 released: released; at B POD 1"_s }
            << QList<int> { 2, 2, 1 } << QStringList();
        // The repeated scan, with a trailing space, counts once and leaves a note.
        QTest::newRow("scanned twice")
            << QStringList { u"B1"_s, u"B1 "_s, u"B2"_s } << QStringList() << -1
            << QStringList { u"counted"_s, u"again"_s, u"counted"_s }
            << QStringList { u"B1 present: at B POD 1"_s, u"B2 present: at B POD 1"_s }
            << QList<int> { 2, 2, 0 } << QStringList { u"B1 was scanned 2 times; counted once"_s };
        // Without scans each expected inmate gets a headcount line, and a headcount of 1 out of 2
        // is one short.
        QTest::newRow("headcount without scans")
            << QStringList() << QStringList() << 1 << QStringList()
            << QStringList { u"B1 headcount: at B POD 1"_s, u"B2 headcount: at B POD 1"_s }
            << QList<int> { 2, 1, 1 } << QStringList { u"Headcount 1 of 2 expected: 1 short"_s };
        // C1 checks in here after the first scan; re-expecting adds it, so 3 are expected and 3
        // counted.
        QTest::newRow("arrival during the count")
            << QStringList { u"B1"_s, u"|"_s, u"C1"_s, u"B2"_s }
            << QStringList { u"C1=at:B POD 1"_s } << -1
            << QStringList { u"counted"_s, u"counted"_s, u"counted"_s }
            << QStringList { u"B1 present: at B POD 1"_s, u"B2 present: at B POD 1"_s,
                   u"C1 present: at B POD 1"_s }
            << QList<int> { 3, 3, 0 } << QStringList();
        // B1 moves after being counted. It stays present, its line shows the new log entry, and no
        // discrepancy arises.
        QTest::newRow("counted, then moved before the count closed")
            << QStringList { u"B1"_s, u"B2"_s, u"|"_s } << QStringList { u"B1=to:COURT"_s } << -1
            << QStringList { u"counted"_s, u"counted"_s }
            << QStringList { u"B1 present: en route from B POD 1 to COURT"_s,
                   u"B2 present: at B POD 1"_s }
            << QList<int> { 2, 2, 0 } << QStringList();
    }

    // The count's driver: the expected list from the log, scans with what
    // the log knows of each number, the log read again after the moves and
    // the strays looked up, as the count window does.
    void count()
    {
        QFETCH(QStringList, scans);
        QFETCH(QStringList, moves);
        QFETCH(int, headcount);
        QFETCH(QStringList, taken);
        QFETCH(QStringList, lines);
        QFETCH(QList<int>, totals);
        QFETCH(QStringList, notes);

        Log log;
        // The facility is MAIN and the area is Here, with Here as the only location covered.
        roll::Count count({ u"MAIN"_s, Here, { Here } }, Start);
        count.expect(log.placedHere());
        QStringList takenWords;
        QDateTime at = Start;
        for (const QString &scan : scans) {
            if (scan == u"|"_s) {
                for (const QString &move : moves)
                    log.move(move);
                // Each number that expect returns is looked up in the moved log and passed back
                // through lookedUp.
                for (const QString &strayed : count.expect(log.placedHere()))
                    count.lookedUp(strayed, log.find(strayed));
                continue;
            }
            at = at.addSecs(10);
            // The raw scan text goes to the count, while the log lookup uses it trimmed.
            takenWords << takenWord(count.scan(scan, at, u"scanned"_s, log.find(scan.trimmed())));
        }
        // -1 in the data means no headcount is set.
        if (headcount >= 0)
            count.setHeadcount(headcount);

        const roll::CountResult result = count.result();
        QCOMPARE(takenWords, taken);
        QStringList shown;
        for (const roll::CountLine &line : result.lines)
            shown << QStringLiteral("%1 %2: %3")
                         .arg(line.bookNo, roll::outcomeName(line.outcome), line.loggedText());
        QCOMPARE(shown, lines);
        QCOMPARE((QList<int> { result.expected, result.counted, result.discrepancies }), totals);
        QCOMPARE(result.notes, notes);
    }

    // Each scan keeps its own time and source; explanations stay with
    // their line.
    void linesKeepWhatWasSeen()
    {
        Log log;
        roll::Count count({ u"MAIN"_s, Here, { Here } }, Start);
        count.expect(log.placedHere());
        // The first scan's time and source stay on the line; the second only raises the scan
        // count.
        count.scan(u"B2"_s, Start.addSecs(30), u"marked"_s, log.find(u"B2"_s));
        count.scan(u"B2"_s, Start.addSecs(90), u"scanned"_s, log.find(u"B2"_s));
        // B1 is never scanned, yet its explanation is kept on its line, the first in the result.
        count.explain(u"B1"_s, u"at court per the docket"_s);
        const roll::CountResult result = count.result();
        QCOMPARE(result.lines.size(), 2);
        QCOMPARE(result.lines.at(0).explanation, u"at court per the docket"_s);
        QCOMPARE(result.lines.at(1).scannedAt, Start.addSecs(30));
        QCOMPARE(result.lines.at(1).source, u"marked"_s);
        QCOMPARE(result.lines.at(1).scans, 2);
    }

    void scopeCoversTheLocationsUnderIt()
    {
        roll::SiteLocations site;
        // The last field names the parent: both pods sit under BLOCK B, and CELL 9 under B POD 2.
        site.rules = roll::LocationRules({ { u"B POD 1"_s, {}, {}, {}, {}, u"BLOCK B"_s },
            { u"B POD 2"_s, {}, {}, {}, {}, u"BLOCK B"_s },
            { u"B POD 2 CELL 9"_s, {}, {}, {}, {}, u"B POD 2"_s } });
        // The area comes first, followed by every location below it, however deep.
        QCOMPARE(roll::countScope(site, u"MAIN"_s, u"BLOCK B"_s).locations,
            QStringList({ u"BLOCK B"_s, u"B POD 1"_s, u"B POD 2"_s, u"B POD 2 CELL 9"_s }));
        // An empty area means the whole facility.
        const roll::CountScope whole = roll::countScope(site, u"MAIN"_s, {});
        QVERIFY(whole.wholeFacility());
        QCOMPARE(whole.text(), u"all of MAIN"_s);
    }
};

QTEST_GUILESS_MAIN(tst_Count)
#include "tst_Count.moc"
