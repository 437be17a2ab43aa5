#pragma once

#include "platform/crash/ICrashUi.h"

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The error dialog: the error text, the "Send error report" and "Attach
// screenshot" options, what the user was doing, the report behind Details,
// Continue and, from the configured error on, Terminate. It closes itself
// after AutoCloseDialogSecs unless the user takes it in hand, and sends the
// report as ticked when it closes, saying so when the sending fails.
class TEurekaLogDialog : public QDialog {
    Q_OBJECT

public:
    TEurekaLogDialog(
        const ICrashUi::DialogRequest &request, bool hasScreenshot, QWidget *parent = nullptr);

    ICrashUi::Result result() const { return m_result; }
    int secondsLeft() const { return m_secondsLeft; }

    // One second of the countdown; at zero the dialog closes as Continue.
    void tick();

private:
    void finish(ICrashUi::Result result);
    void stopCountdown();
    void showCountdown();
    void toggleDetails();
    void showStatus(const QString &text);
    ICrashUi::Choices choices() const;

    const ICrashUi::DialogRequest &m_request;
    ICrashUi::Result m_result = ICrashUi::Result::Continue;
    QLabel *m_text;
    QCheckBox *m_send;
    QCheckBox *m_screenshot;
    QPlainTextEdit *m_reproduce;
    QPlainTextEdit *m_details;
    QPushButton *m_detailsButton;
    QPushButton *m_continue;
    QPushButton *m_terminate;
    QLabel *m_countdown;
    QLabel *m_status;
    QTimer m_timer;
    int m_secondsLeft = 0;
    bool m_sent = false;
};
