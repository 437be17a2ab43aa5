/*
 * Keeps a roll count for one scope, with entries keyed by booking number minus trailing blanks.
 * countScope builds the scope's locations from the site's rules. expect marks the inmates placed
 * in scope, scan records scans, and lookedUp and explain add detail to entries. result turns the
 * entries into ordered lines, outcomes, notes and totals. Entries are only ever added; expect and
 * scan may come in any order, and a scan's outcome depends on whether expect has already marked
 * that booking.
 */
#include "roll/Count.h"

#include <QSet>

#include <algorithm>
#include <tuple>

namespace roll {

namespace {

    struct OutcomeWord {
        CountOutcome outcome;
        const char *name;
    };

    // outcomeName and outcomeNamed both walk this table, so each outcome and its word must appear
    // in it exactly once.
    constexpr OutcomeWord outcomes[] = {
        { CountOutcome::Present, "present" },
        { CountOutcome::Missing, "missing" },
        { CountOutcome::Elsewhere, "elsewhere" },
        { CountOutcome::Unknown, "unknown" },
        { CountOutcome::Released, "released" },
        { CountOutcome::Headcount, "headcount" },
    };

    // Booking numbers compare without trailing blanks, as the station's do.
    QString bookingKey(const QString &bookNo)
    {
        qsizetype end = bookNo.size();
        // Only trailing spaces are removed: "AB12  " becomes "AB12", while leading blanks are
        // kept.
        while (end > 0 && bookNo.at(end - 1) == u' ')
            --end;
        return bookNo.left(end);
    }

} // namespace

QString outcomeName(CountOutcome outcome)
{
    for (const OutcomeWord &word : outcomes) {
        if (word.outcome == outcome)
            return QString::fromLatin1(word.name);
    }
    // An outcome missing from the table gives an empty string.
    return {};
}

CountOutcome outcomeNamed(const QString &name)
{
    for (const OutcomeWord &word : outcomes) {
        if (name == QLatin1String(word.name))
            return word.outcome;
    }
    // A word not in the table reads back as Missing.
    return CountOutcome::Missing;
}

QString CountScope::text() const
{
    const QString of = facility.isEmpty() ? QStringLiteral("(no facility)") : facility;
    return wholeFacility() ? QStringLiteral("all of %1").arg(of)
                           : QStringLiteral("%1 (%2)").arg(location, of);
}

CountScope countScope(const SiteLocations &site, const QString &facility, const QString &location)
{
    CountScope scope { facility, location, {} };
    // With no location, the scope lists no locations.
    if (location.isEmpty())
        return scope;
    scope.locations << location;
    // Breadth first down the rules; a location met again (a loop written
    // by hand) is not added twice.
    for (qsizetype i = 0; i < scope.locations.size(); ++i) {
        for (const LocationRule &rule : site.rules.all()) {
            if (rule.parent == scope.locations.at(i) && !scope.locations.contains(rule.location))
                scope.locations << rule.location;
        }
    }
    return scope;
}

QString CountLine::loggedText() const
{
    if (outcome == CountOutcome::Unknown)
        return QStringLiteral("no such booking");
    QString text = logged ? logged->text() : QStringLiteral("no active location record");
    if (inmate.released)
        text = QStringLiteral("released; ") + text;
    return text;
}

Count::Count(CountScope scope, QDateTime started)
    : m_scope(std::move(scope))
    , m_started(std::move(started))
{
}

Count::Entry &Count::entry(const QString &bookNo)
{
    // operator[] creates an empty entry for a booking not yet seen.
    return m_entries[bookingKey(bookNo)];
}

QStringList Count::expect(const QList<CustodyRow> &placed)
{
    QSet<QString> here;
    for (const CustodyRow &row : placed) {
        // Released inmates are never expected, and a whole-facility count expects only its own
        // facility.
        if (row.inmate.released)
            continue;
        if (m_scope.wholeFacility() && row.inmate.facility != m_scope.facility)
            continue;
        Entry &e = entry(row.inmate.bookNo);
        e.found = row;
        e.expected = true;
        here.insert(bookingKey(row.inmate.bookNo));
    }
    QStringList strayed;
    // Reports bookings marked expected earlier that this call did not find. They stay expected and
    // are returned sorted.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (it->expected && !here.contains(it.key()))
            strayed << it.key();
    }
    std::sort(strayed.begin(), strayed.end());
    return strayed;
}

void Count::lookedUp(const QString &bookNo, const std::optional<CustodyRow> &found)
{
    entry(bookNo).found = found;
}

ScanTaken Count::scan(const QString &bookNo, const QDateTime &at, const QString &source,
    const std::optional<CustodyRow> &found)
{
    Entry &e = entry(bookNo);
    e.found = found;
    // A repeat scan updates found but keeps the first scan's time, source and order.
    if (++e.scans > 1)
        return ScanTaken::Again;
    e.scannedAt = at;
    e.source = source;
    // The sequence number puts unexpected lines in scan order in result.
    e.order = m_scanned++;
    if (e.expected)
        return ScanTaken::Counted;
    if (!found)
        return ScanTaken::Unknown;
    if (found->inmate.released)
        return ScanTaken::Released;
    return ScanTaken::CountedElsewhere;
}

void Count::setHeadcount(std::optional<int> headcount)
{
    m_headcount = headcount;
}

void Count::explain(const QString &bookNo, const QString &explanation)
{
    // Does nothing for a booking the count does not hold.
    const auto found = m_entries.find(bookingKey(bookNo));
    if (found != m_entries.end())
        found->explanation = explanation;
}

bool Count::isExpected(const QString &bookNo) const
{
    const auto found = m_entries.constFind(bookingKey(bookNo));
    return found != m_entries.cend() && found->expected;
}

CountResult Count::result() const
{
    CountResult result;
    result.headcount = m_headcount;
    QList<std::pair<qsizetype, CountLine>> others;
    int present = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = *it;
        CountLine line;
        // The found row's booking number keeps its own spacing; the trimmed key is used only when
        // nothing was found.
        line.bookNo = e.found ? e.found->inmate.bookNo : it.key();
        if (e.found) {
            line.inmate = e.found->inmate;
            line.logged = e.found->record;
        } else {
            line.inmate.bookNo = it.key();
        }
        line.expected = e.expected;
        line.scans = e.scans;
        line.scannedAt = e.scannedAt;
        line.source = e.source;
        line.explanation = e.explanation;
        if (e.expected) {
            // Once a headcount is set, an expected inmate who was not scanned counts as Headcount
            // rather than Missing.
            line.outcome = e.scans > 0 ? CountOutcome::Present
                : m_headcount          ? CountOutcome::Headcount
                                       : CountOutcome::Missing;
        } else if (!e.found) {
            line.outcome = CountOutcome::Unknown;
        } else if (e.found->inmate.released) {
            line.outcome = CountOutcome::Released;
        } else {
            line.outcome = CountOutcome::Elsewhere;
        }
        if (e.expected)
            ++result.expected;
        // Scans of inmates placed elsewhere still add to the present total.
        if (line.outcome == CountOutcome::Present || line.outcome == CountOutcome::Elsewhere)
            ++present;
        if (line.discrepancy())
            ++result.discrepancies;
        if (e.scans > 1)
            result.notes << QStringLiteral("%1 was scanned %2 times; counted once")
                                .arg(line.bookNo)
                                .arg(e.scans);
        if (e.expected)
            result.lines << line;
        else
            others << std::pair(e.order, line);
    }
    // Expected lines sort by last name, first name, then booking number; the others follow in scan
    // order.
    std::sort(result.lines.begin(), result.lines.end(), [](const CountLine &a, const CountLine &b) {
        return std::tie(a.inmate.lastName, a.inmate.firstName, a.bookNo)
            < std::tie(b.inmate.lastName, b.inmate.firstName, b.bookNo);
    });
    std::sort(others.begin(), others.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[order, line] : std::as_const(others))
        result.lines << line;
    // Notes are sorted before the headcount note is added, so that note always comes last.
    std::sort(result.notes.begin(), result.notes.end());
    // A headcount, when set, replaces the scan total.
    result.counted = m_headcount ? *m_headcount : present;
    if (m_headcount && *m_headcount != result.expected) {
        // Example: headcount 48 with 50 expected gives "Headcount 48 of 50 expected: 2 short" and
        // one more discrepancy.
        const int difference = *m_headcount - result.expected;
        result.notes << QStringLiteral("Headcount %1 of %2 expected: %3 %4")
                            .arg(*m_headcount)
                            .arg(result.expected)
                            .arg(std::abs(difference))
                            .arg(difference < 0 ? QStringLiteral("short") : QStringLiteral("over"));
        ++result.discrepancies;
    }
    return result;
}

} // namespace roll
