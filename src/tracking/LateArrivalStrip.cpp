/*
 * Builds the overdue-arrivals strip and keeps it in step with the monitor. Each overdueChanged
 * signal rebuilds the list from the monitor's current list and keeps the chosen line by its record
 * key. The Acknowledge button passes that key and the typed note to the callback. The frame, the
 * list and the button never take focus. When masking is on, a juvenile inmate's name and booking
 * number are replaced by the mask.
 */
#include "LateArrivalStrip.h"

#include "alerts/LateArrivalMonitor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString Masked = QStringLiteral("[JUVENILE]");

// Gives lines such as "<name> (<bookNo>)  from A to B: 12 min late  - acknowledged by <officer> at
// 14:05: <note>"; the note part appears only when a note was given.
QString lineOf(const alerts::OverdueInmate &overdue, bool maskJuveniles)
{
    const roll::Inmate &inmate = overdue.trip.inmate;
    // Both name and booking number are masked, while the route and lateness stay visible.
    const bool masked = maskJuveniles && inmate.juvenile;
    QString line = (masked ? Masked : inmate.name()) + QStringLiteral(" (")
        + (masked ? Masked : inmate.bookNo) + QStringLiteral(")  from ") + overdue.trip.from
        + QStringLiteral(" to ") + overdue.trip.to + QStringLiteral(": ")
        + QString::number(overdue.minutesLate) + QStringLiteral(" min late");
    if (overdue.acknowledged) {
        const alerts::Acknowledgement &seen = *overdue.acknowledged;
        line += QStringLiteral("  - acknowledged by ") + seen.officerName + QStringLiteral(" at ")
            + seen.at.toString(QStringLiteral("HH:mm"))
            + (seen.note.isEmpty() ? QString() : QStringLiteral(": ") + seen.note);
    }
    return line;
}

} // namespace

LateArrivalStrip::LateArrivalStrip(alerts::LateArrivalMonitor &monitor, bool maskJuveniles,
    std::function<void(const QString &, const QString &)> acknowledge, QWidget *parent)
    : QFrame(parent)
    , m_monitor(monitor)
    , m_maskJuveniles(maskJuveniles)
    , m_acknowledge(std::move(acknowledge))
{
    setObjectName(QStringLiteral("LateArrivalStrip"));
    setFrameShape(QFrame::StyledPanel);
    setStyleSheet(QStringLiteral("#LateArrivalStrip { background: #fff3c4; }"));
    // With no focus here, on the list or on the button, clicks leave the scan entry box focused;
    // only the note field can take focus.
    setFocusPolicy(Qt::NoFocus);

    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblLateArrivals"));
    lstOverdue = new QListWidget(this);
    lstOverdue->setObjectName(QStringLiteral("lstLateArrivals"));
    lstOverdue->setFocusPolicy(Qt::NoFocus);
    // About four text lines plus a margin, so a long list scrolls instead of pushing the booking
    // panels down.
    lstOverdue->setMaximumHeight(4 * fontMetrics().height() + 8);
    edNote = new QLineEdit(this);
    edNote->setObjectName(QStringLiteral("edLateArrivalNote"));
    edNote->setPlaceholderText(QStringLiteral("Note (optional)"));
    edNote->setMaxLength(255);
    btnAcknowledge = new QPushButton(QStringLiteral("Ackno&wledge"), this);
    btnAcknowledge->setObjectName(QStringLiteral("btnAcknowledgeLate"));
    btnAcknowledge->setAutoDefault(false);
    btnAcknowledge->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(lblTitle);
    auto *row = new QHBoxLayout;
    row->addWidget(lstOverdue, 1);
    auto *acknowledging = new QVBoxLayout;
    acknowledging->addWidget(edNote);
    acknowledging->addWidget(btnAcknowledge);
    acknowledging->addStretch();
    row->addLayout(acknowledging);
    layout->addLayout(row);

    connect(&m_monitor, &alerts::LateArrivalMonitor::overdueChanged, this, &LateArrivalStrip::Show);
    connect(btnAcknowledge, &QPushButton::clicked, this, &LateArrivalStrip::AcknowledgeChosen);
    // The button is live only while a line is chosen; currentRowChanged gives -1 when the list
    // empties.
    connect(lstOverdue, &QListWidget::currentRowChanged, this,
        [this](int row) { btnAcknowledge->setEnabled(row >= 0); });
    // Run once here, so the strip starts hidden or filled according to the monitor's state.
    Show();
}

void LateArrivalStrip::Show()
{
    const QList<alerts::OverdueInmate> &overdue = m_monitor.overdue();
    // The chosen line is remembered by record key before clear() drops it. A line with the same
    // key is chosen again, and otherwise the first line is.
    const QString chosen = lstOverdue->currentItem()
        ? lstOverdue->currentItem()->data(Qt::UserRole).toString()
        : QString();
    lstOverdue->clear();
    for (const alerts::OverdueInmate &inmate : overdue) {
        auto *item = new QListWidgetItem(lineOf(inmate, m_maskJuveniles), lstOverdue);
        item->setData(Qt::UserRole, inmate.trip.recordKey);
        if (inmate.trip.recordKey == chosen)
            lstOverdue->setCurrentItem(item);
    }
    if (!lstOverdue->currentItem() && lstOverdue->count() > 0)
        lstOverdue->setCurrentRow(0);
    lblTitle->setText(
        QStringLiteral("Overdue arrivals at %1: %2").arg(m_monitor.location()).arg(overdue.size()));
    btnAcknowledge->setEnabled(lstOverdue->currentItem() != nullptr);
    // The strip hides itself when nobody is overdue and reappears on the next change that brings
    // someone.
    setVisible(!overdue.isEmpty());
}

void LateArrivalStrip::AcknowledgeChosen()
{
    if (!lstOverdue->currentItem())
        return;
    // The note is cleared only after the callback returns; if the callback throws, the typed note
    // stays for another try.
    m_acknowledge(lstOverdue->currentItem()->data(Qt::UserRole).toString(), edNote->text());
    edNote->clear();
}
