#pragma once

#include "IHelpViewer.h"

#include <QHash>
#include <QPointer>

class ChmViewerWindow;
class IUserPrompts;

// Our help browser for compiled HTML help files: one window per file, with
// the table of contents, the index and the pages, links followed inside the
// file. A file that cannot be read is reported and gives no window.
class ChmHelpViewer : public IHelpViewer {
public:
    explicit ChmHelpViewer(IUserPrompts &prompts);
    ~ChmHelpViewer() override;

    HelpWindowId Open(
        QWidget *AOwner, const QString &AFileName, quint32 ACommand, quint32 AData) override;
    void Close(HelpWindowId window) override;

    // The window behind a handle while it is open.
    ChmViewerWindow *window(HelpWindowId handle) const;

private:
    IUserPrompts &m_prompts;
    HelpWindowId m_lastHandle = 0;
    QHash<HelpWindowId, QPointer<ChmViewerWindow>> m_windows;
};
