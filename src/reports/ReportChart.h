#pragma once

#include <QString>

class QChart;

// The chart beside a report's table: out-of-cell minutes per inmate as bars
// per day; time per location as bars per location; movement as bars per
// hour of the day, stacked by location (the busiest eight, the rest as
// "Other"); a booking's time per location. Only totals are drawn, no
// inmate; a masked booking gets no bars. Qt Charts.
namespace reports {

struct ReportResult;

// A new chart for `result` as a viewer of level `viewerLevel` may see it.
QChart *newReportChart(const ReportResult &result, const QString &viewerLevel);

} // namespace reports
