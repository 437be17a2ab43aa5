// movelog-help FILE [TOPIC]: shows one compiled help file, on its home page
// or on the page TOPIC ("/page.html"). The station starts it for each help
// file, so that a file built to crash or hang the reader ends only this
// process. It answers on its output: "shown" once its window is up, or
// "refused <why>" (exit code 2) for a file it will not show. A "contents"
// line on its input shows the contents page again and raises the window.
#include "platform/Exception.h"
#include "platform/help/ChmViewerWindow.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>

namespace {

void answer(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Follows the station's requests on standard input.
class StationRequests : public QObject {
public:
    explicit StationRequests(ChmViewerWindow *window)
        : m_window(window)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &StationRequests::read);
    }

private:
    void read()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier.setEnabled(false); // the station keeps no line to us
            return;
        }
        m_pending.append(buffer, n);
        for (qsizetype eol; (eol = m_pending.indexOf('\n')) >= 0; m_pending.remove(0, eol + 1)) {
            if (m_pending.left(eol) == "contents" && m_window) {
                m_window->showContents();
                m_window->show();
                m_window->raise();
                m_window->activateWindow();
            }
        }
        if (m_pending.size() > 256)
            m_pending.clear();
    }

    QPointer<ChmViewerWindow> m_window;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("movelog-help"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fputs("usage: movelog-help FILE [TOPIC]\n", stderr);
        return 64;
    }
    std::unique_ptr<ChmFile> file;
    try {
        file = std::make_unique<ChmFile>(arguments[1]);
    } catch (const Exception &e) {
        std::fprintf(stderr, "movelog-help: %s\n", e.what());
        answer("refused " + e.message().toUtf8().replace('\n', ' '));
        return 2;
    }
    auto *window = new ChmViewerWindow(std::move(file));
    if (arguments.size() == 3)
        window->showTopic(arguments[2]);
    else
        window->showContents();
    window->show();
    const StationRequests requests(window);
    answer("shown");
    return app.exec();
}
