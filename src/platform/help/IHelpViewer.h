#pragma once

#include <QString>
#include <QtGlobal>

class QWidget;

// The help browser the help handler opens files in, standing in for the
// HTML Help viewer: the same commands, a window handle back (0 when none).
using HelpWindowId = quintptr;

class IHelpViewer {
public:
    static constexpr quint32 HH_DISPLAY_TOPIC = 0;
    static constexpr quint32 HH_DISPLAY_TOC = 1;

    virtual ~IHelpViewer() = default;

    // Shows the file near AOwner (none: anywhere) with a command and its data.
    virtual HelpWindowId Open(
        QWidget *AOwner, const QString &AFileName, quint32 ACommand, quint32 AData)
        = 0;
    // Closes a window it opened, when it is still open.
    virtual void Close(HelpWindowId window) = 0;
};
