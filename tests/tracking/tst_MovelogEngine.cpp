/*
 * Tests MovelogEngine, which handles one booking number submitted at a tracking station. It finds
 * the booking, loads the booking's Movelog rows, and then uses the active record and the station's
 * selection (scan only, check in or check out) to decide what to do. It may just show the record,
 * refuse with a message, ask whether to force a move, edit the record in place, or close it and
 * open a new one, and it chooses the sounds to play. Station wires the engine to a store, a
 * booking lookup, recorded prompts with scripted answers, recorded sounds and a clock. Each case
 * compares the stored rows column by column, then prompts in order, then sounds. Store faults are
 * injected to check the error texts and that nothing half-written remains: a lock held elsewhere,
 * a failing edit or insert, rows written by another station, and a broken audit chain.
 */
#include "tracking/MovelogEngine.h"
#include "tracking/MovelogSounds.h"

#include "AdvancingClock.h"
#include "InMemoryBookingLookup.h"
#include "InMemoryMovelogStore.h"
#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"

#include "platform/locale/DateTimeText.h"
#include "platform/sql/EDatabaseError.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Prompt = RecordingPrompts::Prompt;

Q_DECLARE_METATYPE(MovelogRecord)
Q_DECLARE_METATYPE(StationSelection)
Q_DECLARE_METATYPE(Prompt)

enum class Fault { None, LockHeldOnActive, EditSaveFails };
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(ScanSource)

namespace {

const QString Book = u"B100"_s;
// The date and time columns a write is expected to carry under the station's still clock. The time
// sits on the day that time-of-day columns use.
const QDateTime Today(QDate(2026, 12, 13), QTime(0, 0));
const QDateTime Now(QDate(1899, 12, 30), QTime(9, 30, 15));

// Sound names, compared exactly as the engine passes them to the player.
const QString InvalidInput = u"InvalidInput.Wav"_s;
const QString NotFound = u"InmateNotFound.Wav"_s;
const QString Unexpected = u"UnexpectedStatus.Wav"_s;
const QString CheckInSound = u"CheckIn.Wav"_s;
const QString CheckOutSound = u"CheckOut.Wav"_s;

// Prompt texts are compared exactly, including their CRLF line breaks.
const QString NoActiveRecord = u"Inmate has no active location record in table Movelog.\r\n"
                               u"Check the inmate in to begin tracking his location."_s;
// Heads the error for a failed close or forced move.
const QString CannotEdit = u"System can not edit location record in table Movelog.  The inmate's "
                           u"record may be in use by another User.  Please try again in 60 "
                           u"seconds.\r\n\r\nDetailed information is listed below:\r\n"_s;
// Heads the error for a failed check out in place. After either heading comes the lock holder
// block or the database error's message.
const QString CannotModify = u"System can not modify location record in table Movelog.  The "
                             u"inmate's record may be in use by another User.  Please try again "
                             u"in 60 seconds.\r\n\r\nDetailed information is listed below:\r\n"_s;
const QString SaveFailure = u"Connection to JAIL lost while saving."_s;

JailBooking booking()
{
    JailBooking b;
    b.KIVID = u"MNI-555"_s;
    b.BookNo = Book;
    b.LName = u"DOE"_s;
    b.FName = u"JOHN"_s;
    return b;
}

// Checked in at INTAKE yesterday, with an earlier note.
MovelogRecord checkedInAtIntake()
{
    MovelogRecord r;
    r.Status = MovelogStatus::CheckedIn;
    r.MNINo = u"MNI-555"_s;
    r.BookNo = Book;
    r.CheckInDate = QDateTime(QDate(2026, 12, 12), QTime(0, 0));
    r.CheckInTime = QDateTime(QDate(1899, 12, 30), QTime(8, 0));
    r.Location = u"INTAKE"_s;
    // The loaded active record. Its Comments "Earlier note." show how a forced close keeps earlier
    // text.
    r.Exception = MovelogException::InitialCheckIn;
    r.CheckInOfficerNo = u"P001"_s;
    r.CheckInOfficerName = u"intake1"_s;
    r.Comments = u"Earlier note."_s;
    r.Active = true;
    r.UNIQUEKEY = u"R000000000000000000001"_s;
    return r;
}

// Checked out from INTAKE towards MEDICAL, without comments.
MovelogRecord checkedOutToMedical()
{
    MovelogRecord r = checkedInAtIntake();
    r.Status = MovelogStatus::CheckedOut;
    r.NextLocation = u"MEDICAL"_s;
    r.CheckOutDate = QDateTime(QDate(2026, 12, 12), QTime(0, 0));
    r.CheckOutTime = QDateTime(QDate(1899, 12, 30), QTime(11, 0));
    r.CheckOutOfficerNo = u"P002"_s;
    r.CheckOutOfficerName = u"escort1"_s;
    // No comments, so a forced close of this record stores its note alone, without an earlier
    // line.
    r.Comments.clear();
    r.UNIQUEKEY = u"R000000000000000000002"_s;
    return r;
}

// Closed and inactive, so the booking has rows but none active. The engine reports no active
// record instead of treating the move as an initial check in.
MovelogRecord closedEarlier()
{
    MovelogRecord r = checkedOutToMedical();
    r.Status = MovelogStatus::History;
    r.Active = false;
    return r;
}

// How the engine leaves a record it closes: History, inactive, a new exception code and the full
// comment text given. The key is kept, so compareRows matches it as the same row.
MovelogRecord closed(MovelogRecord r, int exception, const QString &comments)
{
    r.Status = MovelogStatus::History;
    r.Active = false;
    r.Exception = exception;
    r.Comments = comments;
    return r;
}

// A record the engine opens; its key is the store's, so it is left empty.
MovelogRecord opened(int status, const QString &location, const QString &next, int exception,
    const QString &comments)
{
    MovelogRecord r;
    r.Status = status;
    r.MNINo = u"MNI-555"_s;
    r.BookNo = Book;
    r.CheckInDate = Today;
    r.CheckInTime = Now;
    r.Location = location;
    r.NextLocation = next;
    r.Exception = exception;
    // A checked-in record carries only the check-in officer. Any other status also gets the
    // check-out date, time and officer, all from the same moment as the check in.
    if (status == MovelogStatus::CheckedIn) {
        r.CheckInOfficerNo = u"P042"_s;
        r.CheckInOfficerName = u"officer1"_s;
    } else {
        r.CheckOutDate = Today;
        r.CheckOutTime = Now;
        r.CheckOutOfficerNo = u"P042"_s;
        r.CheckOutOfficerName = u"officer1"_s;
    }
    r.Comments = comments;
    r.Active = true;
    return r;
}

StationSelection checkIn(const QString &current)
{
    // A check in has no destination.
    return { ScanAction::CheckIn, current, {} };
}

StationSelection checkOut(const QString &current, const QString &destination)
{
    // A check out names where the station is and where the inmate goes.
    return { ScanAction::CheckOut, current, destination };
}

Prompt info(const QString &text)
{
    return { PromptKind::Information, text };
}
Prompt warn(const QString &text)
{
    return { PromptKind::Warning, text };
}
Prompt ask(const QString &text)
{
    return { PromptKind::Confirmation, text };
}
Prompt err(const QString &text)
{
    return { PromptKind::Error, text };
}

// The holder block the in-memory store reports for a lock held elsewhere.
QString lockDetail()
{
    // The lock time is formatted through DateTimeText::dateTime, so the expected block follows the
    // locale as the store's does.
    return u"The requested lock could not be granted.\r\n\r\n"
           u"The record is already being edited.\r\n"
           u"     User Name: jdoe\r\n"
           u"     Computer Name: STATION2\r\n"
           u"     Program Name: movelog\r\n"
           u"     Time Locked: "_s
        + DateTimeText::dateTime(QDateTime(QDate(2026, 12, 13), QTime(8, 15, 30)))
        + u"\r\n     Table Name: Movelog"_s;
}

// Rows match column by column; an expected row without a key stands for a
// new record, whose key must be a fresh 22-character one.
void compareRows(const QList<MovelogRecord> &actual, const QList<MovelogRecord> &expected)
{
    // Sizes are checked first so the loop stays in range. Rows are matched by position, so the
    // engine's write order matters.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        for (MovelogColumn column : MovelogColumns()) {
            // A new record's key comes from the store, so only its length of 22 characters can be
            // checked.
            if (column == MovelogColumn::UNIQUEKEY && expected.at(i).UNIQUEKEY.isEmpty()) {
                QCOMPARE(actual.at(i).UNIQUEKEY.size(), 22);
                continue;
            }
            // Values are compared through MovelogValue, so a null column differs from a set one.
            // For example, a reset Exception does not match 0.
            const QVariant got = MovelogValue(actual.at(i), column);
            const QVariant want = MovelogValue(expected.at(i), column);
            if (got != want)
                QFAIL(qPrintable(u"row %1, column %2: got \"%3\", expected \"%4\""_s.arg(i).arg(
                    MovelogColumnName(column), got.toString(), want.toString())));
        }
    }
}

void comparePrompts(const QList<Prompt> &actual, const QList<Prompt> &expected)
{
    // Pairs are compared before sizes, so a wrong text is reported ahead of a missing or extra
    // prompt.
    for (qsizetype i = 0; i < qMin(actual.size(), expected.size()); ++i) {
        QCOMPARE(int(actual.at(i).kind), int(expected.at(i).kind));
        QCOMPARE(actual.at(i).text, expected.at(i).text);
    }
    QCOMPARE(actual.size(), expected.size());
}

// The first active record of the booking.
std::optional<MovelogRecord> activeOf(const QList<MovelogRecord> &rows)
{
    // Only rows of the test booking count. A closed or History row is skipped because it is not
    // Active.
    for (const MovelogRecord &r : rows) {
        if (r.BookNo == Book && r.Active)
            return r;
    }
    return std::nullopt;
}

// One station: the engine over fakes, signed in as officer P042, on a
// clock that stands still unless another is given.
struct Station {
    // The engine is built from the members declared above it. C++ constructs members in
    // declaration order, so engine must stay last. Without another clock, the engine gets the
    // still ManualClock.
    explicit Station(QList<MovelogRecord> rows, const IClock *otherClock = nullptr)
        : store(std::move(rows))
        , engine(store, bookings, prompts, sounds, otherClock ? *otherClock : clock)
    {
        // P042 and officer1 are the officer columns that opened() expects on every written record.
        engine.setOfficer(u"P042"_s, u"officer1"_s);
    }

    InMemoryMovelogStore store;
    InMemoryBookingLookup bookings { { booking() } };
    RecordingPrompts prompts;
    RecordingSoundPlayer sounds;
    ManualClock clock;
    MovelogEngine engine;
};

// The date and time columns of one moment, as the record writers store them.
MovelogRecord checkedInAt(MovelogRecord r, const QDateTime &moment)
{
    // Splits one moment into the date and time columns with the same helpers the engine's writers
    // use, so expectations match them exactly.
    r.CheckInDate = DatePart(moment);
    r.CheckInTime = TimePart(moment);
    return r;
}

MovelogRecord checkedOutAt(MovelogRecord r, const QDateTime &moment)
{
    r.CheckOutDate = DatePart(moment);
    r.CheckOutTime = TimePart(moment);
    return r;
}

} // namespace

class tst_MovelogEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void submission_data();
    void submission();
    void unknownBookingNumbersAreNotFound_data();
    void unknownBookingNumbersAreNotFound();
    void failedOpeningLeavesTheRecordsAsTheyWere_data();
    void failedOpeningLeavesTheRecordsAsTheyWere();
    void otherErrorsOfAnEditEscape_data();
    void otherErrorsOfAnEditEscape();
    void submissionShowsRecordsStoredElsewhere();
    void decisionOnStaleRecordsIsRefused_data();
    void decisionOnStaleRecordsIsRefused();
    void trailingBlanksDoNotCount_data();
    void trailingBlanksDoNotCount();
    void oneClockReadingPerMoment_data();
    void oneClockReadingPerMoment();
    void scanSourceGoesWithEveryWrite_data();
    void scanSourceGoesWithEveryWrite();
    void chainBreakComesBackWithTheResult();
    void bookingFoundBeforeTheRulesIsTheOneWritten();
};

void tst_MovelogEngine::submission_data()
{
    QTest::addColumn<QList<MovelogRecord>>("rows");
    QTest::addColumn<StationSelection>("selection");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QList<MovelogRecord>>("expectedRows");
    QTest::addColumn<QList<Prompt>>("expectedPrompts");
    QTest::addColumn<QStringList>("expectedSounds");

    const MovelogRecord in = checkedInAtIntake();
    const MovelogRecord out = checkedOutToMedical();
    const QList<bool> none;
    const QList<bool> yes { true };
    const QList<bool> no { false };

    // Scan only
    QTest::newRow("scan only shows the active record")
        << QList { in } << StationSelection {} << none << Fault::None << QList { in }
        << QList<Prompt> {} << QStringList {};
    // Without an active record, scan only informs and plays the not-found sound.
    QTest::newRow("scan only without an active record")
        << QList<MovelogRecord> {} << StationSelection {} << none << Fault::None
        << QList<MovelogRecord> {} << QList { info(NoActiveRecord) } << QStringList { NotFound };

    // Check in
    QTest::newRow("check in without a current location")
        << QList { in } << checkIn({}) << none << Fault::None << QList { in }
        << QList { info(u"You must specify a current location to check in inmates."_s) }
        << QStringList { InvalidInput };
    // No rows at all: the engine opens a checked-in record with exception 2 and the initial note.
    QTest::newRow("initial check in")
        << QList<MovelogRecord> {} << checkIn(u"INTAKE"_s) << none << Fault::None
        << QList { opened(1, u"INTAKE"_s, {}, 2, u"NOTE.  Initial check in."_s) }
        << QList<Prompt> {} << QStringList { CheckInSound };
    // Closed rows are not an initial check in. The engine reports no active record and writes
    // nothing.
    QTest::newRow("check in with only closed records")
        << QList { closedEarlier() } << checkIn(u"MEDICAL"_s) << none << Fault::None
        << QList { closedEarlier() } << QList { info(NoActiveRecord) } << QStringList { NotFound };
    // Checking in where the inmate already is only warns, and writes nothing.
    QTest::newRow("check in where already checked in")
        << QList { in } << checkIn(u"INTAKE"_s) << none << Fault::None << QList { in }
        << QList { warn(u"Inmate DOE is already checked in at this location: (INTAKE)."_s) }
        << QStringList { Unexpected };

    const QList<Prompt> forceInFromIn {
        warn(u"Inmate DOE is currently checked in at location: (INTAKE)."_s),
        ask(u"Force inmate check in at this location (MEDICAL)?"_s)
    };
    // Answered yes: the INTAKE record is closed with exception 3 and the note added on a new line
    // after "Earlier note.". A checked-in record at MEDICAL is opened with exception 1. Unexpected
    // plays with the warning and CheckIn after the open.
    QTest::newRow("forced check in from another location")
        << QList { in } << checkIn(u"MEDICAL"_s) << yes << Fault::None
        << QList { closed(in, 3,
                       u"Earlier note.\r\nNOTE.  Inmate never Checked Out of this location "
                       u"(INTAKE).  A Forced Check In was done at location (MEDICAL)."_s),
               opened(1, u"MEDICAL"_s, {}, 1,
                   u"NOTE.  A Forced Check In was done at this location (MEDICAL)."_s) }
        << forceInFromIn << QStringList { Unexpected, CheckInSound };
    // Answered no: the warning and question were still shown, but nothing is written and no
    // check-in sound plays.
    QTest::newRow("forced check in from another location, answered no")
        << QList { in } << checkIn(u"MEDICAL"_s) << no << Fault::None << QList { in }
        << forceInFromIn << QStringList { Unexpected };
    // The lock is refused after the question was answered. The error comes last, and no row or
    // check-in sound follows.
    QTest::newRow("forced check in, lock held elsewhere")
        << QList { in } << checkIn(u"MEDICAL"_s) << yes << Fault::LockHeldOnActive << QList { in }
        << (forceInFromIn + QList { err(CannotEdit + lockDetail()) }) << QStringList { Unexpected };

    // Arriving where the record said: it is closed with exception 0 and its empty comments, and a
    // checked-in record is opened, with no prompt.
    QTest::newRow("check in at the expected next location")
        << QList { out } << checkIn(u"MEDICAL"_s) << none << Fault::None
        << QList { closed(out, 0, {}), opened(1, u"MEDICAL"_s, {}, 0, {}) } << QList<Prompt> {}
        << QStringList { CheckInSound };
    QTest::newRow("check in at the expected next location, lock held elsewhere")
        << QList { out } << checkIn(u"MEDICAL"_s) << none << Fault::LockHeldOnActive
        << QList { out } << QList { err(CannotEdit + lockDetail()) } << QStringList {};
    // The store's error message follows the CannotEdit heading in place of the lock block.
    QTest::newRow("check in at the expected next location, save fails")
        << QList { out } << checkIn(u"MEDICAL"_s) << none << Fault::EditSaveFails << QList { out }
        << QList { err(CannotEdit + SaveFailure) } << QStringList {};

    const QList<Prompt> forceInFromOut {
        warn(u"Inmate DOE is checked out from location (INTAKE) to location: (MEDICAL)."_s),
        ask(u"Force inmate check in at this location (COURT)?"_s)
    };
    // While checked out towards MEDICAL, a check in at COURT is forced. The record is closed with
    // exception 4 and the new one opened with exception 1. The note texts differ from the
    // checked-in case and are compared exactly.
    QTest::newRow("forced check in while checked out elsewhere")
        << QList { out } << checkIn(u"COURT"_s) << yes << Fault::None
        << QList { closed(out, 4,
                       u"NOTE.  Inmate was Checked Out to one location (MEDICAL), but a Forced "
                       u"Check In was done at another location (COURT)."_s),
               opened(1, u"COURT"_s, {}, 1,
                   u"NOTE.  A Forced Check In was done at this location, (COURT)"_s) }
        << forceInFromOut << QStringList { Unexpected, CheckInSound };
    QTest::newRow("forced check in while checked out elsewhere, answered no")
        << QList { out } << checkIn(u"COURT"_s) << no << Fault::None << QList { out }
        << forceInFromOut << QStringList { Unexpected };

    MovelogRecord strange = in;
    strange.Status = 7;
    // Status 7 matches no rule: nothing is written, shown or played, yet the record is still
    // displayed.
    QTest::newRow("check in of a record in an unknown state")
        << QList { strange } << checkIn(u"MEDICAL"_s) << none << Fault::None << QList { strange }
        << QList<Prompt> {} << QStringList {};

    // Check out
    QTest::newRow("check out without a current location")
        << QList { in } << checkOut({}, u"COURT"_s) << none << Fault::None << QList { in }
        << QList { info(u"You must specify a current location to check out inmates."_s) }
        << QStringList { InvalidInput };
    QTest::newRow("check out without a destination")
        << QList { in } << checkOut(u"INTAKE"_s, {}) << none << Fault::None << QList { in }
        << QList { info(u"You must specify a destination to check out inmates."_s) }
        << QStringList { InvalidInput };
    const Prompt sameLocations = info(u"You must specify a destination, different from the "
                                      u"current location, to check inmates out."_s);
    QTest::newRow("check out to the current location")
        << QList { in } << checkOut(u"INTAKE"_s, u"INTAKE"_s) << none << Fault::None << QList { in }
        << QList { sameLocations } << QStringList { Unexpected };
    // The same-location check runs before the active record is looked for, so both refusals and
    // both sounds appear.
    QTest::newRow("check out to the current location, no active record")
        << QList<MovelogRecord> {} << checkOut(u"INTAKE"_s, u"INTAKE"_s) << none << Fault::None
        << QList<MovelogRecord> {} << QList { sameLocations, info(NoActiveRecord) }
        << QStringList { Unexpected, NotFound };
    QTest::newRow("check out without an active record")
        << QList { closedEarlier() } << checkOut(u"INTAKE"_s, u"COURT"_s) << none << Fault::None
        << QList { closedEarlier() } << QList { info(NoActiveRecord) } << QStringList { NotFound };

    // A check out from where the inmate is edits the active record in place. It takes status 2,
    // the destination, the check-out columns and exception 0, and keeps its key, check-in columns
    // and comments.
    MovelogRecord checkedOutInPlace = in;
    checkedOutInPlace.Status = 2;
    checkedOutInPlace.NextLocation = u"COURT"_s;
    checkedOutInPlace.CheckOutDate = Today;
    checkedOutInPlace.CheckOutTime = Now;
    checkedOutInPlace.CheckOutOfficerNo = u"P042"_s;
    checkedOutInPlace.CheckOutOfficerName = u"officer1"_s;
    checkedOutInPlace.Exception = 0;
    QTest::newRow("check out from the current location")
        << QList { in } << checkOut(u"INTAKE"_s, u"COURT"_s) << none << Fault::None
        << QList { checkedOutInPlace } << QList<Prompt> {} << QStringList { CheckOutSound };
    // A check out in place reports a refused lock under the CannotModify heading, not CannotEdit.
    QTest::newRow("check out, lock held elsewhere")
        << QList { in } << checkOut(u"INTAKE"_s, u"COURT"_s) << none << Fault::LockHeldOnActive
        << QList { in } << QList { err(CannotModify + lockDetail()) } << QStringList {};
    QTest::newRow("check out, save fails")
        << QList { in } << checkOut(u"INTAKE"_s, u"COURT"_s) << none << Fault::EditSaveFails
        << QList { in } << QList { err(CannotModify + SaveFailure) } << QStringList {};

    const QList<Prompt> forceOutFromIn { warn(u"Inmate DOE is checked in at location (INTAKE)."_s),
        ask(u"Force inmate check out from this location (MEDICAL) to location (COURT)?"_s) };
    // Forced from another location: the INTAKE record is closed with exception 3. A checked-out
    // record with exception 5 is opened at MEDICAL towards COURT. Sounds play as Unexpected at the
    // warning, then CheckOut and CheckIn.
    QTest::newRow("forced check out from another location")
        << QList { in } << checkOut(u"MEDICAL"_s, u"COURT"_s) << yes << Fault::None
        << QList { closed(in, 3,
                       u"Earlier note.\r\nNOTE.  Inmate never Checked Out from this location "
                       u"(INTAKE), but a Forced Check Out was done from another location "
                       u"(MEDICAL) to location (COURT)."_s),
               opened(2, u"MEDICAL"_s, u"COURT"_s, 5,
                   u"NOTE.  A Forced Check Out was done from this location (MEDICAL) to "
                   u"location (COURT)."_s) }
        << forceOutFromIn << QStringList { Unexpected, CheckOutSound, CheckInSound };
    QTest::newRow("forced check out from another location, answered no")
        << QList { in } << checkOut(u"MEDICAL"_s, u"COURT"_s) << no << Fault::None << QList { in }
        << forceOutFromIn << QStringList { Unexpected };
    // The lock on the active record is refused, so neither the close nor the open is written.
    QTest::newRow("forced check out, lock held elsewhere")
        << QList { in } << checkOut(u"MEDICAL"_s, u"COURT"_s) << yes << Fault::LockHeldOnActive
        << QList { in } << (forceOutFromIn + QList { err(CannotEdit + lockDetail()) })
        << QStringList { Unexpected };

    // Checking out the same way again only warns.
    QTest::newRow("check out where already checked out")
        << QList { out } << checkOut(u"INTAKE"_s, u"MEDICAL"_s) << none << Fault::None
        << QList { out }
        << QList { warn(u"Inmate DOE is already checked out from location (INTAKE) to location "
                        u"(MEDICAL)."_s) }
        << QStringList { Unexpected };
    // While checked out towards MEDICAL, a check out from COURT to MEDICAL is forced. The closing
    // and opening notes are compared exactly as the engine writes them.
    QTest::newRow("forced check out while checked out from elsewhere")
        << QList { out } << checkOut(u"COURT"_s, u"MEDICAL"_s) << yes << Fault::None
        << QList { closed(out, 3,
                       u"NOTE.  Inmate was Checked Out from this location (INTAKE), and headed "
                       u"to another location (MEDICAL), but a Forced Check Out was done from "
                       u"location (COURT), to location (MEDICAL)."_s),
               opened(2, u"COURT"_s, u"MEDICAL"_s, 5,
                   u"[NOTE.  A Forced Check Out was done from this location (COURT) to "
                   u"location (MEDICAL)."_s) }
        << QList { warn(u"Inmate DOE is checked out from location (INTAKE) to location "
                        u"(MEDICAL)."_s),
               ask(u"Force inmate check out from this location (COURT) to destination "
                   u"location (MEDICAL)?"_s) }
        << QStringList { Unexpected, CheckOutSound, CheckInSound };
    // From the same location but towards a new destination, the move still counts as forced and
    // asks first. Answered no, nothing changes.
    QTest::newRow("forced check out towards another destination, answered no")
        << QList { out } << checkOut(u"INTAKE"_s, u"COURT"_s) << no << Fault::None << QList { out }
        << QList { warn(u"Inmate DOE is checked out from location (INTAKE) to location "
                        u"(MEDICAL)."_s),
               ask(u"Force inmate check out from this location (INTAKE) to destination "
                   u"location (COURT)?"_s) }
        << QStringList { Unexpected };
    // A record in an unknown state is left alone for check out as well.
    QTest::newRow("check out of a record in an unknown state")
        << QList { strange } << checkOut(u"MEDICAL"_s, u"COURT"_s) << none << Fault::None
        << QList { strange } << QList<Prompt> {} << QStringList {};
}

void tst_MovelogEngine::submission()
{
    QFETCH(QList<MovelogRecord>, rows);
    QFETCH(StationSelection, selection);
    QFETCH(QList<bool>, answers);
    QFETCH(Fault, fault);
    QFETCH(QList<MovelogRecord>, expectedRows);
    QFETCH(QList<Prompt>, expectedPrompts);
    QFETCH(QStringList, expectedSounds);

    Station station(rows);
    // Answers are consumed in order by each question. unusedAnswers() below catches a question the
    // engine failed to ask.
    station.prompts.answer(answers);
    // Rows with this fault always start with an active record, so activeOf has a value to
    // dereference.
    if (fault == Fault::LockHeldOnActive)
        station.store.holdLockElsewhere(activeOf(rows)->UNIQUEKEY);
    else if (fault == Fault::EditSaveFails)
        station.store.failNextEdit(std::make_exception_ptr(EDatabaseError(SaveFailure)));

    // The selection is submitted with the default scan source. Booking lookup happens inside
    // Submit.
    const SubmissionResult result = station.engine.Submit({ Book, selection });

    compareRows(station.store.storedRows(), expectedRows);
    // Later comparisons are skipped after a row mismatch, so only the first failure is reported.
    if (QTest::currentTestFailed())
        return;
    comparePrompts(station.prompts.shown(), expectedPrompts);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(station.sounds.played(), expectedSounds);
    QCOMPARE(station.prompts.unusedAnswers(), 0);

    QVERIFY(result.booking);
    QCOMPARE(result.booking->BookNo, Book);
    // A save leaves the loaded rows as stored; otherwise they are read again.
    QCOMPARE(station.store.reloadCount(), expectedRows == rows ? 1 : 0);
    // The displayed record is the stored active one, or none, and the store's current record
    // follows it.
    QCOMPARE(result.displayed, activeOf(station.store.storedRows()));
    QCOMPARE(station.store.CurrentRecord(), result.displayed);
}

void tst_MovelogEngine::unknownBookingNumbersAreNotFound_data()
{
    QTest::addColumn<QString>("bookNo");

    // Book numbers are matched exactly except for trailing blanks. A leading blank, lower case, a
    // quote or extra characters find nothing. The last row is B100 plus 36 X's, 40 characters.
    QTest::newRow("empty") << QString();
    QTest::newRow("leading blank") << u" B100"_s;
    QTest::newRow("lower case") << u"b100"_s;
    QTest::newRow("quote") << u"B100'--"_s;
    QTest::newRow("40 characters") << (Book + QString(36, u'X'));
}

void tst_MovelogEngine::unknownBookingNumbersAreNotFound()
{
    QFETCH(QString, bookNo);

    // A match would be a forced check in, which asks: no answer is scripted.
    Station station({ checkedInAtIntake() });
    const SubmissionResult result = station.engine.Submit({ bookNo, checkIn(u"MEDICAL"_s) });

    // Not found means no booking and no record to display.
    QVERIFY(!result.booking);
    QVERIFY(!result.displayed);
    compareRows(station.store.storedRows(), { checkedInAtIntake() });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(station.prompts.shown().isEmpty());
    // Not found plays its sound but shows no prompt.
    QCOMPARE(station.sounds.played(), QStringList { NotFound });
}

void tst_MovelogEngine::failedOpeningLeavesTheRecordsAsTheyWere_data()
{
    QTest::addColumn<QList<MovelogRecord>>("rows");
    QTest::addColumn<StationSelection>("selection");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("expectedSounds");

    const MovelogRecord in = checkedInAtIntake();
    const MovelogRecord out = checkedOutToMedical();
    const QList<bool> none;
    const QList<bool> yes { true };
    // Expected sounds are those played before the insert fails. A forced check out plays CheckOut
    // after its close, while CheckIn only follows a successful open.
    QTest::newRow("initial check in")
        << QList<MovelogRecord> {} << checkIn(u"INTAKE"_s) << none << QStringList {};
    QTest::newRow("forced check in from another location")
        << QList { in } << checkIn(u"MEDICAL"_s) << yes << QStringList { Unexpected };
    QTest::newRow("check in at the expected next location")
        << QList { out } << checkIn(u"MEDICAL"_s) << none << QStringList {};
    QTest::newRow("forced check in while checked out elsewhere")
        << QList { out } << checkIn(u"COURT"_s) << yes << QStringList { Unexpected };
    QTest::newRow("forced check out from another location")
        << QList { in } << checkOut(u"MEDICAL"_s, u"COURT"_s) << yes
        << QStringList { Unexpected, CheckOutSound };
    QTest::newRow("forced check out while checked out from elsewhere")
        << QList { out } << checkOut(u"COURT"_s, u"MEDICAL"_s) << yes
        << QStringList { Unexpected, CheckOutSound };
}

// Saving the new record fails after the close was saved: the close is
// undone, so the booking keeps its one active record, and the failure
// reaches the caller as it was raised.
void tst_MovelogEngine::failedOpeningLeavesTheRecordsAsTheyWere()
{
    QFETCH(QList<MovelogRecord>, rows);
    QFETCH(StationSelection, selection);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, expectedSounds);

    Station station(rows);
    station.prompts.answer(answers);
    // Only the insert of the new record fails. The close, an edit, goes through first.
    station.store.failNextInsert(std::make_exception_ptr(EDatabaseError(SaveFailure)));

    try {
        station.engine.Submit({ Book, selection });
        // Submit must rethrow the insert failure instead of showing it.
        QFAIL("the failed save did not escape");
    } catch (const EDatabaseError &e) {
        QCOMPARE(e.message(), SaveFailure);
    }

    // The stored rows are back as loaded, so the close was undone.
    compareRows(station.store.storedRows(), rows);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(station.sounds.played(), expectedSounds);
    // The failure is not also shown as an error prompt.
    for (const Prompt &p : station.prompts.shown())
        QVERIFY(p.kind != PromptKind::Error);
    // No reload after the failed submission.
    QCOMPARE(station.store.reloadCount(), 0);
}

void tst_MovelogEngine::otherErrorsOfAnEditEscape_data()
{
    QTest::addColumn<MovelogRecord>("active");
    QTest::addColumn<StationSelection>("selection");

    // Both cases start with an edit of the active record, which is the first write that fails
    // here.
    QTest::newRow("close") << checkedOutToMedical() << checkIn(u"MEDICAL"_s);
    QTest::newRow("check out in place") << checkedInAtIntake() << checkOut(u"INTAKE"_s, u"COURT"_s);
}

void tst_MovelogEngine::otherErrorsOfAnEditEscape()
{
    QFETCH(MovelogRecord, active);
    QFETCH(StationSelection, selection);

    Station station({ active });
    // A general Exception, not a database error, is injected into the next edit.
    station.store.failNextEdit(std::make_exception_ptr(Exception(u"Out of memory."_s)));

    try {
        station.engine.Submit({ Book, selection });
        QFAIL("the error did not escape");
    } catch (const EDatabaseError &) {
        QFAIL("escaped as a database error");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), u"Out of memory."_s);
    }
    compareRows(station.store.storedRows(), { active });
    if (QTest::currentTestFailed())
        return;
    // The error is not turned into a CannotEdit or CannotModify prompt, and no sound plays.
    QVERIFY(station.prompts.shown().isEmpty());
    QVERIFY(station.sounds.played().isEmpty());
}

// Decisions use the records loaded by the previous submission; the
// submission's own reload picks up what another station wrote meanwhile.
void tst_MovelogEngine::submissionShowsRecordsStoredElsewhere()
{
    // The station starts with no rows. The active record only exists as written by another
    // station.
    Station station({});
    MovelogRecord elsewhere = checkedInAtIntake();
    station.store.storeElsewhere(elsewhere);

    const SubmissionResult result = station.engine.Submit({ Book, StationSelection {} });

    // The record stored elsewhere is displayed, and the no-active-record message and sound do not
    // appear.
    QCOMPARE(result.displayed, std::optional<MovelogRecord>(elsewhere));
    QVERIFY(station.prompts.shown().isEmpty());
    QVERIFY(station.sounds.played().isEmpty());
}

// Another station moved the inmate after this one loaded the rows: the
// write is refused with the edit-failure message and nothing changes.
void tst_MovelogEngine::decisionOnStaleRecordsIsRefused_data()
{
    QTest::addColumn<QList<MovelogRecord>>("loaded");
    QTest::addColumn<QList<MovelogRecord>>("storedElsewhere");
    QTest::addColumn<StationSelection>("selection");
    QTest::addColumn<QList<bool>>("answers");

    const MovelogRecord in = checkedInAtIntake();
    // Given a key so compareRows treats it as an existing row, not a fresh one.
    MovelogRecord movedOn = opened(1, u"COURT"_s, {}, 1, u"moved on"_s);
    movedOn.UNIQUEKEY = u"R000000000000000000009"_s;
    // Another station forced a check in: the loaded record was closed and a new one opened.
    const QList<MovelogRecord> forcedElsewhere { closed(in, 3, u"closed"_s), movedOn };

    QTest::newRow("check out of a record closed elsewhere")
        << QList { in } << forcedElsewhere << checkOut(u"INTAKE"_s, u"MEDICAL"_s) << QList<bool> {};
    QTest::newRow("forced check in on a record closed elsewhere")
        << QList { in } << forcedElsewhere << checkIn(u"MEDICAL"_s) << QList { true };
    MovelogRecord outElsewhere = in;
    outElsewhere.Status = MovelogStatus::CheckedOut;
    outElsewhere.NextLocation = u"MEDICAL"_s;
    // Another station checked the loaded record out, so it is no longer checked in as loaded.
    QTest::newRow("check out of a record checked out elsewhere")
        << QList { in } << QList { outElsewhere } << checkOut(u"INTAKE"_s, u"COURT"_s)
        << QList<bool> {};
    // Nothing was loaded, but another station opened a record, so an initial check in would make a
    // second active one.
    QTest::newRow("initial check in after one elsewhere")
        << QList<MovelogRecord> {} << QList { movedOn } << checkIn(u"INTAKE"_s) << QList<bool> {};
}

void tst_MovelogEngine::decisionOnStaleRecordsIsRefused()
{
    QFETCH(QList<MovelogRecord>, loaded);
    QFETCH(QList<MovelogRecord>, storedElsewhere);
    QFETCH(StationSelection, selection);
    QFETCH(QList<bool>, answers);

    Station station(loaded);
    for (const MovelogRecord &r : std::as_const(storedElsewhere))
        station.store.storeElsewhere(r);
    // The rows as they stand after the other station's writes are what must remain.
    const QList<MovelogRecord> before = station.store.storedRows();
    station.prompts.answer(answers);

    station.engine.Submit({ Book, selection });

    compareRows(station.store.storedRows(), before);
    if (QTest::currentTestFailed())
        return;
    const QList<Prompt> shown = station.prompts.shown();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().kind, PromptKind::Error);
    // Only the end of the error text is fixed. Its heading is not checked here.
    QVERIFY(shown.last().text.endsWith(u"The location record of booking B100 was changed by "
                                       u"another station; nothing was written."_s));
    // A refused write plays neither move sound.
    QVERIFY(!station.sounds.played().contains(CheckInSound));
    QVERIFY(!station.sounds.played().contains(CheckOutSound));
}

// As SQL Server compares text: "B100 " is the booking B100 and its record.
void tst_MovelogEngine::trailingBlanksDoNotCount_data()
{
    QTest::addColumn<QString>("bookNo");
    // Trailing blanks still find B100 and its record.
    QTest::newRow("one blank") << u"B100 "_s;
    QTest::newRow("several blanks") << u"B100   "_s;
}

void tst_MovelogEngine::trailingBlanksDoNotCount()
{
    QFETCH(QString, bookNo);
    Station station({ checkedInAtIntake() });

    const SubmissionResult result = station.engine.Submit({ bookNo, checkIn(u"INTAKE"_s) });

    QVERIFY(result.booking);
    QCOMPARE(result.displayed, std::optional<MovelogRecord>(checkedInAtIntake()));
    compareRows(station.store.storedRows(), { checkedInAtIntake() });
    if (QTest::currentTestFailed())
        return;
    // The already-checked-in warning shows the record matched the padded number.
    comparePrompts(station.prompts.shown(),
        { warn(u"Inmate DOE is already checked in at this location: (INTAKE)."_s) });
}

// A move a millisecond before midnight: the date and the time of each
// written moment come from one reading of the clock, or the record is
// stored 24 hours early (the date of one day with the time of the next).
void tst_MovelogEngine::oneClockReadingPerMoment_data()
{
    QTest::addColumn<QList<MovelogRecord>>("rows");
    QTest::addColumn<StationSelection>("selection");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QList<MovelogRecord>>("expectedRows");

    // One millisecond before midnight.
    const QDateTime moment(QDate(2026, 12, 13), QTime(23, 59, 59, 999));
    const MovelogRecord in = checkedInAtIntake();
    const MovelogRecord out = checkedOutToMedical();
    const QList<bool> none;
    const QList<bool> yes { true };

    QTest::newRow("initial check in")
        << QList<MovelogRecord> {} << checkIn(u"INTAKE"_s) << none
        << QList { checkedInAt(
               opened(1, u"INTAKE"_s, {}, 2, u"NOTE.  Initial check in."_s), moment) };
    QTest::newRow("check in at the expected next location")
        << QList { out } << checkIn(u"MEDICAL"_s) << none
        << QList { closed(out, 0, {}), checkedInAt(opened(1, u"MEDICAL"_s, {}, 0, {}), moment) };
    // Check out in place: only the check-out columns take the moment. The check-in columns keep
    // their loaded values.
    QTest::newRow("check out in place")
        << QList { in } << checkOut(u"INTAKE"_s, u"COURT"_s) << none << [&] {
               MovelogRecord r = checkedOutAt(in, moment);
               r.Status = MovelogStatus::CheckedOut;
               r.NextLocation = u"COURT"_s;
               r.CheckOutOfficerNo = u"P042"_s;
               r.CheckOutOfficerName = u"officer1"_s;
               r.Exception = MovelogException::Regular;
               return QList { r };
           }();
    // The opened record's check-in and check-out columns all come from the same single reading.
    QTest::newRow("forced check out, checked in and out at one moment")
        << QList { in } << checkOut(u"MEDICAL"_s, u"COURT"_s) << yes
        << QList { closed(in, 3,
                       u"Earlier note.\r\nNOTE.  Inmate never Checked Out from this location "
                       u"(INTAKE), but a Forced Check Out was done from another location "
                       u"(MEDICAL) to location (COURT)."_s),
               checkedOutAt(checkedInAt(opened(2, u"MEDICAL"_s, u"COURT"_s, 5,
                                            u"NOTE.  A Forced Check Out was done from this "
                                            u"location (MEDICAL) to location (COURT)."_s),
                                moment),
                   moment) };
}

void tst_MovelogEngine::oneClockReadingPerMoment()
{
    QFETCH(QList<MovelogRecord>, rows);
    QFETCH(StationSelection, selection);
    QFETCH(QList<bool>, answers);
    QFETCH(QList<MovelogRecord>, expectedRows);

    // Starts at the moment and moves on with each read, so a second read would cross midnight.
    const AdvancingClock clock(QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 999)), 1);
    Station station(rows, &clock);
    station.prompts.answer(answers);

    station.engine.Submit({ Book, selection });

    compareRows(station.store.storedRows(), expectedRows);
    if (QTest::currentTestFailed())
        return;
    // One read per submission, even when the engine closes one record and opens another.
    QCOMPARE(clock.reads(), 1);
}

void tst_MovelogEngine::scanSourceGoesWithEveryWrite_data()
{
    QTest::addColumn<QList<MovelogRecord>>("rows");
    QTest::addColumn<StationSelection>("selection");
    QTest::addColumn<int>("writes");

    QTest::newRow("initial check in") << QList<MovelogRecord>() << checkIn(u"INTAKE"_s) << 1;
    QTest::newRow("check out") << QList { checkedInAtIntake() } << checkOut(u"INTAKE"_s, u"COURT"_s)
                               << 1;
    QTest::newRow("forced check in: close and open")
        << QList { checkedInAtIntake() } << checkIn(u"MEDICAL"_s) << 2;
    QTest::newRow("scan only") << QList { checkedInAtIntake() } << StationSelection {} << 0;
}

void tst_MovelogEngine::scanSourceGoesWithEveryWrite()
{
    QFETCH(QList<MovelogRecord>, rows);
    QFETCH(StationSelection, selection);
    QFETCH(int, writes);

    // Each source runs on a fresh station, so one submission's writes do not carry into the next.
    for (const ScanSource source : { ScanSource::Typed, ScanSource::Scanned, ScanSource::Pasted }) {
        Station station(rows);
        // Yes is scripted for every row. Only the forced check in asks, and unused answers are not
        // checked here.
        station.prompts.answer({ true });
        station.engine.Submit({ Book, selection, source });
        // The store records the submission's source once per write: once for the initial check in
        // and the check out, twice for the forced close and open, and never for scan only.
        QCOMPARE(station.store.writeSources(), QList<ScanSource>(writes, source));
    }
}

void tst_MovelogEngine::chainBreakComesBackWithTheResult()
{
    Station station({ checkedInAtIntake() });
    // One yes for the forced check in at MEDICAL, one for the forced one at COURT.
    station.prompts.answer({ true, true });
    const QString finding = u"audit row 3 (2026-12-13 09:30:15.000) does not match its hash"_s;
    // The store reports this finding on its next save, which is the close.
    station.store.breakChainAtNextSave(finding);

    // The close met the break; the open after it did not.
    const SubmissionResult forced = station.engine.Submit({ Book, checkIn(u"MEDICAL"_s) });
    QCOMPARE(forced.chainBreak, std::optional(finding));
    QVERIFY(forced.displayed);
    // The break does not stop the submission: the new MEDICAL record is opened and displayed.
    QCOMPARE(forced.displayed->Location, u"MEDICAL"_s);

    const SubmissionResult next = station.engine.Submit({ Book, checkIn(u"COURT"_s) });
    // The finding is returned once and not carried into the next submission.
    QCOMPARE(next.chainBreak, std::nullopt);
}

void tst_MovelogEngine::bookingFoundBeforeTheRulesIsTheOneWritten()
{
    Station station({});
    std::optional<JailBooking> found = station.engine.FindBooking(Book);
    QVERIFY(found);
    // The found booking is altered, so the test can tell whether Submit uses it or looks the
    // booking up again.
    found->KIVID = u"MNI-FOUND"_s;

    const SubmissionResult result
        = station.engine.Submit({ Book, checkIn(u"INTAKE"_s), ScanSource::Scanned }, found);
    QCOMPARE(result.booking, found);
    QVERIFY(result.displayed);
    QCOMPARE(result.displayed->MNINo, u"MNI-FOUND"_s);

    // None found: no rule runs, whatever the selection.
    const SubmissionResult none
        = station.engine.Submit({ Book, checkIn(u"MEDICAL"_s) }, std::nullopt);
    QVERIFY(!none.booking);
    QCOMPARE(station.store.storedRows().size(), 1);
    // The not-found sound is the last one played.
    QCOMPARE(station.sounds.played().last(), NotFound);
}

QTEST_APPLESS_MAIN(tst_MovelogEngine)
#include "tst_MovelogEngine.moc"
