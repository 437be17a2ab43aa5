/*
 * Builds the Qt Charts chart for a computed report result. newReportChart picks a builder by the
 * result's kind. Each builder turns the result's rows into bar sets and category labels, and
 * barChart gives every chart the same colours, axes, legend and margins. Totals per name are
 * gathered in a QMap, so those bars run in the keys' sorted order. The chart is newly allocated
 * and handed to the caller with its series and axes added to it.
 */
#include "reports/ReportChart.h"

#include "reports/ReportTable.h"

#include "tracking/MovelogDisplay.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QColor>
#include <QFont>
#include <QMap>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <numeric>

namespace reports {

namespace {

    // Movement bars stack at most this many named locations; any further ones are summed into one
    // Other set.
    constexpr int StackedLocations = 8;

    // Told apart at a glance, printed or on screen; the theme's own fade
    // after the fifth.
    const QList<QColor> &barColours()
    {
        static const QList<QColor> colours { QColor(0x1f77b4), QColor(0xff7f0e), QColor(0x2ca02c),
            QColor(0xd62728), QColor(0x9467bd), QColor(0x8c564b), QColor(0xe377c2),
            QColor(0x17becf), QColor(0x7f7f7f) };
        return colours;
    }

    // Bars over `categories`, the value axis from zero.
    QChart *barChart(const QString &title, QAbstractBarSeries *series,
        const QStringList &categories, const QString &valueTitle)
    {
        auto *chart = new QChart;
        chart->setTitle(title);
        chart->addSeries(series);
        const QList<QBarSet *> sets = series->barSets();
        for (qsizetype i = 0; i < sets.size(); ++i) {
            // Colours go by position and repeat: with nine colours, the tenth set takes the first
            // again.
            sets.at(i)->setColor(barColours().at(i % barColours().size()));
            sets.at(i)->setBorderColor(sets.at(i)->color());
        }
        auto *x = new QBarCategoryAxis;
        x->append(categories);
        // Many narrow bars: small labels, so that each shows whole.
        if (categories.size() > 8) {
            QFont small = x->labelsFont();
            small.setPointSizeF(7);
            x->setLabelsFont(small);
        }
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto *y = new QValueAxis;
        y->setMin(0);
        y->setTitleText(valueTitle);
        y->setLabelFormat(QStringLiteral("%.0f"));
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        // Rounded after both axes are attached, so the range covers the series' values.
        y->applyNiceNumbers();
        // A single set needs no legend; the stacked movement sets are named in it by location.
        chart->legend()->setVisible(series->count() > 1);
        // Below the bars, which keep the chart's whole width.
        chart->legend()->setAlignment(Qt::AlignBottom);
        QFont legendFont = chart->legend()->font();
        legendFont.setPointSizeF(7);
        chart->legend()->setFont(legendFont);
        chart->setMargins(QMargins(4, 4, 4, 4));
        return chart;
    }

    // One bar per name, from a total per name.
    QChart *totalsChart(const QString &title, const QMap<QString, double> &totals,
        const QString &setName, const QString &valueTitle)
    {
        auto *set = new QBarSet(setName);
        // QMap gives its values in key order, the same order keys() gives below, so each value
        // lines up with its name.
        for (const double value : totals)
            *set << value;
        auto *series = new QBarSeries;
        series->append(set);
        return barChart(title, series, totals.keys(), valueTitle);
    }

    QChart *outOfCellChart(const OutOfCellReport &report)
    {
        auto *set = new QBarSet(QStringLiteral("Minutes per inmate"));
        QStringList days;
        // One bar per day, in the report's order, valued at that day's average minutes.
        for (const OutOfCellDay &day : report.days) {
            *set << day.averageMinutes();
            // A month's days by their number alone.
            days << day.day.toString(
                report.days.size() > 14 ? QStringLiteral("d") : QStringLiteral("MM-dd"));
        }
        auto *series = new QBarSeries;
        series->append(set);
        return barChart(QStringLiteral("Out-of-cell minutes per inmate, by day"), series, days,
            QStringLiteral("minutes"));
    }

    QChart *locationsChart(const LocationDaysReport &report)
    {
        QMap<QString, double> hours;
        for (const LocationDay &row : report.rows)
            hours[row.location] += row.minutes / 60.0;
        return totalsChart(QStringLiteral("Inmate-hours per location"), hours,
            QStringLiteral("Hours"), QStringLiteral("hours"));
    }

    QChart *movementChart(const MovementReport &report)
    {
        QMap<QString, QList<int>> moves; // per location, per hour
        for (const LocationHour &row : report.rows) {
            QList<int> &hours = moves[row.location];
            // Each location gets 24 hourly slots the first time it is seen; resizing it again
            // keeps the counts it already has.
            hours.resize(24);
            // Arrivals and departures count alike, so 3 in and 2 out in hour 9 add 5 to that slot.
            hours[row.hour] += row.arrivals + row.departures;
        }
        QStringList locations = moves.keys();
        const auto total = [&](const QString &location) {
            const QList<int> &hours = moves[location];
            return std::accumulate(hours.begin(), hours.end(), 0);
        };
        // Busiest first by total moves; the sort is stable, so locations that tie keep the
        // alphabetical order keys() gave them.
        std::stable_sort(locations.begin(), locations.end(),
            [&](const QString &a, const QString &b) { return total(a) > total(b); });
        auto *series = new QStackedBarSeries;
        QList<int> other(24);
        for (qsizetype i = 0; i < locations.size(); ++i) {
            const QList<int> &hours = moves[locations.at(i)];
            // The ninth and later locations go into Other: with 10 locations, 8 sets are drawn and
            // the last two are summed hour by hour.
            if (i >= StackedLocations) {
                for (int hour = 0; hour < 24; ++hour)
                    other[hour] += hours.at(hour);
                continue;
            }
            auto *set = new QBarSet(locations.at(i));
            for (const int count : hours)
                *set << count;
            series->append(set);
        }
        if (locations.size() > StackedLocations) {
            auto *set = new QBarSet(QStringLiteral("Other"));
            for (const int count : other)
                *set << count;
            series->append(set);
        }
        QStringList hours;
        for (int hour = 0; hour < 24; ++hour)
            hours << QString::number(hour);
        return barChart(QStringLiteral("Arrivals and departures by hour of day"), series, hours,
            QStringLiteral("moves"));
    }

    QChart *bookingChart(const BookingStaysReport &report, const QString &viewerLevel)
    {
        QMap<QString, double> hours;
        if (!JuvenileView { viewerLevel, report.inmate.juvenile }.masked()) {
            // A masked juvenile's booking leaves the map empty, so the chart has one set with no
            // bars.
            for (const StayLine &line : report.stays)
                hours[line.stay.enRoute ? QStringLiteral("(en route)") : line.stay.location]
                    += line.minutes / 60.0;
        }
        return totalsChart(QStringLiteral("Hours per location"), hours, QStringLiteral("Hours"),
            QStringLiteral("hours"));
    }

} // namespace

QChart *newReportChart(const ReportResult &result, const QString &viewerLevel)
{
    switch (result.kind) {
    case ReportKind::OutOfCell:
        return outOfCellChart(result.outOfCell);
    case ReportKind::LocationDays:
        return locationsChart(result.locationDays);
    case ReportKind::Movement:
        return movementChart(result.movement);
    case ReportKind::BookingStays:
        return bookingChart(result.booking, viewerLevel);
    }
    // A kind outside the switch gets an empty chart rather than none.
    return new QChart;
}

} // namespace reports
