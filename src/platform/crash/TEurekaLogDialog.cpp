/*
 * Shows a modal crash dialog with the error text, and with the send, screenshot and reproduce-text
 * options as CrashOptions allow. It also holds a details pane and an optional auto-close
 * countdown. Continue, Terminate and the end of the countdown all go to finish. finish either
 * closes the dialog with 1 or 2, or first sends the report on a worker thread while a local event
 * loop keeps the window painting. A failed send leaves the dialog open with the reason and a Close
 * button; the next finish closes it because m_sent is set.
 */
#include "TEurekaLogDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <thread>

using namespace Qt::StringLiterals;

TEurekaLogDialog::TEurekaLogDialog(
    const ICrashUi::DialogRequest &request, bool hasScreenshot, QWidget *parent)
    : QDialog(parent)
    , m_request(request)
{
    const CrashOptions &o = request.info->Options;
    auto has = [&](DialogOption option) { return o.DialogOptions.contains(option); };
    setObjectName(u"TEurekaLogDialog"_s);
    setWindowTitle(QApplication::applicationDisplayName().isEmpty()
            ? u"Error"_s
            : QApplication::applicationDisplayName() + u" - Error"_s);
    if (has(DialogOption::edoShowInTopMostMode))
        setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(true);

    auto *icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    m_text = new QLabel(request.errorText);
    m_text->setObjectName(u"lblErrorText"_s);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setMinimumWidth(420);
    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(m_text, 1);

    m_send = new QCheckBox(u"Send error report"_s);
    m_send->setObjectName(u"chkSendErrorReport"_s);
    // Being checked and being shown depend on different options, so the box can be hidden yet
    // checked, and finish then still sends.
    m_send->setChecked(request.canSend && has(DialogOption::edoSendErrorReportChecked));
    m_send->setVisible(request.canSend && has(DialogOption::edoShowSendErrorReportOption));
    m_screenshot = new QCheckBox(u"Attach screenshot"_s);
    m_screenshot->setObjectName(u"chkAttachScreenshot"_s);
    m_screenshot->setChecked(hasScreenshot && has(DialogOption::edoAttachScreenshotChecked));
    m_screenshot->setVisible(
        request.canSend && hasScreenshot && has(DialogOption::edoShowAttachScreenshotOption));
    // The screenshot choice is enabled only while sending is checked, from the start and on every
    // toggle.
    m_screenshot->setEnabled(m_send->isChecked());
    connect(m_send, &QCheckBox::toggled, m_screenshot, &QWidget::setEnabled);

    auto *reproduceLabel = new QLabel(u"What were you doing when the error happened?"_s);
    m_reproduce = new QPlainTextEdit;
    m_reproduce->setObjectName(u"edReproduce"_s);
    m_reproduce->setTabChangesFocus(true);
    m_reproduce->setFixedHeight(60);
    const bool askReproduce
        = request.canSend && o.LogOptions.contains(LogOption::loAppendReproduceText);
    reproduceLabel->setVisible(askReproduce);
    m_reproduce->setVisible(askReproduce);
    // Typing an answer stops the countdown, so the window does not close while the user is
    // writing.
    connect(m_reproduce, &QPlainTextEdit::textChanged, this, &TEurekaLogDialog::stopCountdown);

    m_details = new QPlainTextEdit(request.details);
    m_details->setObjectName(u"edDetails"_s);
    m_details->setReadOnly(true);
    m_details->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_details->setMinimumHeight(260);
    m_details->hide();

    m_countdown = new QLabel;
    m_countdown->setObjectName(u"lblCountdown"_s);
    m_status = new QLabel;
    m_status->setObjectName(u"lblStatus"_s);
    m_status->setWordWrap(true);
    m_status->hide();

    m_detailsButton = new QPushButton(u"Details >>"_s);
    m_detailsButton->setObjectName(u"btnDetails"_s);
    m_detailsButton->setVisible(has(DialogOption::edoShowDetailsButton));
    connect(m_detailsButton, &QPushButton::clicked, this, &TEurekaLogDialog::toggleDetails);
    m_continue = new QPushButton(u"Continue"_s);
    m_continue->setObjectName(u"btnContinue"_s);
    m_continue->setDefault(true);
    connect(
        m_continue, &QPushButton::clicked, this, [this] { finish(ICrashUi::Result::Continue); });
    m_terminate = new QPushButton(u"Terminate"_s);
    m_terminate->setObjectName(u"btnTerminate"_s);
    m_terminate->setVisible(request.showTerminate);
    connect(
        m_terminate, &QPushButton::clicked, this, [this] { finish(ICrashUi::Result::Terminate); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_detailsButton);
    buttons->addStretch();
    buttons->addWidget(m_terminate);
    buttons->addWidget(m_continue);

    auto *layout = new QVBoxLayout(this);
    // The window grows with what it shows: details, the sending's outcome.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addLayout(top);
    layout->addWidget(m_send);
    layout->addWidget(m_screenshot);
    layout->addWidget(reproduceLabel);
    layout->addWidget(m_reproduce);
    layout->addWidget(m_status);
    layout->addWidget(m_countdown);
    layout->addLayout(buttons);
    layout->addWidget(m_details, 1);

    // With AutoCloseDialogSecs 30, the dialog counts down once a second. At 0 or below, no
    // countdown is shown and the timer never starts.
    m_secondsLeft = o.AutoCloseDialogSecs;
    m_countdown->setVisible(m_secondsLeft > 0);
    showCountdown();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &TEurekaLogDialog::tick);
    if (m_secondsLeft > 0)
        m_timer.start();
}

void TEurekaLogDialog::showCountdown()
{
    m_countdown->setText(u"This window closes in %1 seconds."_s.arg(m_secondsLeft));
}

// Starting from 1, one tick brings the count to 0, stops the timer and finishes as Continue.
void TEurekaLogDialog::tick()
{
    --m_secondsLeft;
    showCountdown();
    if (m_secondsLeft <= 0) {
        m_timer.stop();
        finish(ICrashUi::Result::Continue);
    }
}

void TEurekaLogDialog::stopCountdown()
{
    m_timer.stop();
    m_countdown->hide();
}

void TEurekaLogDialog::toggleDetails()
{
    stopCountdown();
    m_details->setVisible(!m_details->isVisible());
    m_detailsButton->setText(m_details->isVisible() ? u"Details <<"_s : u"Details >>"_s);
    adjustSize();
}

void TEurekaLogDialog::showStatus(const QString &text)
{
    m_status->setText(text);
    m_status->show();
    // A wrapped label asks for too little height on its own.
    m_status->setMinimumHeight(m_status->heightForWidth(m_text->width()));
    adjustSize();
}

ICrashUi::Choices TEurekaLogDialog::choices() const
{
    ICrashUi::Choices c;
    c.sendReport = m_send->isChecked();
    // The screenshot counts only while its checkbox is enabled.
    c.attachScreenshot = m_screenshot->isChecked() && m_screenshot->isEnabled();
    // Empty when the reproduce field is hidden.
    c.reproduceText = m_reproduce->isVisible() ? m_reproduce->toPlainText() : QString();
    return c;
}

void TEurekaLogDialog::finish(ICrashUi::Result result)
{
    m_result = result;
    stopCountdown();
    // The dialog closes at once when a send already happened (the Close after a failure), when
    // sending is not possible, or when it is unchecked. Terminate closes with 2, anything else
    // with 1.
    if (m_sent || !m_request.canSend || !m_send->isChecked()) {
        done(result == ICrashUi::Result::Terminate ? 2 : 1);
        return;
    }
    m_sent = true;
    const bool showSending
        = m_request.info->Options.SendOptions.contains(SendOption::sndShowSendDialog);
    // Disabled so that neither button can start a second finish while the send runs.
    for (QWidget *w : { static_cast<QWidget *>(m_send), static_cast<QWidget *>(m_screenshot),
             static_cast<QWidget *>(m_reproduce), static_cast<QWidget *>(m_continue),
             static_cast<QWidget *>(m_terminate) })
        w->setEnabled(false);
    if (showSending)
        showStatus(u"Sending the error report..."_s);
    // The sending runs beside the event loop, so the window keeps painting.
    QString failure;
    QEventLoop wait;
    const ICrashUi::Choices chosen = choices();
    // failure and wait are captured by reference; they outlive the thread because join comes
    // before they go out of scope. The quit is queued to the loop's thread and runs inside that
    // loop, even if the thread ends before exec starts.
    std::thread sender([&, chosen] {
        failure = m_request.send(chosen);
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.exec();
    sender.join();

    // An empty failure text means the report was sent.
    if (failure.isEmpty()) {
        done(result == ICrashUi::Result::Terminate ? 2 : 1);
        return;
    }
    // The user reads why; the report waits for the next start.
    m_status->setStyleSheet(u"color: #b00020"_s);
    showStatus(failure
        + u"\nThe report is kept and will be offered again when the program next starts."_s);
    // The button that was pressed becomes Close. Clicking it reaches finish again, which closes
    // the dialog because m_sent is set.
    QPushButton *close = result == ICrashUi::Result::Terminate ? m_terminate : m_continue;
    close->setText(u"Close"_s);
    close->setEnabled(true);
    close->setFocus();
}
