/*
 * Builds a modal picker that lists facilities in a read-only grid with a code column and a
 * description column, and a search box above it. Typing in the box calls Search, which moves the
 * single-row selection to the first code that starts with the typed text. OK or a double-click
 * accepts the dialog, and Cancel rejects it. Choose runs the dialog and maps the selected row
 * index back into the list it was given, which works because the grid rows keep that list's order.
 */
#include "dlgSelectFacility.h"

#include "platform/ui/UpperCaseValidator.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

TdlgSelectFacility::TdlgSelectFacility(const QList<Facility> &facilities, QWidget *parent)
    : TVelmoraThemeForm(parent)
{
    setObjectName(QStringLiteral("dlgSelectFacility"));
    setWindowTitle(QStringLiteral("Select A Facility"));

    edSearch = new QLineEdit(this);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    // The validator makes typed letters upper case. Search still compares without regard to case,
    // so codes stored in lower case are found too.
    edSearch->setValidator(new UpperCaseValidator(edSearch));

    // There is one row per facility, in the list's order. Choose depends on this to index the list
    // by row number.
    grdFacilities = new QTableWidget(int(facilities.size()), 2, this);
    grdFacilities->setObjectName(QStringLiteral("grdFacilities"));
    grdFacilities->setHorizontalHeaderLabels(
        { QStringLiteral("Facility"), QStringLiteral("Description") });
    grdFacilities->verticalHeader()->hide();
    // "Description" is 30 characters wide: the last column is not stretched.
    grdFacilities->horizontalHeader()->setStretchLastSection(false);
    grdFacilities->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdFacilities->setSelectionMode(QAbstractItemView::SingleSelection);
    grdFacilities->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int row = 0; row < facilities.size(); ++row) {
        grdFacilities->setItem(row, 0, new QTableWidgetItem(facilities[row].id));
        grdFacilities->setItem(row, 1, new QTableWidgetItem(facilities[row].description));
    }
    const int charWidth = fontMetrics().averageCharWidth();
    // Widths are counted in average characters of the dialog's font, plus 12 pixels. With 7-pixel
    // characters the columns are 82 and 222 pixels.
    grdFacilities->setColumnWidth(0, charWidth * 10 + 12);
    grdFacilities->setColumnWidth(1, charWidth * 30 + 12);
    // Selecting the first row in advance means OK with no typing returns the first facility. An
    // empty list leaves nothing selected.
    if (!facilities.isEmpty())
        grdFacilities->selectRow(0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edSearch, &QLineEdit::textChanged, this, &TdlgSelectFacility::Search);
    connect(grdFacilities, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Search:"), this));
    layout->addWidget(edSearch);
    layout->addWidget(grdFacilities);
    layout->addWidget(buttons);
    // Wide enough for both columns and the scroll bar.
    const QMargins margins = layout->contentsMargins();
    // The height is fixed at 320 pixels. The width adds the two columns, the scroll bar, the
    // grid's frame on both sides and the layout's left and right margins.
    resize(grdFacilities->columnWidth(0) + grdFacilities->columnWidth(1)
            + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2 * grdFacilities->frameWidth()
            + margins.left() + margins.right(),
        320);
    edSearch->setFocus();
    AfterConstruction();
}

std::optional<int> TdlgSelectFacility::SelectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = grdFacilities->selectedRanges();
    if (ranges.isEmpty())
        return std::nullopt;
    // Single selection allows at most one range, so its top row is the selected row.
    return ranges.first().topRow();
}

void TdlgSelectFacility::Search(const QString &text)
{
    // The search stops at the first match in list order. Text that matches no code leaves the
    // selection where it was.
    for (int row = 0; row < grdFacilities->rowCount(); ++row) {
        if (grdFacilities->item(row, 0)->text().startsWith(text, Qt::CaseInsensitive)) {
            grdFacilities->selectRow(row);
            grdFacilities->scrollToItem(grdFacilities->item(row, 0));
            return;
        }
    }
}

std::optional<Facility> TdlgSelectFacility::Choose(
    const QList<Facility> &facilities, QWidget *parent)
{
    TdlgSelectFacility dialog(facilities, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const std::optional<int> row = dialog.SelectedRow();
    // OK with no row selected returns a default Facility rather than none. ChooseFacilityAtShow
    // tells the two apart by checking for a blank code or description.
    return row ? facilities.at(*row) : Facility {};
}
