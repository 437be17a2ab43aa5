/*
 * Opens compiled help files in viewer windows held by numbered handles, starting from 1, and
 * reuses the window already showing a file when it is asked for again. A file that cannot be read
 * is reported through the prompts, and Open returns 0. The windows are owned here and deleted with
 * the viewer unless they are already gone.
 */
#include "ChmHelpViewer.h"

#include "ChmViewerWindow.h"

#include "platform/Exception.h"
#include "platform/ui/IUserPrompts.h"

#include <QFileInfo>

ChmHelpViewer::ChmHelpViewer(IUserPrompts &prompts)
    : m_prompts(prompts)
{
}

ChmHelpViewer::~ChmHelpViewer()
{
    // QPointer gives null for a window already deleted elsewhere, and deleting null does nothing.
    for (const QPointer<ChmViewerWindow> &window : std::as_const(m_windows))
        delete window.data();
}

HelpWindowId ChmHelpViewer::Open(
    QWidget *AOwner, const QString &AFileName, quint32 ACommand, quint32)
{
    const QString path = QFileInfo(AFileName).absoluteFilePath();
    HelpWindowId handle = 0;
    // Paths are compared as absolute paths, so a relative and an absolute name for one file share
    // a window.
    for (auto it = m_windows.cbegin(); it != m_windows.cend() && !handle; ++it) {
        if (it.value() && it.value()->file().path() == path)
            handle = it.key();
    }
    if (!handle) {
        std::unique_ptr<ChmFile> file;
        try {
            file = std::make_unique<ChmFile>(path);
        } catch (const Exception &e) {
            m_prompts.error(e.message());
            return 0;
        }
        handle = ++m_lastHandle;
        m_windows.insert(handle, new ChmViewerWindow(std::move(file)));
        // The new window is centred on the owner's top-level window.
        if (AOwner)
            m_windows[handle]->move(
                AOwner->window()->geometry().center() - m_windows[handle]->rect().center());
    }
    ChmViewerWindow *viewer = m_windows.value(handle);
    // Contexts are not mapped to topics: no window of ours sets one, so a
    // topic request shows the home page like the contents request.
    if (ACommand == HH_DISPLAY_TOC || ACommand == HH_DISPLAY_TOPIC)
        viewer->showContents();
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return handle;
}

void ChmHelpViewer::Close(HelpWindowId window)
{
    // The handle is forgotten whether or not the window is still alive; an unknown handle does
    // nothing.
    if (ChmViewerWindow *viewer = m_windows.take(window))
        viewer->close();
}

ChmViewerWindow *ChmHelpViewer::window(HelpWindowId handle) const
{
    return m_windows.value(handle);
}
