#include "StressStation.h"

#include "platform/Exception.h"

const QStringList Locations { QStringLiteral("INTAKE"), QStringLiteral("MEDICAL"),
    QStringLiteral("COURT"), QStringLiteral("GYM") };

QString bookingNumber(int i)
{
    // Zero-padded to two digits: 3 gives S03, 12 gives S12, and 100 gives S100.
    return QStringLiteral("S%1").arg(i, 2, 10, QLatin1Char('0'));
}

bool YesPrompts::confirmation(const QString &)
{
    // Answers No only when the warning just shown is one of the listed policy warnings, and
    // remembers it so that outcome reports warned.
    const bool policy = policyWarnings.contains(lastWarning);
    warned = warned || policy;
    return !policy;
}

void YesPrompts::clear()
{
    errors.clear();
    policyWarnings.clear();
    warned = false;
}

namespace {

// How a refusal reads to the officer.
QString outcomeOf(const QString &error)
{
    // The checks run in order, so an error whose text matches several phrases gets the first
    // matching outcome. Unmatched text is reported whole, folded onto one line.
    if (error.contains(QStringLiteral("The requested lock could not be granted")))
        return QStringLiteral("lock");
    if (error.contains(QStringLiteral("changed by another station")))
        return QStringLiteral("changed");
    if (error.contains(QStringLiteral("was not moved; nothing was written")))
        return QStringLiteral("kept apart");
    if (error.contains(QStringLiteral("database is locked"), Qt::CaseInsensitive)
        || error.contains(QStringLiteral("lock timeout"), Qt::CaseInsensitive)
        || error.contains(QStringLiteral("deadlock detected"), Qt::CaseInsensitive))
        return QStringLiteral("busy");
    // A cut connection: the session lost, or its opening cut short; or no
    // server that takes writes (the primary gone, its standby not promoted).
    if (error.contains(QStringLiteral("was lost"))
        || error.contains(QStringLiteral("Unable to connect"))
        || error.contains(QStringLiteral("Cannot connect to database")))
        return QStringLiteral("lost");
    return QStringLiteral("other ") + QString(error).replace(u'\n', u' ');
}

} // namespace

void StressOfficer::scan(const std::function<SubmissionResult()> &submit)
{
    prompts.clear();
    sounds.last.clear();
    thrown.clear();
    result = {};
    try {
        result = submit();
    } catch (const Exception &e) {
        thrown = e.message();
    }
}

bool StressOfficer::movedSound() const
{
    return sounds.last == QStringLiteral("CheckIn.Wav")
        || sounds.last == QStringLiteral("CheckOut.Wav");
}

QString StressOfficer::outcome(qint64 savedAt, const QString &server) const
{
    // A thrown error comes first, then the last prompted error, then a warning answered No; only
    // after those is a save looked for.
    if (!thrown.isEmpty())
        return outcomeOf(thrown);
    if (!prompts.errors.isEmpty())
        return outcomeOf(prompts.errors.last());
    if (prompts.warned)
        return QStringLiteral("warned");
    // The record shown after a save is the one written.
    if (!movedSound() || !result.displayed)
        return QStringLiteral("none");
    return QStringLiteral("commit %1 %2 %3 %4")
        .arg(result.displayed->UNIQUEKEY,
            result.displayed->Status == MovelogStatus::CheckedOut ? QStringLiteral("out")
                                                                  : QStringLiteral("in"))
        .arg(savedAt)
        .arg(server);
}

Submission randomScan(QRandomGenerator &random, int bookingCount)
{
    const QString bookNo = bookingNumber(int(random.bounded(bookingCount)));
    const QString here = Locations.at(int(random.bounded(Locations.size())));
    QString there = Locations.at(int(random.bounded(Locations.size())));
    // A check-out never goes to where it starts: when the draw repeats here, the next location is
    // taken instead, so INTAKE becomes MEDICAL and GYM wraps round to INTAKE.
    if (there == here)
        there = Locations.at((Locations.indexOf(here) + 1) % Locations.size());
    const bool in = random.bounded(2) == 0;
    // A check-in carries no destination; a check-out goes from here to there.
    return { bookNo,
        { in ? ScanAction::CheckIn : ScanAction::CheckOut, here, in ? QString() : there },
        ScanSource::Scanned };
}
