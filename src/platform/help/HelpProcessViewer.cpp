#include "HelpProcessViewer.h"

#include "platform/QuotedStr.h"
#include "platform/ui/IUserPrompts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace {

// Past this, a line from the child is not one of its answers.
constexpr qsizetype kLongestAnswer = 4096;

// Runs in the child between fork and exec: the viewer ends with the
// station, and every file the station has open (database sockets,
// record-lock files) closes at exec, whoever opened it and however.
void prepareChild()
{
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    const long open = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (open > 0 && open < 65536 ? open : 65536); ++fd)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
}

QString exitDescription(const QProcess &process)
{
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("The help viewer stopped unexpectedly.");
    return QStringLiteral("The help viewer ended with exit code %1.").arg(process.exitCode());
}

} // namespace

HelpProcessViewer::HelpProcessViewer(
    IUserPrompts &prompts, QString program, std::chrono::milliseconds openingLimit)
    : m_prompts(prompts)
    , m_program(std::move(program))
    , m_openingLimit(openingLimit)
{
}

HelpProcessViewer::~HelpProcessViewer()
{
    for (const HelpWindowId window : m_children.keys())
        Close(window);
}

QStringList HelpProcessViewer::allowedEnvironment()
{
    // What a window needs to appear on the user's display, in the user's
    // language: no connection string, password or other setting passes.
    return { QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
        QStringLiteral("XAUTHORITY"), QStringLiteral("XDG_RUNTIME_DIR"),
        QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("QT_QPA_PLATFORM"),
        QStringLiteral("HOME"), QStringLiteral("LANG"), QStringLiteral("LC_ALL"),
        QStringLiteral("LC_MESSAGES") };
}

HelpWindowId HelpProcessViewer::Open(QWidget *, const QString &AFileName, quint32, quint32)
{
    // Contexts are not mapped to topics: no window of ours sets one, so a
    // topic request shows the contents like the contents request.
    const QString file = QFileInfo(AFileName).absoluteFilePath();
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->file == file && !it->closing) {
            it->process->write("contents\n");
            return it.key();
        }
    }

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment environment;
    for (const QString &name : allowedEnvironment()) {
        if (system.contains(name))
            environment.insert(name, system.value(name));
    }
    auto *process = new QProcess(this);
    process->setProgram(m_program);
    process->setArguments({ file });
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(QDir::rootPath());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setChildProcessModifier(&prepareChild);

    const HelpWindowId window = ++m_lastWindow;
    Child child;
    child.process = process;
    child.file = file;
    m_children.insert(window, child);
    connect(
        process, &QProcess::readyReadStandardOutput, this, [this, window] { readOutput(window); });
    connect(process, &QProcess::finished, this, [this, window] { childEnded(window); });
    process->start();
    if (!process->waitForStarted()) {
        const QString why = QStringLiteral("%1 could not be started: %2")
                                .arg(QuotedStr(m_program), process->errorString());
        fail(window, why);
        return 0;
    }
    QTimer::singleShot(m_openingLimit, process, [this, window] {
        if (m_children.contains(window) && !m_children[window].shown)
            fail(window,
                QStringLiteral("The help viewer did not show it within %1 seconds.")
                    .arg(double(m_openingLimit.count()) / 1000.0));
    });
    return window;
}

void HelpProcessViewer::Close(HelpWindowId window)
{
    if (!m_children.contains(window))
        return;
    const Child child = m_children.take(window);
    end(child.process);
}

HelpProcessViewer::WindowState HelpProcessViewer::state(HelpWindowId window) const
{
    const auto it = m_children.constFind(window);
    if (it == m_children.cend())
        return WindowState::Gone;
    return it->shown ? WindowState::Shown : WindowState::Opening;
}

void HelpProcessViewer::readOutput(HelpWindowId window)
{
    auto it = m_children.find(window);
    if (it == m_children.end())
        return;
    it->pendingOutput += it->process->readAllStandardOutput();
    // Answers are lines: "shown", or "refused <why>" before it ends.
    for (qsizetype eol; (eol = it->pendingOutput.indexOf('\n')) >= 0;) {
        const QByteArray line = it->pendingOutput.left(eol);
        it->pendingOutput.remove(0, eol + 1);
        if (line == "shown")
            it->shown = true;
        else if (line.startsWith("refused "))
            it->refusal = QString::fromUtf8(line.mid(8));
    }
    if (it->pendingOutput.size() > kLongestAnswer)
        it->pendingOutput.clear();
}

void HelpProcessViewer::childEnded(HelpWindowId window)
{
    if (!m_children.contains(window))
        return;
    readOutput(window);
    const Child child = m_children.value(window);
    const bool normalEnd = child.shown && child.process->exitStatus() == QProcess::NormalExit
        && child.process->exitCode() == 0;
    if (normalEnd) {
        m_children.remove(window);
        child.process->deleteLater();
        return;
    }
    fail(window, child.refusal.isEmpty() ? exitDescription(*child.process) : child.refusal);
}

void HelpProcessViewer::fail(HelpWindowId window, const QString &why)
{
    // The child goes before the message: the message box runs an event
    // loop of its own, in which the station goes on.
    const Child child = m_children.take(window);
    end(child.process);
    m_prompts.error(
        QStringLiteral("The help file %1 could not be shown.").arg(QuotedStr(child.file))
        + (why.isEmpty() ? QString() : u'\n' + why));
}

void HelpProcessViewer::end(QProcess *process)
{
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(2000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process->deleteLater();
}
