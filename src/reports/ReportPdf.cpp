/*
 * Paints a report table onto the pages of a paged paint device through PagePainter. paintReport
 * makes a ReportPainter, and its paint method first lays out the column widths. It then works out
 * how many rows fit on the first page below the heading and on each later page. Each page gets the
 * heading (first page only), the column titles, its rows and the foot. Columns, starts and widths
 * are parallel lists indexed by column, filled once by layOutColumns before any row is painted.
 */
#include "reports/ReportPdf.h"

#include "reports/ReportTable.h"

#include "platform/Exception.h"
#include "platform/print/PagePainter.h"

#include <QPagedPaintDevice>

#include <algorithm>

namespace reports {

namespace {

    // The height of every printed row, the column titles included, in inches.
    constexpr double RowInches = 0.22;
    // A column is given room for at most this many characters; longer
    // cells are cut with an ellipsis.
    constexpr int WidestColumn = 40;

    class ReportPainter {
    public:
        ReportPainter(const ReportHeading &heading, const ReportTable &table,
            const ExportStamp &stamp, QPagedPaintDevice &device)
            : m_heading(heading)
            , m_table(table)
            , m_stamp(stamp)
            , m_page(device, QStringLiteral("The report"))
            , m_columns(table.columns())
        {
        }

        void paint()
        {
            layOutColumns();
            const qsizetype rows = m_table.rowCount();
            const int firstRows = rowsFrom(headingHeight());
            const int laterRows = rowsFrom(0);
            // A heading or page so tall that not one row fits throws here instead of producing
            // pages with no rows.
            if (firstRows < 1 || laterRows < 1)
                throw Exception(QStringLiteral("The page is too small for the report"));
            // The first page holds firstRows and each later page laterRows, rounded up: 100 rows
            // at 30 and 40 per page give 1 + 2 = 3 pages, and an empty table still gets one page.
            const int pages
                = rows <= firstRows ? 1 : 1 + int((rows - firstRows + laterRows - 1) / laterRows);
            qsizetype next = 0;
            for (int page = 1; page <= pages; ++page) {
                if (page > 1)
                    m_page.newPage();
                double y = page == 1 ? paintHeading() : 0;
                y = paintColumnTitles(y);
                const qsizetype end = std::min(rows, next + (page == 1 ? firstRows : laterRows));
                for (; next < end; ++next)
                    y = paintRow(y, next);
                // An empty table prints No rows. under the column titles of its single page.
                if (rows == 0 && page == 1)
                    m_page.text(0, y, QStringLiteral("No rows."), font(9));
                paintFoot(page, pages);
            }
            m_page.end();
        }

    private:
        double inches(double value) const { return m_page.inches(value); }
        static QFont font(double points, bool bold = false)
        {
            return PagePainter::font(points, bold);
        }

        // Each column as wide as its title or its longest text needs, as
        // printed; spare room shared out in proportion, and all narrowed
        // alike when the page is too narrow.
        void layOutColumns()
        {
            const QFontMetricsF titles = m_page.metrics(font(8, true));
            const QFontMetricsF cells = m_page.metrics(font(8));
            QList<double> needs;
            for (int c = 0; c < m_columns.size(); ++c) {
                // The scan stops once a cell reaches WidestColumn characters, because no cell can
                // claim more room than that.
                QString widest;
                for (qsizetype row = 0; row < m_table.rowCount() && widest.size() < WidestColumn;
                     ++row) {
                    const QString cell = m_table.text(row, c);
                    // Longest by character count, not by printed width.
                    if (cell.size() > widest.size())
                        widest = cell.left(WidestColumn);
                }
                needs << std::max(titles.horizontalAdvance(m_columns.at(c).title),
                             cells.horizontalAdvance(widest))
                        + inches(0.16);
            }
            double total = 0;
            for (const double need : std::as_const(needs))
                total += need;
            double x = 0;
            for (const double need : std::as_const(needs)) {
                m_starts << x;
                // Widths are scaled so that together they fill the page: needs of 1, 2 and 1
                // inches on an 8-inch width become 2, 4 and 2.
                m_widths << (total > 0 ? m_page.width() * need / total : 0);
                x += m_widths.last();
            }
        }

        int rowsFrom(double top) const
        {
            // Room left after 0.35 inch kept free at the foot, the top offset, and one row for the
            // column titles.
            const double room = m_page.height() - inches(0.35) - top - inches(RowInches);
            return int(room / inches(RowInches));
        }

        double headingHeight() const
        {
            // Title band, one line per fact plus the Exported line that paintHeading adds, and a
            // gap: 2 facts give 0.45 + 0.66 + 0.15 = 1.26 inches.
            return inches(0.45 + 0.22 * (m_heading.facts.size() + 1) + 0.15);
        }

        double paintHeading()
        {
            m_page.text(0, 0, m_heading.title, font(15, true));
            double y = inches(0.45);
            QList<std::pair<QString, QString>> facts = m_heading.facts;
            facts << std::pair(QStringLiteral("Exported"),
                QStringLiteral("by %1 on %2")
                    .arg(m_stamp.exportedBy,
                        m_stamp.exportedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
            for (const auto &[label, value] : std::as_const(facts)) {
                m_page.text(0, y, label + u':', font(9, true));
                m_page.text(inches(1.3), y, value, font(9), m_page.width() - inches(1.3));
                y += inches(0.22);
            }
            // Returns the computed height rather than y, so rows start where rowsFrom assumed they
            // would.
            return headingHeight();
        }

        double paintColumnTitles(double y)
        {
            // Titles take their column's alignment, right for numbers, and stop 0.08 inch short of
            // the next column.
            for (int c = 0; c < m_columns.size(); ++c)
                m_page.text(m_starts.at(c), y, m_columns.at(c).title, font(8, true),
                    m_widths.at(c) - inches(0.08),
                    m_columns.at(c).number ? Qt::AlignRight : Qt::AlignLeft);
            y += inches(RowInches);
            // The rule is drawn just above the top of the first row.
            m_page.line(0, y - inches(0.04), m_page.width(), y - inches(0.04), 0.01);
            return y;
        }

        double paintRow(double y, qsizetype row)
        {
            for (int c = 0; c < m_columns.size(); ++c)
                m_page.text(m_starts.at(c), y, m_table.text(row, c), font(8),
                    m_widths.at(c) - inches(0.08),
                    m_columns.at(c).number ? Qt::AlignRight : Qt::AlignLeft);
            return y + inches(RowInches);
        }

        void paintFoot(int page, int pages)
        {
            // Written 0.2 inch above the bottom, inside the room that rowsFrom keeps free.
            m_page.text(0, m_page.height() - inches(0.2),
                QStringLiteral("%1 - page %2 of %3").arg(m_heading.title).arg(page).arg(pages),
                font(7));
        }

        const ReportHeading &m_heading;
        const ReportTable &m_table;
        const ExportStamp &m_stamp;
        PagePainter m_page;
        QList<ReportColumn> m_columns;
        QList<double> m_starts;
        QList<double> m_widths;
    };

} // namespace

void paintReport(const ReportHeading &heading, const ReportTable &table, const ExportStamp &stamp,
    QPagedPaintDevice &device)
{
    ReportPainter(heading, table, stamp, device).paint();
}

} // namespace reports
