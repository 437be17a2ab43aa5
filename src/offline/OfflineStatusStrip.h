#pragma once

#include <QFrame>

class OfflineScans;
class QLabel;
class QPushButton;

// The station's offline line: "Offline since 14:02 — 3 scans waiting" on a
// red strip while the database cannot be reached, and what is left on an
// amber one once it answers, with the way to the scans waiting for review.
// Hidden when there is nothing to say. It only shows OfflineScans; it
// never changes the journal.
class OfflineStatusStrip : public QFrame {
    Q_OBJECT
public:
    explicit OfflineStatusStrip(OfflineScans &offline, QWidget *parent = nullptr);

    // Reads OfflineScans again (it does so on each change it is told of).
    void Refresh();

Q_SIGNALS:
    // The officer asked for the scans waiting for review.
    void reviewRequested();

private:
    OfflineScans &m_offline;
    QLabel *lblOffline = nullptr;
    QPushButton *btnOfflineReview = nullptr;
};
