// What every station process of a stress run shares with the others and
// with the controller: the bookings and places moved about, an officer who
// answers Yes but to the move policy's warnings, and the line a scan's
// outcome is printed as for the controller to count (Tally).
#pragma once

#include "platform/sound/ISoundPlayer.h"
#include "platform/ui/IUserPrompts.h"
#include "tracking/MovelogEngine.h"

#include <QRandomGenerator>
#include <QStringList>

#include <functional>

extern const QStringList Locations;

// S00, S01, ...: the bookings the stations move.
QString bookingNumber(int i);

// Yes to every question but those after a warning of the move policy.
class YesPrompts final : public IUserPrompts {
public:
    void information(const QString &) override { }
    void warning(const QString &text) override { lastWarning = text; }
    void error(const QString &text) override { errors << text; }
    bool confirmation(const QString &) override;
    // Before each scan.
    void clear();

    QStringList errors;
    QString lastWarning;
    QStringList policyWarnings;
    bool warned = false;
};

class LastSound final : public ISoundPlayer {
public:
    void play(const QString &file) override { last = file; }
    QString last;
};

// The officer at a station: answers its questions, hears its sounds, and
// tells what each scan came to.
struct StressOfficer {
    // Submits through `submit` (an engine's or a session's), keeping what
    // escapes it.
    void scan(const std::function<SubmissionResult()> &submit);
    // A scan the offline journal took, to be replayed.
    bool kept() const { return thrown.isEmpty() && result.keptOffline; }
    // A scan that saved a move.
    bool moved() const { return thrown.isEmpty() && movedSound(); }
    // A refusal, a warning answered No, nothing written, or
    // "commit <UNIQUEKEY> in|out <ms> <server>" for a move saved at `savedAt`
    // (milliseconds since the epoch).
    QString outcome(qint64 savedAt, const QString &server) const;

    YesPrompts prompts;
    LastSound sounds;
    SubmissionResult result;
    QString thrown; // the text of what escaped the last submission

private:
    bool movedSound() const;
};

// A random scan: a booking checked in somewhere, or out to somewhere else.
Submission randomScan(QRandomGenerator &random, int bookingCount);
