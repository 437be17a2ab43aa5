/*
 * Checks how alerts::SafetyPolicy turns one planned move into warnings: a keep-separate pair whose
 * partner is at, or heading to, the destination, and any capacity rule on the destination or on a
 * location it rolls up into. Each data row loads a FakeMoveFacts with pairs, custody rows and
 * location rules, fixes the clock at Now, and compares the warning texts in order; recheck must
 * then return the same list. Two further tests show that only recheck records holds on what it
 * read, and that recheck's refusals say what changed.
 */
#include "alerts/SafetyPolicy.h"

#include "FakeMoveFacts.h"
#include "ManualClock.h"

#include <QTest>

using namespace Qt::StringLiterals;
using alerts::SeparationPair;
using Booked = FakeMoveFacts::Booked;

// Lets a PlannedMove be a QTest data column, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(PlannedMove)

namespace {

// The manual clock's reading in every test; pair start and end times are set relative to it.
const QDateTime Now(QDate(2026, 12, 13), QTime(9, 30, 15));

// Every helper inmate is in the same facility, so facility plays no part in any row.
roll::Inmate inmate(const QString &bookNo, const QString &last, const QString &first)
{
    roll::Inmate inmate;
    inmate.bookNo = bookNo;
    inmate.lastName = last;
    inmate.firstName = first;
    inmate.facility = u"MAIN"_s;
    return inmate;
}

// The person key may be left empty, as in the capacity rows, where only how many people are at a
// location matters.
Booked at(const QString &bookNo, const QString &kivid, const QString &location)
{
    return { kivid,
        { inmate(bookNo, u"OTHER"_s, bookNo), roll::Whereabouts { 1, location, {}, Now } } };
}

// Carries both ends of the trip: the "partner leaving the destination" row shows that a partner
// whose origin is the destination raises nothing.
Booked enRoute(const QString &bookNo, const QString &kivid, const QString &from, const QString &to)
{
    return { kivid,
        { inmate(bookNo, u"OTHER"_s, bookNo), roll::Whereabouts { 2, from, to, Now } } };
}

// The partner of the tests' pairs: ROE, RICHARD (B2), person K2.
Booked partner(Booked booked, bool juvenile = false)
{
    // The other builders give each inmate the last name OTHER, so only the partner carries the
    // name the expected texts show; the juvenile flag is what masking acts on.
    booked.row.inmate.lastName = u"ROE"_s;
    booked.row.inmate.firstName = u"RICHARD"_s;
    booked.row.inmate.juvenile = juvenile;
    return booked;
}

// DOE, JOHN (B1, person K1) and ROE, RICHARD (B2, person K2), since yesterday.
SeparationPair pair(const QString &book1 = u"B1"_s, const QString &book2 = u"B2"_s)
{
    // Both sides carry a book number and a person key; the empty last member leaves the pair with
    // no end.
    return { u"PAIR0000000000000000001"_s, { book1, u"K1"_s }, { book2, u"K2"_s },
        u"Co-defendants"_s, Now.addDays(-1), {} };
}

// The rows expect an end equal to Now to count as already over.
SeparationPair ending(SeparationPair pair, const QDateTime &until)
{
    pair.until = until;
    return pair;
}

// A start after Now leaves the pair not yet in force.
SeparationPair beginning(SeparationPair pair, const QDateTime &since)
{
    pair.since = since;
    return pair;
}

// DOE, JOHN (B1) on his way to, or checked in at, `location`.
PlannedMove move(const QString &location, bool checkOut)
{
    // The mover is never juvenile, so masking only ever applies to the partner.
    return { u"B1"_s, u"K1"_s, u"DOE"_s, u"JOHN"_s, false, location, checkOut };
}

// A non-empty parent makes the location roll up into that parent's rule as well.
roll::LocationRule capacity(const QString &location, int places, const QString &parent = {})
{
    return { location, roll::LocationKind::Housing, places, {}, {}, parent };
}

// Shared opening of each keep-separate text for the default pair; the rows append where the
// partner is.
const QString Separate = u"DOE, JOHN (B1) must be kept separate from ROE, RICHARD (B2): "
                         u"Co-defendants. "_s;

} // namespace

class tst_SafetyPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A row gives the pairs, custody, rules, planned move, whether juveniles are masked, and the
    // expected warning texts in order.
    void warnings_data()
    {
        QTest::addColumn<QList<SeparationPair>>("pairs");
        QTest::addColumn<QList<Booked>>("custody");
        QTest::addColumn<QList<roll::LocationRule>>("rules");
        QTest::addColumn<PlannedMove>("planned");
        QTest::addColumn<bool>("maskJuveniles");
        QTest::addColumn<QStringList>("warnings");

        const QList<roll::LocationRule> none;
        // Puts the mover himself in custody, so the pair check must look only at the partner's
        // side.
        const Booked moverAtBooking = at(u"B1"_s, u"K1"_s, u"BOOKING"_s);

        QTest::newRow("partner checked in at the destination")
            << QList { pair() }
            << QList { moverAtBooking, partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, true) << false
            << QStringList { Separate + u"ROE, RICHARD is at MEDICAL."_s };
        QTest::newRow("partner on the way to the check-in location")
            << QList { pair() }
            << QList { partner(enRoute(u"B2"_s, u"K2"_s, u"COURT"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, false) << false
            << QStringList { Separate + u"ROE, RICHARD is en route to MEDICAL."_s };
        QTest::newRow("partner elsewhere")
            << QList { pair() } << QList { partner(at(u"B2"_s, u"K2"_s, u"COURT"_s)) } << none
            << move(u"MEDICAL"_s, true) << false << QStringList();
        QTest::newRow("partner leaving the destination")
            << QList { pair() }
            << QList { partner(enRoute(u"B2"_s, u"K2"_s, u"MEDICAL"_s, u"COURT"_s)) } << none
            << move(u"MEDICAL"_s, true) << false << QStringList();
        // Ended a minute ago: no warning.
        QTest::newRow("pair that has ended")
            << QList { ending(pair(), Now.addSecs(-60)) }
            << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, true) << false << QStringList();
        // An end exactly at Now already silences the pair.
        QTest::newRow("pair ending this moment")
            << QList { ending(pair(), Now) }
            << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, true) << false << QStringList();
        QTest::newRow("pair not yet begun")
            << QList { beginning(pair(), Now.addSecs(3600)) }
            << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, true) << false << QStringList();
        // The pair names an older book number B0 for the mover, yet person key K1 still matches
        // him.
        QTest::newRow("pair of the mover's earlier booking, by KIVID")
            << QList { pair(u"B0"_s) } << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) }
            << none << move(u"MEDICAL"_s, true) << false
            << QStringList { Separate + u"ROE, RICHARD is at MEDICAL."_s };
        // The pair lists the partner as B7 while custody shows B2; the match comes through person
        // key K2, and the text uses the current booking.
        QTest::newRow("partner booked again, by KIVID")
            << QList { pair(u"B1"_s, u"B7"_s) }
            << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, true) << false
            << QStringList { Separate + u"ROE, RICHARD is at MEDICAL."_s };
        // With masking on, a juvenile partner's name and book number become [JUVENILE] in both
        // sentences.
        QTest::newRow("juvenile partner to a viewer with level XX")
            << QList { pair() } << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s), true) }
            << none << move(u"MEDICAL"_s, true) << true
            << QStringList { u"DOE, JOHN (B1) must be kept separate from [JUVENILE] ([JUVENILE]): "
                             u"Co-defendants. [JUVENILE] is at MEDICAL."_s };
        QTest::newRow("juvenile partner to a viewer who may see juveniles")
            << QList { pair() } << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s), true) }
            << none << move(u"MEDICAL"_s, true) << false
            << QStringList { Separate + u"ROE, RICHARD is at MEDICAL."_s };
        // Empty person keys force a match by book numbers, and a reason already ending in a full
        // stop gets no second one.
        QTest::newRow("reason ending its own sentence")
            << QList { SeparationPair { u"P"_s, { u"B1"_s, {} }, { u"B2"_s, {} },
                   u"Threats reported."_s, Now.addDays(-1), {} } }
            << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)) } << none
            << move(u"MEDICAL"_s, true) << false
            << QStringList { u"DOE, JOHN (B1) must be kept separate from ROE, RICHARD (B2): "
                             u"Threats reported. ROE, RICHARD is at MEDICAL."_s };

        const QList<roll::LocationRule> medicalForTwo { capacity(u"MEDICAL"_s, 2) };
        // One occupant in two places: no warning.
        QTest::newRow("capacity reached by the move")
            << QList<SeparationPair>() << QList { at(u"B5"_s, {}, u"MEDICAL"_s) } << medicalForTwo
            << move(u"MEDICAL"_s, false) << false << QStringList();
        // The count in the text is who is there now, 2 of 2, so a full location warns.
        QTest::newRow("capacity full")
            << QList<SeparationPair>()
            << QList { at(u"B5"_s, {}, u"MEDICAL"_s), at(u"B6"_s, {}, u"MEDICAL"_s) }
            << medicalForTwo << move(u"MEDICAL"_s, true) << false
            << QStringList { u"MEDICAL holds 2 of 2."_s };
        QTest::newRow("capacity exceeded")
            << QList<SeparationPair>()
            << QList { at(u"B5"_s, {}, u"MEDICAL"_s), at(u"B6"_s, {}, u"MEDICAL"_s),
                   at(u"B8"_s, {}, u"MEDICAL"_s) }
            << medicalForTwo << move(u"MEDICAL"_s, false) << false
            << QStringList { u"MEDICAL holds 3 of 2."_s };

        const QList<roll::LocationRule> block { capacity(u"BLOCK B"_s, 2),
            capacity(u"B POD 1"_s, 10, u"BLOCK B"_s), capacity(u"B POD 2"_s, 10, u"BLOCK B"_s) };
        // Two people in B POD 2 fill BLOCK B's two places; a move into B POD 1 warns about the
        // block, not the pods, which have ten each.
        QTest::newRow("full location it rolls up into")
            << QList<SeparationPair>()
            << QList { at(u"B5"_s, {}, u"B POD 2"_s), at(u"B6"_s, {}, u"B POD 2"_s) } << block
            << move(u"B POD 1"_s, false) << false << QStringList { u"BLOCK B holds 2 of 2."_s };
        // The mover is already in B POD 2, inside the block, so moving him to B POD 1 adds nobody
        // and no warning is raised.
        QTest::newRow("move within a full block")
            << QList<SeparationPair>()
            << QList { at(u"B1"_s, u"K1"_s, u"B POD 2"_s), at(u"B6"_s, {}, u"B POD 2"_s) } << block
            << move(u"B POD 1"_s, false) << false << QStringList();

        // With both kinds of warning, the pair warning comes before the capacity one.
        QTest::newRow("both rules, the pair first")
            << QList { pair() }
            << QList { partner(at(u"B2"_s, u"K2"_s, u"MEDICAL"_s)), at(u"B6"_s, {}, u"MEDICAL"_s) }
            << medicalForTwo << move(u"MEDICAL"_s, true) << false
            << QStringList { Separate + u"ROE, RICHARD is at MEDICAL."_s,
                   u"MEDICAL holds 2 of 2."_s };
    }

    void warnings()
    {
        QFETCH(QList<SeparationPair>, pairs);
        QFETCH(QList<Booked>, custody);
        QFETCH(QList<roll::LocationRule>, rules);
        QFETCH(PlannedMove, planned);
        QFETCH(bool, maskJuveniles);
        QFETCH(QStringList, warnings);

        FakeMoveFacts facts;
        facts.pairs = pairs;
        facts.custody = custody;
        facts.rules = rules;
        const ManualClock clock(Now);
        // The last argument decides whether juveniles are masked for this viewer.
        alerts::SafetyPolicy policy(facts, clock, maskJuveniles);

        QStringList texts;
        // Only the text is compared here; rule, subject and refusal are checked in
        // refusalsNameWhatChanged.
        for (const MoveWarning &warning : policy.warnings(planned))
            texts << warning.text;
        QCOMPARE(texts, warnings);
        // The check inside the write transaction finds the same.
        QCOMPARE(policy.recheck(planned), policy.warnings(planned));
    }

    // Only the check inside the write transaction holds what it reads, in
    // one order for every station; a site without rules holds nothing.
    void recheckHoldsThePairsAndCapacitiesItReads()
    {
        FakeMoveFacts facts;
        // This key sorts before the default pair's, although it is listed second.
        SeparationPair second = pair(u"B1"_s, u"B3"_s);
        second.key = u"PAIR0000000000000000000"_s;
        // The third pair ends at Now, so it is not held.
        facts.pairs = { pair(), second, ending(pair(u"B1"_s, u"B4"_s), Now) };
        // B POD 2 has no place count of its own and rolls up to B POD 1, which rolls up to BLOCK
        // B; only the two rules with places are expected among the holds.
        facts.rules = { capacity(u"BLOCK B"_s, 90), capacity(u"B POD 1"_s, 40, u"BLOCK B"_s),
            roll::LocationRule {
                u"B POD 2"_s, roll::LocationKind::Housing, {}, {}, {}, u"B POD 1"_s } };
        const ManualClock clock(Now);
        alerts::SafetyPolicy policy(facts, clock, false);

        // The plain check must not take any holds.
        policy.warnings(move(u"B POD 2"_s, true));
        QCOMPARE(facts.holds.size(), 0);
        policy.recheck(move(u"B POD 2"_s, true));
        QCOMPARE(facts.holds.size(), 1);
        // Pair keys come back in key order, not in the order facts listed them.
        QCOMPARE(facts.holds.at(0).first,
            QStringList({ u"PAIR0000000000000000000"_s, u"PAIR0000000000000000001"_s }));
        QCOMPARE(facts.holds.at(0).second, QStringList({ u"B POD 1"_s, u"BLOCK B"_s }));

        // With no pairs and no rules, recheck returns nothing and makes no hold call at all.
        FakeMoveFacts bare;
        alerts::SafetyPolicy unruled(bare, clock, false);
        QCOMPARE(unruled.recheck(move(u"B POD 2"_s, true)), QList<MoveWarning>());
        QCOMPARE(bare.holds.size(), 0);
    }

    // A warning that shows up only inside the write transaction refuses the
    // move with what changed: the partner's arrival, a place filled up.
    void refusalsNameWhatChanged()
    {
        FakeMoveFacts facts;
        facts.pairs = { pair() };
        // The partner is still on his way to MEDICAL, and one place there is already taken by B6.
        facts.custody = { partner(enRoute(u"B2"_s, u"K2"_s, u"COURT"_s, u"MEDICAL"_s)),
            at(u"B6"_s, {}, u"MEDICAL"_s) };
        facts.rules = { capacity(u"MEDICAL"_s, 1) };
        const ManualClock clock(Now);
        alerts::SafetyPolicy policy(facts, clock, false);

        // Recheck on its own finds both problems, and each carries a refusal text besides its
        // warning.
        const QList<MoveWarning> warnings = policy.recheck(move(u"MEDICAL"_s, false));
        QCOMPARE(warnings.size(), 2);
        QCOMPARE(warnings.at(0).rule, MoveRule::KeepSeparate);
        // The refusal opens with the change (the partner checked out to MEDICAL), repeats the
        // separation text, and says nothing was written.
        QCOMPARE(warnings.at(0).refusal,
            u"ROE, RICHARD (B2) has just been checked out to MEDICAL. "_s + Separate
                + u"DOE, JOHN was not moved; nothing was written."_s);
        QCOMPARE(warnings.at(1).rule, MoveRule::Capacity);
        QCOMPARE(warnings.at(1).subject, u"MEDICAL"_s);
        // The capacity refusal gives the count, names the mover with his book number, and says
        // nothing was written.
        QCOMPARE(warnings.at(1).refusal,
            u"MEDICAL has just filled up: it holds 1 of 1. DOE, JOHN (B1) was not moved; nothing "
            u"was written."_s);
    }
};

// Needs no widgets, so no GUI application is created.
QTEST_GUILESS_MAIN(tst_SafetyPolicy)
#include "tst_SafetyPolicy.moc"
