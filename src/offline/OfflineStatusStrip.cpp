/*
 * Shows OfflineScans' one-line status in a frame whose object name the style sheets target. The
 * frame is red while offline and amber otherwise, and it is hidden when the status text is empty.
 * The review button shows only when scans wait for review. Everything is read again on each
 * changed() signal.
 */
#include "OfflineStatusStrip.h"

#include "offline/OfflineScans.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Red while nothing reaches the database, amber for what is left after.
const char OfflineStyle[] = "QFrame#pnlOffline { background: #b3261e; }"
                            "QFrame#pnlOffline QLabel { color: white; font-weight: bold; }";
const char LeftOverStyle[] = "QFrame#pnlOffline { background: #f9c74f; }"
                             "QFrame#pnlOffline QLabel { color: black; font-weight: bold; }";

} // namespace

OfflineStatusStrip::OfflineStatusStrip(OfflineScans &offline, QWidget *parent)
    : QFrame(parent)
    , m_offline(offline)
{
    setObjectName(QStringLiteral("pnlOffline"));
    setAutoFillBackground(true);
    lblOffline = new QLabel(this);
    lblOffline->setObjectName(QStringLiteral("lblOffline"));
    // The & makes Alt+R a shortcut for the button.
    btnOfflineReview = new QPushButton(QStringLiteral("Scans for &Review\u2026"), this);
    btnOfflineReview->setObjectName(QStringLiteral("btnOfflineReview"));
    btnOfflineReview->setFocusPolicy(Qt::NoFocus); // the next scan stays in the entry box
    connect(btnOfflineReview, &QPushButton::clicked, this, &OfflineStatusStrip::reviewRequested);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(lblOffline, 1);
    layout->addWidget(btnOfflineReview);
    connect(&m_offline, &OfflineScans::changed, this, &OfflineStatusStrip::Refresh);
    Refresh();
}

void OfflineStatusStrip::Refresh()
{
    const QString text = m_offline.statusText();
    lblOffline->setText(text);
    // The style is set even while the strip is hidden, so the colour is already right when text
    // appears.
    setStyleSheet(QString::fromLatin1(m_offline.offline() ? OfflineStyle : LeftOverStyle));
    btnOfflineReview->setHidden(m_offline.forReview() == 0);
    setHidden(text.isEmpty());
}
