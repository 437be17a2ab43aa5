/*
 * Tests how the movelog engine puts a scripted move policy's warnings to the officer for one
 * submitted scan, and how the policy is checked again inside the write. Each data row sets the
 * stored rows, the station selection, the warnings returned before and inside the write, and the
 * queued Yes/No answers. A fresh engine is wired to in-memory fakes for the store, bookings,
 * prompts, sounds and clock for every row. The test then checks the sounds played, the move the
 * policy was asked about, how often it was rechecked, the questions and refusal shown, and the
 * record written or the rows left untouched.
 */
#include "tracking/MovelogEngine.h"

#include "InMemoryBookingLookup.h"
#include "InMemoryMovelogStore.h"
#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using Prompt = RecordingPrompts::Prompt;

Q_DECLARE_METATYPE(StationSelection)

namespace {

const QString Book = u"B100"_s;
const QDateTime Clock(QDate(2026, 12, 13), QTime(9, 30, 15));

// Its text is what the officer is shown and asked about; its refusal is the error shown when the
// recheck inside the write returns it unanswered.
const MoveWarning Partner { MoveRule::KeepSeparate, u"PAIR1 B200"_s,
    u"DOE, JOHN (B100) must be kept separate from ROE, RICHARD (B200): Threats. ROE, RICHARD "
    u"is at MEDICAL."_s,
    u"ROE, RICHARD (B200) has just arrived at MEDICAL."_s };
// The same subject read again inside the write transaction, in other words.
const MoveWarning PartnerArrived { MoveRule::KeepSeparate, u"PAIR1 B200"_s, u"changed text"_s,
    u"changed refusal"_s };
// In the "both Yes" row the recheck returns this and Partner in reverse order and the move is
// still written, so the order of the rechecked warnings does not matter.
const MoveWarning Full { MoveRule::Capacity, u"MEDICAL"_s, u"MEDICAL holds 4 of 4."_s,
    u"MEDICAL has just filled up: it holds 4 of 4."_s };

// The only booking the lookup holds; its number, KIVID, names and juvenile flag are compared
// against the PlannedMove the policy receives.
JailBooking booking()
{
    JailBooking b;
    b.KIVID = u"MNI-555"_s;
    b.BookNo = Book;
    b.LName = u"DOE"_s;
    b.FName = u"JOHN"_s;
    b.Juvenile = true;
    return b;
}

// Builds the inmate's single active movelog row: the status and locations give the current state
// the engine decides the move from.
MovelogRecord record(int status, const QString &location, const QString &next = {})
{
    MovelogRecord r;
    r.Status = status;
    r.MNINo = u"MNI-555"_s;
    r.BookNo = Book;
    r.Location = location;
    r.NextLocation = next;
    r.Active = true;
    r.UNIQUEKEY = u"R000000000000000000001"_s;
    return r;
}

// Scripted warnings before the write and inside it; remembers what it was
// asked about.
class ScriptedPolicy final : public IMovePolicy {
public:
    // Returned by warnings(), one prompt each before the write.
    QList<MoveWarning> before;
    // Returned by recheck() inside the write; a warning here that was not answered Yes refuses the
    // move.
    QList<MoveWarning> inside;
    // Every move passed to warnings(), so the test can see whether the policy was consulted at all
    // and with what.
    QList<PlannedMove> asked;
    // Counts recheck() calls; the test expects one per written or refused move and none when the
    // officer stopped it.
    int rechecks = 0;

    QList<MoveWarning> warnings(const PlannedMove &move) override
    {
        asked << move;
        return before;
    }
    QList<MoveWarning> recheck(const PlannedMove &) override
    {
        ++rechecks;
        return inside;
    }
};

// The comment line expected for one overridden warning, built from the officer set by setOfficer
// and the manual clock's time cut to the minute.
QString overrideNote(const MoveWarning &warning)
{
    return u"NOTE.  Warning overridden by officer1 (P042) at 2026-12-13 09:30: "_s + warning.text;
}

} // namespace

// The move policy as the engine consults it: after the decision, before any
// write; its warnings answered like the forced moves; checked again inside
// the write, where a warning nobody answered refuses the move.
class tst_MovelogEnginePolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One row per answer pattern; "sounds" lists every sound in order, and "asked" counts the
    // policy warnings shown, not the forced-move questions.
    void warningsAreAnsweredBeforeTheWrite_data()
    {
        QTest::addColumn<QList<MovelogRecord>>("rows");
        QTest::addColumn<StationSelection>("selection");
        QTest::addColumn<QList<MoveWarning>>("before");
        QTest::addColumn<QList<MoveWarning>>("inside");
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<QString>("plannedLocation");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("note"); // the override note of the record written
        QTest::addColumn<QStringList>("sounds");
        QTest::addColumn<QString>("error"); // the refusal shown, if any
        QTest::addColumn<int>("asked"); // warnings put to the officer

        const QList<MovelogRecord> atIntake { record(MovelogStatus::CheckedIn, u"INTAKE"_s) };
        const QList<MovelogRecord> toMedical { record(
            MovelogStatus::CheckedOut, u"INTAKE"_s, u"MEDICAL"_s) };
        const StationSelection outToMedical { ScanAction::CheckOut, u"INTAKE"_s, u"MEDICAL"_s };
        const StationSelection inAtMedical { ScanAction::CheckIn, u"MEDICAL"_s, {} };
        const QString unexpected = u"UnexpectedStatus.Wav"_s;
        const QString refusal = u"InvalidInput.Wav"_s;
        const QString checkIn = u"CheckIn.Wav"_s;
        const QString checkOut = u"CheckOut.Wav"_s;
        using W = QList<MoveWarning>;

        QTest::newRow("no warning")
            << atIntake << outToMedical << W() << W() << QList<bool>() << u"MEDICAL"_s << true
            << QString() << QStringList { checkOut } << QString() << 0;
        // No to the only warning: the unexpected sound for the warning, then the refusal sound,
        // and nothing is written, so the recheck never runs.
        QTest::newRow("check-out, partner at the destination, No")
            << atIntake << outToMedical << W { Partner } << W() << QList<bool> { false }
            << u"MEDICAL"_s << false << QString() << QStringList { unexpected, refusal }
            << QString() << 1;
        // The recheck returns a warning with the same rule and subject but new text, and the move
        // is still written, so an answered warning is matched by rule and subject rather than by
        // text; the note keeps the text the officer saw.
        QTest::newRow("check-out, partner at the destination, Yes")
            << atIntake << outToMedical << W { Partner } << W { PartnerArrived }
            << QList<bool> { true } << u"MEDICAL"_s << true << overrideNote(Partner)
            << QStringList { unexpected, checkOut } << QString() << 1;
        // Both warnings are shown before the No stops the move, so two are asked and two
        // unexpected sounds precede the refusal.
        QTest::newRow("two warnings, Yes then No")
            << atIntake << outToMedical << W { Partner, Full } << W() << QList<bool> { true, false }
            << u"MEDICAL"_s << false << QString() << QStringList { unexpected, unexpected, refusal }
            << QString() << 2;
        // Both overrides are written into one comment, joined by CRLF in the order the warnings
        // were asked.
        QTest::newRow("two warnings, both Yes")
            << toMedical << inAtMedical << W { Partner, Full } << W { Full, Partner }
            << QList<bool> { true, true } << u"MEDICAL"_s << true
            << overrideNote(Partner) + u"\r\n"_s + overrideNote(Full)
            << QStringList { unexpected, unexpected, checkIn } << QString() << 2;
        // Checking in at MEDICAL while checked in at INTAKE is a forced move: the first Yes
        // answers that question, the No answers the capacity warning.
        QTest::newRow("forced check-in Yes, then the warning No")
            << atIntake << StationSelection { ScanAction::CheckIn, u"MEDICAL"_s, {} } << W { Full }
            << W() << QList<bool> { true, false } << u"MEDICAL"_s << false << QString()
            << QStringList { unexpected, unexpected, refusal } << QString() << 1;
        // Refusing the forced move ends the submission before the decision, so no planned location
        // exists and the policy is never consulted.
        QTest::newRow("forced check-in No: the policy is not asked")
            << atIntake << StationSelection { ScanAction::CheckIn, u"MEDICAL"_s, {} } << W { Full }
            << W() << QList<bool> { false } << QString() << false << QString()
            << QStringList { unexpected } << QString() << 0;
        // With no rows the first check-in note comes first and the override line is appended after
        // a CRLF.
        QTest::newRow("first check-in, Yes")
            << QList<MovelogRecord>() << inAtMedical << W { Full } << W { Full }
            << QList<bool> { true } << u"MEDICAL"_s << true
            << u"NOTE.  Initial check in.\r\n"_s + overrideNote(Full)
            << QStringList { unexpected, checkIn } << QString() << 1;
        // Nothing was asked before the write, so the recheck's warning refuses the move outright
        // and its refusal text is the error shown.
        QTest::newRow("a warning that appears inside the write refuses the move")
            << atIntake << outToMedical << W() << W { Partner } << QList<bool>() << u"MEDICAL"_s
            << false << QString() << QStringList { refusal } << Partner.refusal << 0;
        // The destination fills up between the question and the write: the check-in is refused and
        // the stored rows compare equal, so the close of the checked-out row is rolled back too.
        QTest::newRow("an arrival refused inside the write undoes the close")
            << toMedical << inAtMedical << W { Partner } << W { Partner, Full }
            << QList<bool> { true } << u"MEDICAL"_s << false << QString()
            << QStringList { unexpected, refusal } << Full.refusal << 1;
    }

    void warningsAreAnsweredBeforeTheWrite()
    {
        QFETCH(QList<MovelogRecord>, rows);
        QFETCH(StationSelection, selection);
        QFETCH(QList<MoveWarning>, before);
        QFETCH(QList<MoveWarning>, inside);
        QFETCH(QList<bool>, answers);
        QFETCH(QString, plannedLocation);
        QFETCH(bool, written);
        QFETCH(QString, note);
        QFETCH(QStringList, sounds);
        QFETCH(QString, error);
        QFETCH(int, asked);

        InMemoryMovelogStore store(rows);
        InMemoryBookingLookup bookings { { booking() } };
        RecordingPrompts prompts;
        RecordingSoundPlayer played;
        ManualClock clock(Clock);
        MovelogEngine engine(store, bookings, prompts, played, clock);
        engine.setOfficer(u"P042"_s, u"officer1"_s);
        ScriptedPolicy policy;
        policy.before = before;
        policy.inside = inside;
        engine.setMovePolicy(&policy);
        // The answers are queued before Submit, since every prompt takes the next answer in order.
        prompts.answer(answers);

        const SubmissionResult result = engine.Submit({ Book, selection });

        QCOMPARE(played.played(), sounds);
        // Every queued answer must be consumed, so a row that scripts one answer too many fails
        // here.
        QCOMPARE(prompts.unusedAnswers(), 0);
        // An empty planned location marks the rows where the officer stopped the move before the
        // policy was asked.
        if (plannedLocation.isEmpty()) {
            QCOMPARE(policy.asked.size(), 0);
        } else {
            QCOMPARE(policy.asked.size(), 1);
            const PlannedMove &asked = policy.asked.first();
            QCOMPARE(asked.bookNo, Book);
            QCOMPARE(asked.kivid, u"MNI-555"_s);
            QCOMPARE(asked.lastName + u", "_s + asked.firstName, u"DOE, JOHN"_s);
            QVERIFY(asked.juvenile);
            QCOMPARE(asked.location, plannedLocation);
            QCOMPARE(asked.checkOut, selection.action == ScanAction::CheckOut);
        }
        // Checked once per move, however many rows it writes; never for a
        // move the officer stopped.
        QCOMPARE(policy.rechecks, written || !error.isEmpty() ? 1 : 0);

        const QList<Prompt> shown = prompts.shown();
        // The refusal, when there is one, is the last prompt shown and has the Error kind.
        const bool errorShown = !shown.isEmpty() && shown.last().kind == PromptKind::Error;
        QCOMPARE(errorShown ? shown.last().text : QString(), error);
        // Each warning asked is followed by its question.
        int askedNow = 0;
        // The loop stops one short of the end because each policy warning must be followed by its
        // question.
        for (qsizetype k = 0; k + 1 < shown.size(); ++k) {
            // A prompt counts as a policy warning when its text equals one of the warnings
            // scripted before the write.
            const bool policyWarning = std::any_of(before.cbegin(), before.cend(),
                [&](const MoveWarning &warning) { return warning.text == shown.at(k).text; });
            if (!policyWarning)
                continue;
            ++askedNow;
            QCOMPARE(shown.at(k + 1).text,
                selection.action == ScanAction::CheckOut
                    ? u"Check inmate out to location (MEDICAL) anyway?"_s
                    : u"Check inmate in at location (MEDICAL) anyway?"_s);
        }
        QCOMPARE(askedNow, asked);

        // A move that was not written leaves the store exactly as it was seeded.
        if (!written) {
            QCOMPARE(store.storedRows(), rows);
            return;
        }
        // The displayed record is the one written, with the status of the action and the expected
        // comment.
        QVERIFY(result.displayed);
        QCOMPARE(result.displayed->Status,
            selection.action == ScanAction::CheckOut ? MovelogStatus::CheckedOut
                                                     : MovelogStatus::CheckedIn);
        QCOMPARE(result.displayed->Comments, note);
    }
};

QTEST_GUILESS_MAIN(tst_MovelogEnginePolicy)
#include "tst_MovelogEnginePolicy.moc"
