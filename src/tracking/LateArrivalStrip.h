#pragma once

#include <QFrame>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace alerts {
class LateArrivalMonitor;
}

// The station's strip of overdue inmates: who, from where to where, how
// many minutes late and who acknowledged it, above the booking panels. It
// never takes the focus from the entry box and never opens a box that stops
// scanning; it is hidden while nobody is overdue. Shows what the monitor
// says; an acknowledgement goes to `acknowledge` (record key, note), whose
// errors are the caller's to report.
class LateArrivalStrip : public QFrame {
    Q_OBJECT

public:
    LateArrivalStrip(alerts::LateArrivalMonitor &monitor, bool maskJuveniles,
        std::function<void(const QString &recordKey, const QString &note)> acknowledge,
        QWidget *parent = nullptr);

private:
    void Show();
    void AcknowledgeChosen();

    alerts::LateArrivalMonitor &m_monitor;
    bool m_maskJuveniles;
    std::function<void(const QString &, const QString &)> m_acknowledge;
    QLabel *lblTitle = nullptr;
    QListWidget *lstOverdue = nullptr;
    QLineEdit *edNote = nullptr;
    QPushButton *btnAcknowledge = nullptr;
};
