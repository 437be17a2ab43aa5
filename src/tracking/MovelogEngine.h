#pragma once

#include "tracking/IMovelogStore.h"
#include "tracking/MovePolicy.h"

#include "platform/clock/Clock.h"

#include <QString>

#include <optional>

class ISoundPlayer;
class IUserPrompts;

enum class ScanAction { ScanOnly, CheckIn, CheckOut };

// What the station has chosen when a booking number is submitted.
struct StationSelection {
    ScanAction action = ScanAction::ScanOnly;
    QString currentLocation; // C: empty when none is chosen
    QString destination; // D: empty when none is chosen
};

// One booking number submitted at the station, with what it carries to the
// records it writes.
struct Submission {
    QString bookNo;
    StationSelection selection;
    ScanSource source = ScanSource::Unknown; // how the number reached the station
};

// What the station shows after a submission: the booking found (none when
// the number is not found) and the current location record (none clears the
// location panel); and the finding of a broken audit trail when a write met
// one.
struct SubmissionResult {
    std::optional<JailBooking> booking;
    std::optional<MovelogRecord> displayed;
    std::optional<QString> chainBreak;
    // The database could not be reached: the scan waits in the offline
    // journal and nothing was looked up.
    bool keptOffline = false;
};

// The movement rules: what one submitted booking number does to the
// inmate's location records, with its messages and sounds. Holds nothing
// between submissions but the officer; the records are the store's.
//
// Database failures of a close or a check-out edit are reported here; every
// other failure escapes Submit unchanged, after undoing a half-done move.
// A pending comments edit is the caller's to save before submitting.
// Each written moment reads the clock once; its date and time columns are
// the parts of that one reading.
class MovelogEngine {
public:
    MovelogEngine(IMovelogStore &store, IBookingLookup &bookings, IUserPrompts &prompts,
        ISoundPlayer &sounds, const IClock &clock = SystemClock::instance());

    // Written into the officer columns: personnel number and login name.
    void setOfficer(QString number, QString name);
    const QString &officerNumber() const { return m_officerNumber; }
    const QString &officerName() const { return m_officerName; }

    // The rules beyond the movement rules (keep-separate, capacity); none
    // (the default) leaves every decision and write as it was. Not owned.
    void setMovePolicy(IMovePolicy *policy) { m_policy = policy; }

    // Whether the caller keeps a scan that loses the database (an offline
    // journal): then the loss reaches it from every write, as from an
    // insert, instead of the edit's "try again" box.
    void setLostScansKept(bool kept) { m_lostScansKept = kept; }

    // The booking a number names. A station finds it first, to show the
    // inmate while the rules' messages about the inmate are read.
    std::optional<JailBooking> FindBooking(const QString &bookNo);
    // Applies the rules to the booking FindBooking gave for the number.
    SubmissionResult Submit(
        const Submission &submission, const std::optional<JailBooking> &booking);
    // Both steps, for a caller with nothing to show in between.
    SubmissionResult Submit(const Submission &submission);

private:
    // The first record of a booking; refused when another station has just
    // opened one.
    void InitialCheckIn(const JailBooking &booking, const QString &bookNo, const QString &current);
    void CheckInInmate(const JailBooking &booking, const QString &bookNo, const QString &current);
    void CheckOutInmate(const JailBooking &booking, const QString &bookNo, const QString &current,
        const QString &destination);

    void InsertCheckInRecord(const JailBooking &booking, const QString &bookNo,
        const QString &location, const QString &note, int exception);
    void InsertCheckOutRecord(const JailBooking &booking, const QString &bookNo,
        const QString &location, const QString &destination, const QString &note, int exception);
    bool CloseLocationRecord(const MovelogRecord &record, int exception, const QString &note);
    bool CheckOutLocationRecord(const MovelogRecord &record, const QString &destination,
        int exception, const QString &note);

    // Closes the record and, only when that worked, opens the next one; the
    // two are kept or undone together. Ends with "CheckIn.Wav" once done.
    template <typename Open>
    void MoveRecord(
        const MovelogRecord &record, int closeException, const QString &closeNote, Open open);

    // Once a move is decided, before anything is written: the officer
    // answers each of the policy's warnings; false (nothing to write) at the
    // first No, after the refusal sound.
    bool ConfirmPolicy(
        const JailBooking &booking, const QString &bookNo, const QString &location, bool checkOut);
    // Inside the move's write transaction, after the re-read: a warning the
    // officer was not asked about refuses the move with EMoveRefused.
    void RecheckPolicy();
    // The note a record opened or checked out by the move carries: who said
    // Yes to which warnings, and when. Empty without any.
    QString OverrideNote() const;

    // Plays the status sound and shows the warning.
    void WarnUnexpected(const QString &warning);
    // The same, then asks; true only for Yes.
    bool ConfirmForced(const QString &warning, const QString &question);

    void Insert(const MovelogWriter &write);
    // Keeps the first chain break of the submission.
    void KeepChainBreak(const SavedRecord &saved);

    // Edits the record; a database failure (a refused lock included) is shown
    // as failureText with the error's own text beneath, and gives false. A
    // lost database is thrown on when lost scans are kept.
    bool EditOrReport(
        const MovelogRecord &record, const MovelogWriter &write, const QString &failureText);
    void ReportFailure(const QString &failureText, const EDatabaseError &error);

    IMovelogStore &m_store;
    IBookingLookup &m_bookings;
    IUserPrompts &m_prompts;
    ISoundPlayer &m_sounds;
    const IClock &m_clock;
    QString m_officerNumber;
    QString m_officerName;
    // The submission under way: how its number came, whether a record was
    // saved and the chain break its writes met.
    ScanSource m_source = ScanSource::Unknown;
    bool m_saved = false;
    std::optional<QString> m_chainBreak;
    IMovePolicy *m_policy = nullptr;
    bool m_lostScansKept = false;
    // The move the policy was asked about, the warnings answered Yes, and
    // whether its write transaction has checked them again.
    struct PolicyMove {
        PlannedMove planned;
        QList<MoveWarning> confirmed;
        QDateTime confirmedAt;
        bool rechecked = false;
    };
    std::optional<PolicyMove> m_policyMove;
};
