/*
 * Checks the validation of location rules against lists of known locations and facilities, and the
 * reading and naming of location kinds. blockAndPods supplies a stored tree of a block over two
 * pods plus a medical unit, and each candidate rule is checked against it. A refusal arrives as an
 * Exception whose message is compared word for word, so the wording is part of what is tested.
 */
#include "roll/LocationRules.h"

#include "platform/Exception.h"

#include <QTest>

using namespace Qt::StringLiterals;
using roll::LocationKind;
using roll::LocationRule;

namespace {

// A block over its two pods, and the infirmary.
roll::LocationRules blockAndPods()
{
    // Fields go in the order name, kind, capacity, transit minutes, facility, parent; an empty
    // brace leaves that field empty.
    return roll::LocationRules({
        { u"BLOCK B"_s, LocationKind::Housing, 96, {}, u"MAIN"_s, {} },
        { u"B POD 1"_s, LocationKind::Housing, 48, {}, u"MAIN"_s, u"BLOCK B"_s },
        { u"B POD 2"_s, LocationKind::Housing, 48, {}, u"MAIN"_s, u"BLOCK B"_s },
        { u"MEDICAL"_s, LocationKind::Medical, {}, 5, {}, {} },
    });
}

// COURT is a known location without a rule, and ANNEX is a facility but not a location, which the
// unknown-parent row relies on.
const QStringList Locations { u"BLOCK B"_s, u"B POD 1"_s, u"B POD 2"_s, u"MEDICAL"_s, u"COURT"_s };
const QStringList Facilities { u"MAIN"_s, u"ANNEX"_s };

} // namespace

// Lets QTest carry a LocationRule in a data column.
Q_DECLARE_METATYPE(LocationRule)

class tst_LocationRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checkRefusesWhatCannotBe_data()
    {
        QTest::addColumn<LocationRule>("rule");
        QTest::addColumn<QString>("refusal"); // empty: accepted

        QTest::newRow("new rule") << LocationRule { u"COURT"_s, LocationKind::Court, {}, 45, {},
            {} } << QString();
        // Moving a pod under MEDICAL is accepted because MEDICAL has no parent, so no loop can
        // form.
        QTest::newRow("pod moves to the other block's place")
            << LocationRule { u"B POD 1"_s, LocationKind::Housing, 48, {}, u"MAIN"_s, u"MEDICAL"_s }
            << QString();
        // Zero is a valid capacity and transit time; only negatives are refused.
        QTest::newRow("capacity zero")
            << LocationRule { u"COURT"_s, {}, 0, 0, {}, {} } << QString();
        QTest::newRow("unknown location") << LocationRule { u"GYM"_s, {}, {}, {}, {},
            {} } << u"Unknown location 'GYM': CFGMOVE has no such MOVEMENT"_s;
        // Names match only in the exact case, but a location that matches in another case is
        // offered in the refusal.
        QTest::newRow("location in other letter case")
            << LocationRule { u"court"_s, {}, {}, {}, {}, {} }
            << u"Unknown location 'court': CFGMOVE has no such MOVEMENT (did you mean 'COURT'?)"_s;
        QTest::newRow("unknown facility") << LocationRule { u"COURT"_s, {}, {}, {}, u"WEST"_s,
            {} } << u"Unknown facility 'WEST': CFGFACI has no such FACILITYID"_s;
        QTest::newRow("unknown parent")
            << LocationRule { u"COURT"_s, {}, {}, {}, {}, u"ANNEX"_s }
            << u"Unknown parent location 'ANNEX' of 'COURT': CFGMOVE has no such MOVEMENT"_s;
        QTest::newRow("own parent") << LocationRule { u"COURT"_s, {}, {}, {}, {}, u"COURT"_s }
                                    << u"Location 'COURT' cannot be its own parent"_s;
        // BLOCK B is the stored parent of B POD 2, so putting the block under that pod closes a
        // loop of two.
        QTest::newRow("block under its own pod")
            << LocationRule { u"BLOCK B"_s, {}, {}, {}, {}, u"B POD 2"_s }
            << u"Parent 'B POD 2' of 'BLOCK B' would make a cycle: BLOCK B -> B POD 2 -> BLOCK B"_s;
        QTest::newRow("negative capacity") << LocationRule { u"COURT"_s, {}, -3, {}, {},
            {} } << u"The capacity of 'COURT' must not be negative (-3)"_s;
        QTest::newRow("negative transit") << LocationRule { u"COURT"_s, {}, {}, -1, {},
            {} } << u"The transit minutes of 'COURT' must not be negative (-1)"_s;
    }

    void checkRefusesWhatCannotBe()
    {
        QFETCH(LocationRule, rule);
        QFETCH(QString, refusal);
        try {
            // check throws on the first refusal; if it returns while a refusal was expected, the
            // row fails here.
            blockAndPods().check(rule, Locations, Facilities);
            QVERIFY2(refusal.isEmpty(), "accepted");
        } catch (const Exception &error) {
            QCOMPARE(error.message(), refusal);
        }
    }

    // A longer way round: the medical unit under a pod whose block would
    // then sit under the medical unit.
    void checkFollowsTheWholeChain()
    {
        roll::LocationRules rules = blockAndPods();
        // MEDICAL under B POD 1 still forms a tree, so this first check passes. check does not
        // record the rule, so the test puts it at index 3, where blockAndPods placed MEDICAL, and
        // rebuilds the rules.
        const LocationRule medicalUnderPod { u"MEDICAL"_s, {}, {}, {}, {}, u"B POD 1"_s };
        rules.check(medicalUnderPod, Locations, Facilities);
        QList<LocationRule> all = rules.all();
        all[3] = medicalUnderPod;
        rules = roll::LocationRules(all);
        try {
            // BLOCK B under MEDICAL now takes three hops to come back, through MEDICAL and B POD
            // 1.
            rules.check({ u"BLOCK B"_s, {}, {}, {}, {}, u"MEDICAL"_s }, Locations, Facilities);
            QFAIL("a cycle of three was accepted");
        } catch (const Exception &error) {
            QCOMPARE(error.message(),
                u"Parent 'MEDICAL' of 'BLOCK B' would make a cycle: BLOCK B -> MEDICAL -> B POD 1 "
                "-> BLOCK B"_s);
        }
    }

    void kindsReadInAnyCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind"); // -1: refused
        // Empty text reads as Unclassified; surrounding blanks and letter case are ignored.
        QTest::newRow("empty") << QString() << int(LocationKind::Unclassified);
        QTest::newRow("housing") << u"housing"_s << int(LocationKind::Housing);
        QTest::newRow("upper case") << u"COURT"_s << int(LocationKind::Court);
        QTest::newRow("intake") << u" intake "_s << int(LocationKind::Intake);
        QTest::newRow("unknown") << u"prison"_s << -1;
    }

    void kindsReadInAnyCase()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        try {
            QCOMPARE(int(roll::kindNamed(text)), kind);
        } catch (const Exception &error) {
            QCOMPARE(kind, -1);
            QCOMPARE(error.message(),
                u"Unknown kind 'prison': a location is one of housing, activity, medical, visit, "
                "court, intake, release"_s);
        }
        // Every kind with a positive value must survive a round trip: its name, read back, gives
        // the same kind.
        if (kind > 0)
            QCOMPARE(roll::kindNamed(roll::kindName(LocationKind(kind))), LocationKind(kind));
    }
};

QTEST_GUILESS_MAIN(tst_LocationRules)
#include "tst_LocationRules.moc"
