/*
 * Runs a report request. It checks the range, and checks the facility against the site's location
 * rules. It then reads the needed bookings through ReportReader and hands them to the computation
 * for the requested kind. Computing wraps the caller's progress so that computing percentages
 * follow the reading's start.
 */
#include "reports/ReportRun.h"

#include "reports/ReportReader.h"

#include "roll/LocationRuleStore.h"

namespace reports {

namespace {

    // The computing half of a run, after the reading half.
    class Computing : public ReportProgress {
    public:
        explicit Computing(ReportProgress *run)
            : m_run(run)
        {
        }
        // Maps 0 to 100 onto 1 to 100: 0 gives 1, 50 gives 50, and 100 gives 100.
        void reached(int percent) override { m_run->reached(1 + percent * 99 / 100); }
        bool cancelRequested() const override { return m_run->cancelRequested(); }

    private:
        ReportProgress *m_run;
    };

} // namespace

ReportResult runReport(SqlConnection &jail, const ReportRequest &request, const QDateTime &now,
    ReportProgress *progress, const QTimeZone &zone)
{
    request.range.check();
    const roll::SiteLocations site = roll::LocationRuleStore(jail).read();
    // An empty facility means every facility, and the check is skipped.
    if (!request.facility.isEmpty() && !site.facilityIds().contains(request.facility))
        throw Exception(QStringLiteral("Unknown facility '%1': CFGFACI has no such FACILITYID")
                            .arg(request.facility));
    const ReportScope scope { request.range, request.facility, wallTime(now), zone };
    ReportResult result;
    result.kind = request.kind;
    result.facilityDescription = site.facilityDescription(request.facility);
    ReportReader reader(jail);
    // A booking report reads all of one booking's records by number, with no progress reporting,
    // and returns before the first checkpoint.
    if (request.kind == ReportKind::BookingStays) {
        const std::optional<BookingLog> booking = reader.booking(request.bookNo);
        if (!booking)
            throw Exception(
                QStringLiteral("No location records for booking number '%1'").arg(request.bookNo));
        result.booking = bookingStays(*booking, scope);
        return result;
    }
    checkpoint(progress, 0);
    // The location reports count every booking's time at the facility's
    // locations; out-of-cell time is that of the facility's inmates.
    const QList<BookingLog> bookings = reader.bookings(request.range,
        request.kind == ReportKind::OutOfCell ? request.facility : QString(), progress);
    Computing computing(progress);
    // Without a caller's progress, the computations get null rather than the wrapper.
    ReportProgress *next = progress ? &computing : nullptr;
    switch (request.kind) {
    case ReportKind::OutOfCell:
        result.outOfCell = outOfCell(bookings, site, scope, next);
        break;
    case ReportKind::LocationDays:
        result.locationDays = locationDays(bookings, site, scope, next);
        break;
    case ReportKind::Movement:
        result.movement = movementByHour(bookings, site, scope, next);
        break;
    case ReportKind::BookingStays:
        break;
    }
    return result;
}

ExportEntry exportEntryOf(const ReportRequest &request, const audit::Actor &actor)
{
    // Only what the request knows is set here; exportReport fills in the format, the row count and
    // the file name.
    ExportEntry entry;
    entry.actor = actor;
    entry.report = reportName(request.kind);
    entry.range = request.range;
    entry.facility = request.facility;
    entry.subject = request.bookNo;
    return entry;
}

} // namespace reports
