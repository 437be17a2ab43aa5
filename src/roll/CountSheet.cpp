/*
 * Lays out and paints the paper count sheet: a heading with the count's facts, a table of the
 * expected inmates with a tick box on each row, and a footer with totals to fill in and signature
 * lines. SheetPainter first plans how many rows go on each page, so that the footer always fits
 * below the last rows, then paints page by page through PagePainter and numbers every page "page N
 * of M". paintCountSheet paints on any paged device. writeCountSheetPdf sets up a US Letter PDF
 * writer at 300 dpi and turns a painting failure into one that names the file.
 */
#include "roll/CountSheet.h"

#include "platform/Exception.h"
#include "platform/print/PagePainter.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <algorithm>

namespace roll {

namespace {

    // Columns in inches from the left edge of the printable area: the box
    // to tick, booking number, name, cell, bed, remarks to the right edge.
    constexpr double columnStarts[] = { 0.0, 0.45, 1.8, 4.3, 5.9, 6.5 };
    // Titles match columnStarts by index. The first title is empty because that column holds only
    // the tick box, and tableHeader starts at index 1.
    const char *const columnTitles[] = { "", "Booking No", "Name", "Cell", "Bed", "Remarks" };
    // Height of every table row, the header row included, in inches.
    constexpr double rowInches = 0.3;

    class SheetPainter {
    public:
        SheetPainter(const CountSheet &sheet, QPagedPaintDevice &device)
            : m_sheet(sheet)
            , m_page(device, QStringLiteral("The count sheet"))
        {
        }

        void paint()
        {
            // Rows per page; the totals and the signature go below the list
            // on the last page, which may hold no rows when the list ends
            // at the foot of a page.
            QList<int> pages;
            int remaining = int(m_sheet.expected.size());
            // Each pass plans one page: room is the rows that fit below the table top, less one
            // for the header row. Example: with 22 inmates and a room of 25, 22 + 5 footer rows
            // exceed 25, so the first page takes all 22 and a second page carries only the footer.
            // With 18 inmates, 18 + 5 fits and one page holds both.
            for (bool first = true;; first = false) {
                const int room = rowsFitting(first ? firstTableTop() : tableTopOfLaterPage()) - 1;
                // With no room beyond the footer, a page could never take rows and remaining would
                // never shrink, so the sheet fails here instead of looping.
                if (room <= footerRows())
                    throw Exception(QStringLiteral("The page is too small for a count sheet"));
                if (remaining + footerRows() <= room) {
                    pages << remaining;
                    break;
                }
                pages << std::min(remaining, room);
                remaining -= pages.last();
            }
            int next = 0;
            for (int page = 0; page < pages.size(); ++page) {
                if (page > 0)
                    m_page.newPage();
                double y = tableHeader(page == 0 ? heading() : tableTopOfLaterPage());
                // next walks through expected in order across all pages; the planned page sizes
                // add up to its size.
                for (int row = 0; row < pages.at(page); ++row)
                    y = tableRow(y, m_sheet.expected.at(next++));
                if (page == pages.size() - 1)
                    footer(y + inches(0.25));
                pageNumber(page + 1, int(pages.size()));
            }
            m_page.end();
        }

    private:
        double inches(double value) const { return m_page.inches(value); }
        static QFont font(double points, bool bold = false)
        {
            return PagePainter::font(points, bold);
        }

        double firstTableTop() const { return inches(1.65); }
        double tableTopOfLaterPage() const { return inches(0.3); }
        int footerRows() const { return 5; }
        int rowsFitting(double top) const
        {
            // The division truncates, so a partial row at the foot is never used. The 0.35 inch
            // held back keeps the rows clear of the page number, which is painted 0.2 inch above
            // the bottom.
            return int((m_page.height() - inches(0.35) - top) / inches(rowInches));
        }

        QString where() const
        {
            return m_sheet.location.isEmpty() ? QStringLiteral("Whole facility") : m_sheet.location;
        }

        // Title and the count's facts; gives where the table starts.
        double heading()
        {
            m_page.text(0, 0, QStringLiteral("Count sheet"), font(16, true));
            const QString facility = m_sheet.facilityDescription.isEmpty()
                ? m_sheet.facility
                : QStringLiteral("%1 - %2").arg(m_sheet.facility, m_sheet.facilityDescription);
            const QList<std::pair<QString, QString>> facts {
                { QStringLiteral("Facility:"), facility },
                { QStringLiteral("Location:"), where() },
                { QStringLiteral("Time:"),
                    m_sheet.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) },
                { QStringLiteral("Officer:"), m_sheet.officer },
            };
            // Four facts at 0.25 inch steps from 0.45 inch end by 1.45 inch. That is above the
            // fixed table top of 1.65 inch, which paint also uses to plan the first page.
            double y = inches(0.45);
            for (const auto &[label, value] : facts) {
                m_page.text(0, y, label, font(10, true));
                m_page.text(inches(1.0), y, value, font(10), m_page.width() - inches(1.0));
                y += inches(0.25);
            }
            return firstTableTop();
        }

        double tableHeader(double y)
        {
            for (int c = 1; c < 6; ++c)
                m_page.text(inches(columnStarts[c]), y, QString::fromLatin1(columnTitles[c]),
                    font(9, true));
            y += inches(rowInches);
            // The rule is drawn 0.06 inch above the first row's top, under the titles.
            m_page.line(0, y - inches(0.06), m_page.width(), y - inches(0.06), 0.01);
            return y;
        }

        double tableRow(double y, const Inmate &inmate)
        {
            // Juveniles are masked only when the sheet asks for it; their masked copy is painted
            // in their place.
            const Inmate shown
                = m_sheet.maskJuveniles && inmate.juvenile ? inmate.masked() : inmate;
            m_page.box(inches(0.05), y, inches(0.18), 0.01);
            const QString values[] = { shown.bookNo, shown.name(), shown.cellNo, shown.bed };
            // Columns 1 to 4 take the booking number, name, cell and bed. Each is limited to its
            // column width less a 0.1 inch gap; for example, the bed gets 6.5 - 5.9 - 0.1 = 0.5
            // inch. The Remarks column is left blank for the officer.
            for (int c = 1; c < 5; ++c)
                m_page.text(inches(columnStarts[c]), y, values[c - 1], font(9),
                    inches(columnStarts[c + 1] - columnStarts[c] - 0.1));
            const double line = y + inches(rowInches) - inches(0.06);
            m_page.line(0, line, m_page.width(), line, 0.005, Qt::lightGray);
            return y + inches(rowInches);
        }

        void footer(double y)
        {
            // Only the expected total is printed; counted and discrepancies are blanks that the
            // officer fills in by hand.
            m_page.text(0, y,
                QStringLiteral(
                    "Expected: %1        Counted: ________        Discrepancies: ________")
                    .arg(m_sheet.expected.size()),
                font(10, true));
            y += inches(0.6);
            m_page.line(0, y, inches(3.2), y, 0.01);
            m_page.line(inches(3.8), y, inches(6.2), y, 0.01);
            m_page.text(
                0, y + inches(0.05), QStringLiteral("Signature of the counting officer"), font(8));
            m_page.text(inches(3.8), y + inches(0.05), QStringLiteral("Date and time"), font(8));
        }

        void pageNumber(int page, int pages)
        {
            const QFont f = font(8);
            const QString label = QStringLiteral("%1, %2 - page %3 of %4")
                                      .arg(m_sheet.facility, where())
                                      .arg(page)
                                      .arg(pages);
            m_page.text(0, m_page.height() - inches(0.2), label, f);
        }

        const CountSheet &m_sheet;
        PagePainter m_page;
    };

} // namespace

void paintCountSheet(const CountSheet &sheet, QPagedPaintDevice &device)
{
    SheetPainter(sheet, device).paint();
}

void writeCountSheetPdf(const CountSheet &sheet, const QString &path)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0.75, 0.6, 0.75, 0.6), QPageLayout::Inch);
    writer.setTitle(QStringLiteral("Count sheet %1 %2").arg(sheet.facility, sheet.location));
    writer.setCreator(QStringLiteral("Movelog"));
    // An Exception from painting, including the page-too-small one, is replaced by one that names
    // the file. Other exception types pass through unchanged.
    try {
        paintCountSheet(sheet, writer);
    } catch (const Exception &) {
        throw Exception(QStringLiteral("The count sheet cannot be written to %1")
                            .arg(QDir::toNativeSeparators(path)));
    }
}

} // namespace roll
