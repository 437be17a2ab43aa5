/*
 * Applies one submitted booking number to the inmate's Movelog records. Submit dispatches to
 * check-in or check-out, which compare the active record's status and locations with the station's
 * choice, then warn or ask about a forced move, then ask the optional move policy. A move that
 * replaces a record goes through MoveRecord, which closes the old record inside a MovelogMoveScope
 * before opening the new one. Every write rechecks the policy inside the store's write callback
 * and keeps the first chain break it meets. Per-submission state is reset at each Submit.
 */
#include "MovelogEngine.h"

#include "tracking/MovelogSounds.h"

#include "platform/sound/ISoundPlayer.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/ui/IUserPrompts.h"

#include <algorithm>

namespace {

// Line break used between message lines and between joined override notes.
const QLatin1String CrLf("\r\n");

QString inParens(const QString &value)
{
    return QLatin1Char('(') + value + QLatin1Char(')');
}

QString editFailureText()
{
    return QStringLiteral("System can not edit location record in table Movelog.  The inmate's "
                          "record may be in use by another User.  Please try again in 60 seconds.");
}

} // namespace

MovelogEngine::MovelogEngine(IMovelogStore &store, IBookingLookup &bookings, IUserPrompts &prompts,
    ISoundPlayer &sounds, const IClock &clock)
    : m_store(store)
    , m_bookings(bookings)
    , m_prompts(prompts)
    , m_sounds(sounds)
    , m_clock(clock)
{
}

void MovelogEngine::setOfficer(QString number, QString name)
{
    m_officerNumber = std::move(number);
    m_officerName = std::move(name);
}

std::optional<JailBooking> MovelogEngine::FindBooking(const QString &bookNo)
{
    return m_bookings.FindBooking(bookNo);
}

SubmissionResult MovelogEngine::Submit(const Submission &submission)
{
    // Looks the booking up first, then applies the rules to it.
    return Submit(submission, FindBooking(submission.bookNo));
}

SubmissionResult MovelogEngine::Submit(
    const Submission &submission, const std::optional<JailBooking> &booking)
{
    const QString &bookNo = submission.bookNo;
    const StationSelection &selection = submission.selection;
    SubmissionResult result;
    result.booking = booking;
    // Per-submission state is reset before any rule runs, so a previous submission's saved flag,
    // chain break or confirmed policy move never carries over.
    m_source = submission.source;
    m_saved = false;
    m_chainBreak.reset();
    m_policyMove.reset();

    if (result.booking) {
        // Only a policy refusal is caught here, after its sound and error box; other exceptions
        // leave Submit before the reload and display below.
        try {
            // ScanOnly writes nothing; the submission then only reloads and shows the active
            // record.
            if (selection.action == ScanAction::CheckIn)
                CheckInInmate(*result.booking, bookNo, selection.currentLocation);
            else if (selection.action == ScanAction::CheckOut)
                CheckOutInmate(
                    *result.booking, bookNo, selection.currentLocation, selection.destination);
        } catch (const EMoveRefused &refused) {
            m_sounds.play(MovelogSounds::InvalidInput());
            m_prompts.error(refused.message());
        }
    }

    // After a save the rows read under its lock and this station's own
    // writes are what is stored: the booking's rows need no second read.
    if (!m_saved)
        m_store.Reload(bookNo);
    // Read after the reload or the move, so the panel shows the record as now stored.
    result.displayed = m_store.FindActive(bookNo);

    // The not-found sound plays for a missing booking or a missing active record; the box
    // explaining a missing record needs the booking to exist.
    if (!result.booking || !result.displayed)
        m_sounds.play(MovelogSounds::InmateNotFound());
    if (result.booking && !result.displayed)
        m_prompts.information(
            QStringLiteral("Inmate has no active location record in table Movelog.") + CrLf
            + QStringLiteral("Check the inmate in to begin tracking his location."));
    result.chainBreak = std::move(m_chainBreak);
    return result;
}

void MovelogEngine::CheckInInmate(
    const JailBooking &booking, const QString &bookNo, const QString &current)
{
    // Checked before any read, so nothing is looked up without a location.
    if (current.isEmpty()) {
        m_sounds.play(MovelogSounds::InvalidInput());
        m_prompts.information(
            QStringLiteral("You must specify a current location to check in inmates."));
        return;
    }

    // The active record's status and locations decide which branch runs.
    const std::optional<MovelogRecord> found = m_store.FindActive(bookNo);
    if (!found) {
        // Records that are all closed are not a first check-in; the
        // submission reports that the inmate has no active record.
        if (!m_store.ExistsAny(bookNo))
            InitialCheckIn(booking, bookNo, current);
        return;
    }

    const MovelogRecord &r = *found;
    const QString &name = booking.LName;
    // Shared question for both forced check-in branches.
    const QString forceQuestion
        = QStringLiteral("Force inmate check in at this location ") + inParens(current) + u'?';

    // Only CheckedIn and CheckedOut are handled; any other status of the active record writes
    // nothing. Already checked in here gives a warning and no write.
    if (r.Status == MovelogStatus::CheckedIn) {
        if (r.Location == current) {
            WarnUnexpected(QStringLiteral("Inmate ") + name
                + QStringLiteral(" is already checked in at this location: ") + inParens(r.Location)
                + u'.');
            return;
        }
        // Forced check-in from another location: the officer's Yes comes before the policy's
        // warnings, and either refusal leaves the records untouched.
        if (!ConfirmForced(QStringLiteral("Inmate ") + name
                    + QStringLiteral(" is currently checked in at location: ")
                    + inParens(r.Location) + u'.',
                forceQuestion)
            || !ConfirmPolicy(booking, bookNo, current, false))
            return;
        // Closes the old record as ForcedClose with its note, then inserts the ForcedCheckIn
        // record at the new location.
        MoveRecord(r, MovelogException::ForcedClose,
            QStringLiteral("NOTE.  Inmate never Checked Out of this location ")
                + inParens(r.Location)
                + QStringLiteral(".  A Forced Check In was done at location ") + inParens(current)
                + u'.',
            [&] {
                InsertCheckInRecord(booking, bookNo, current,
                    QStringLiteral("NOTE.  A Forced Check In was done at this location ")
                        + inParens(current) + u'.',
                    MovelogException::ForcedCheckIn);
            });
    } else if (r.Status == MovelogStatus::CheckedOut) {
        // Arriving where the check-out named gives a regular close and a regular check-in, with no
        // prompt but the policy's.
        if (r.NextLocation == current) {
            if (!ConfirmPolicy(booking, bookNo, current, false))
                return;
            MoveRecord(r, MovelogException::Regular, QString(), [&] {
                InsertCheckInRecord(booking, bookNo, current, QString(), MovelogException::Regular);
            });
            return;
        }
        // Checked out to another location: this is forced, closing with ForcedCloseOfCheckOut.
        if (!ConfirmForced(QStringLiteral("Inmate ") + name
                    + QStringLiteral(" is checked out from location ") + inParens(r.Location)
                    + QStringLiteral(" to location: ") + inParens(r.NextLocation) + u'.',
                forceQuestion)
            || !ConfirmPolicy(booking, bookNo, current, false))
            return;
        MoveRecord(r, MovelogException::ForcedCloseOfCheckOut,
            QStringLiteral("NOTE.  Inmate was Checked Out to one location ")
                + inParens(r.NextLocation)
                + QStringLiteral(", but a Forced Check In was done at another location ")
                + inParens(current) + u'.',
            [&] {
                // Unlike the other forced check-in note: a comma, no full stop.
                InsertCheckInRecord(booking, bookNo, current,
                    QStringLiteral("NOTE.  A Forced Check In was done at this location, ")
                        + inParens(current),
                    MovelogException::ForcedCheckIn);
            });
    }
}

void MovelogEngine::CheckOutInmate(const JailBooking &booking, const QString &bookNo,
    const QString &current, const QString &destination)
{
    // Validated in this order: current location, destination, then that they differ; the last
    // plays the unexpected-status sound instead of the invalid-input one.
    if (current.isEmpty()) {
        m_sounds.play(MovelogSounds::InvalidInput());
        m_prompts.information(
            QStringLiteral("You must specify a current location to check out inmates."));
        return;
    }
    if (destination.isEmpty()) {
        m_sounds.play(MovelogSounds::InvalidInput());
        m_prompts.information(
            QStringLiteral("You must specify a destination to check out inmates."));
        return;
    }
    if (current == destination) {
        m_sounds.play(MovelogSounds::UnexpectedStatus());
        m_prompts.information(QStringLiteral("You must specify a destination, different from the "
                                             "current location, to check inmates out."));
        return;
    }

    const std::optional<MovelogRecord> found = m_store.FindActive(bookNo);
    // No active record: nothing is written, and Submit reports the missing record.
    if (!found)
        return;

    const MovelogRecord &r = *found;
    const QString &name = booking.LName;
    // Note for the inserted record of both forced check-out branches.
    const QString forcedNote
        = QStringLiteral("NOTE.  A Forced Check Out was done from this location ")
        + inParens(current) + QStringLiteral(" to location ") + inParens(destination) + u'.';

    if (r.Status == MovelogStatus::CheckedIn) {
        if (r.Location == current) {
            // The policy is asked about the destination, as a check-out.
            if (!ConfirmPolicy(booking, bookNo, destination, true))
                return;
            // A regular check-out edits the active record in place; the saved flag and sound
            // follow only a successful edit.
            if (CheckOutLocationRecord(r, destination, MovelogException::Regular, QString())) {
                m_saved = true;
                m_sounds.play(MovelogSounds::CheckOut());
            }
            return;
        }
        // Checked in elsewhere: this is forced, closing the old record and inserting a new record
        // already checked out from here.
        if (!ConfirmForced(QStringLiteral("Inmate ") + name
                    + QStringLiteral(" is checked in at location ") + inParens(r.Location) + u'.',
                QStringLiteral("Force inmate check out from this location ") + inParens(current)
                    + QStringLiteral(" to location ") + inParens(destination) + u'?')
            || !ConfirmPolicy(booking, bookNo, destination, true))
            return;
        MoveRecord(r, MovelogException::ForcedClose,
            QStringLiteral("NOTE.  Inmate never Checked Out from this location ")
                + inParens(r.Location)
                + QStringLiteral(", but a Forced Check Out was done from another location ")
                + inParens(current) + QStringLiteral(" to location ") + inParens(destination)
                + u'.',
            [&] {
                InsertCheckOutRecord(booking, bookNo, current, destination, forcedNote,
                    MovelogException::ForcedCheckOut);
            });
    } else if (r.Status == MovelogStatus::CheckedOut) {
        // Same route already recorded: a warning, and nothing written.
        if (r.Location == current && r.NextLocation == destination) {
            WarnUnexpected(QStringLiteral("Inmate ") + name
                + QStringLiteral(" is already checked out from location ") + inParens(current)
                + QStringLiteral(" to location ") + inParens(destination) + u'.');
            return;
        }
        // Checked out on another route: this is forced, closing that record and inserting a fresh
        // checked-out record.
        if (!ConfirmForced(QStringLiteral("Inmate ") + name
                    + QStringLiteral(" is checked out from location ") + inParens(r.Location)
                    + QStringLiteral(" to location ") + inParens(r.NextLocation) + u'.',
                QStringLiteral("Force inmate check out from this location ") + inParens(current)
                    + QStringLiteral(" to destination location ") + inParens(destination) + u'?')
            || !ConfirmPolicy(booking, bookNo, destination, true))
            return;
        MoveRecord(r, MovelogException::ForcedClose,
            QStringLiteral("NOTE.  Inmate was Checked Out from this location ")
                + inParens(r.Location) + QStringLiteral(", and headed to another location ")
                + inParens(r.NextLocation)
                + QStringLiteral(", but a Forced Check Out was done from location ")
                + inParens(current) + QStringLiteral(", to location ") + inParens(destination)
                + u'.',
            [&] {
                // This note has always opened with a bracket it never closes.
                InsertCheckOutRecord(booking, bookNo, current, destination, u'[' + forcedNote,
                    MovelogException::ForcedCheckOut);
            });
    }
}

void MovelogEngine::InitialCheckIn(
    const JailBooking &booking, const QString &bookNo, const QString &current)
{
    // The policy is asked before the insert; a No writes nothing.
    if (!ConfirmPolicy(booking, bookNo, current, false))
        return;
    try {
        InsertCheckInRecord(booking, bookNo, current, QStringLiteral("NOTE.  Initial check in."),
            MovelogException::InitialCheckIn);
    } catch (const ERecordChangedError &e) {
        ReportFailure(editFailureText(), e);
        return;
    }
    m_saved = true;
    m_sounds.play(MovelogSounds::CheckIn());
}

template <typename Open>
void MovelogEngine::MoveRecord(
    const MovelogRecord &record, int closeException, const QString &closeNote, Open open)
{
    // commit is reached only when the close succeeded and open returned; an early return or an
    // exception from open skips it.
    MovelogMoveScope move(m_store);
    // A failed close must not open the next record: the booking would be
    // left with two active records.
    if (!CloseLocationRecord(record, closeException, closeNote))
        return;
    open();
    move.commit();
    m_saved = true;
    // The check-in sound ends every move, forced check-outs included.
    m_sounds.play(MovelogSounds::CheckIn());
}

void MovelogEngine::WarnUnexpected(const QString &warning)
{
    m_sounds.play(MovelogSounds::UnexpectedStatus());
    m_prompts.warning(warning);
}

bool MovelogEngine::ConfirmPolicy(
    const JailBooking &booking, const QString &bookNo, const QString &location, bool checkOut)
{
    // Without a policy every move is allowed and no policy move is kept, so the rechecks and
    // override notes below stay empty.
    if (!m_policy)
        return true;
    // The planned move names the location the policy judges: the current one on check-in, the
    // destination on check-out.
    PolicyMove move { { bookNo, booking.KIVID, booking.LName, booking.FName, booking.Juvenile,
                          location, checkOut },
        {}, {} };
    // The warnings are stored as confirmed before asking; they are kept only when every one was
    // answered Yes, since the first No returns.
    move.confirmed = m_policy->warnings(move.planned);
    const QString question = checkOut ? QStringLiteral("Check inmate out to location ")
            + inParens(location) + QStringLiteral(" anyway?")
                                      : QStringLiteral("Check inmate in at location ")
            + inParens(location) + QStringLiteral(" anyway?");
    for (const MoveWarning &warning : std::as_const(move.confirmed)) {
        if (!ConfirmForced(warning.text, question)) {
            // Unlike a forced move's No: the officer is stopped by a rule.
            m_sounds.play(MovelogSounds::InvalidInput());
            return false;
        }
    }
    // One timestamp covers all the overrides of this move.
    move.confirmedAt = m_clock.now();
    m_policyMove = std::move(move);
    return true;
}

void MovelogEngine::RecheckPolicy()
{
    if (!m_policyMove || m_policyMove->rechecked)
        return;
    // Later writes of the move run in the same transaction: one check holds.
    m_policyMove->rechecked = true;
    // m_policy is non-null here, because m_policyMove is set only after the policy was asked.
    for (const MoveWarning &warning : m_policy->recheck(m_policyMove->planned)) {
        const bool answered = std::any_of(m_policyMove->confirmed.cbegin(),
            m_policyMove->confirmed.cend(), [&](const MoveWarning &confirmed) {
                // A warning counts as answered when its rule and subject match a confirmed one;
                // its text may differ.
                return confirmed.rule == warning.rule && confirmed.subject == warning.subject;
            });
        if (!answered)
            throw EMoveRefused(warning.refusal);
    }
}

QString MovelogEngine::OverrideNote() const
{
    if (!m_policyMove)
        return {};
    // One note line per confirmed warning, joined by CRLF; with none confirmed the result is
    // empty.
    QStringList notes;
    for (const MoveWarning &warning : m_policyMove->confirmed) {
        notes << QStringLiteral("NOTE.  Warning overridden by %1 (%2) at %3: %4")
                     .arg(m_officerName, m_officerNumber,
                         m_policyMove->confirmedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         warning.text);
    }
    return notes.join(CrLf);
}

bool MovelogEngine::ConfirmForced(const QString &warning, const QString &question)
{
    WarnUnexpected(warning);
    return m_prompts.confirmation(question);
}

void MovelogEngine::InsertCheckInRecord(const JailBooking &booking, const QString &bookNo,
    const QString &location, const QString &note, int exception)
{
    // The clock is read inside the writer, after the recheck, so the stored moment is when the
    // write runs.
    Insert([&](MovelogRecord &r) {
        const QDateTime now = m_clock.now();
        r.MNINo = booking.KIVID;
        r.BookNo = bookNo;
        r.CheckInDate = DatePart(now);
        r.CheckInTime = TimePart(now);
        r.Location = location;
        r.Status = MovelogStatus::CheckedIn;
        r.CheckInOfficerNo = m_officerNumber;
        r.CheckInOfficerName = m_officerName;
        r.Active = true;
        r.Exception = exception;
        r.Comments = AppendNote(note, OverrideNote());
    });
}

void MovelogEngine::InsertCheckOutRecord(const JailBooking &booking, const QString &bookNo,
    const QString &location, const QString &destination, const QString &note, int exception)
{
    Insert([&](MovelogRecord &r) {
        // Checked in and out at one moment.
        const QDateTime now = m_clock.now();
        r.MNINo = booking.KIVID;
        r.BookNo = bookNo;
        r.CheckInDate = DatePart(now);
        r.CheckInTime = TimePart(now);
        r.CheckOutDate = r.CheckInDate;
        r.CheckOutTime = r.CheckInTime;
        r.Location = location;
        r.NextLocation = destination;
        r.Status = MovelogStatus::CheckedOut;
        r.CheckOutOfficerNo = m_officerNumber;
        r.CheckOutOfficerName = m_officerName;
        r.Active = true;
        r.Exception = exception;
        r.Comments = AppendNote(note, OverrideNote());
        // Sounds as the record goes to be saved; a forced move's end sound cuts it off.
        m_sounds.play(MovelogSounds::CheckOut());
    });
}

bool MovelogEngine::CloseLocationRecord(
    const MovelogRecord &record, int exception, const QString &note)
{
    return EditOrReport(
        record,
        [&](MovelogRecord &r) {
            // Closing makes the record History and inactive; its comments keep their text with the
            // close note after it.
            r.Status = MovelogStatus::History;
            r.Active = false;
            r.Exception = exception;
            r.Comments = AppendNote(r.Comments, note);
        },
        editFailureText());
}

bool MovelogEngine::CheckOutLocationRecord(
    const MovelogRecord &record, const QString &destination, int exception, const QString &note)
{
    return EditOrReport(
        record,
        [&](MovelogRecord &r) {
            // The check-out moment is read once for both of its columns.
            const QDateTime now = m_clock.now();
            r.CheckOutDate = DatePart(now);
            r.CheckOutTime = TimePart(now);
            r.NextLocation = destination;
            r.Status = MovelogStatus::CheckedOut;
            r.CheckOutOfficerNo = m_officerNumber;
            r.CheckOutOfficerName = m_officerName;
            // A checked-out record stays active until the next check-in closes it.
            r.Active = true;
            r.Exception = exception;
            // The move's note, if any, comes first, then the policy override lines.
            r.Comments = AppendNote(AppendNote(r.Comments, note), OverrideNote());
        },
        QStringLiteral("System can not modify location record in table Movelog.  The inmate's "
                       "record may be in use by another User.  Please try again in 60 seconds."));
}

bool MovelogEngine::EditOrReport(
    const MovelogRecord &record, const MovelogWriter &write, const QString &failureText)
{
    try {
        // A chain break is kept only from an edit that succeeded.
        KeepChainBreak(m_store.Edit(
            record,
            [&](MovelogRecord &r) {
                RecheckPolicy();
                write(r);
            },
            m_source));
    } catch (const EDatabaseError &e) {
        // An unreachable database escapes only when lost scans are kept; every other database
        // error becomes the failure box and false.
        if (m_lostScansKept && dynamic_cast<const EDatabaseUnreachable *>(&e))
            throw;
        ReportFailure(failureText, e);
        return false;
    }
    return true;
}

void MovelogEngine::Insert(const MovelogWriter &write)
{
    // Insert reports nothing itself: its failures reach the caller.
    KeepChainBreak(m_store.Insert(
        [&](MovelogRecord &r) {
            RecheckPolicy();
            write(r);
        },
        m_source));
}

void MovelogEngine::KeepChainBreak(const SavedRecord &saved)
{
    // The first chain break found wins; an empty result leaves room for a later one.
    if (!m_chainBreak)
        m_chainBreak = saved.chainBreak;
}

void MovelogEngine::ReportFailure(const QString &failureText, const EDatabaseError &error)
{
    // Layout: failure text, a blank line, a heading, then the error's own message.
    m_prompts.error(failureText + CrLf + CrLf
        + QStringLiteral("Detailed information is listed below:") + CrLf + error.message());
}
