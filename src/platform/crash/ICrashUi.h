#pragma once

#include "platform/crash/CrashReport.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What the reporter asks of the GUI: its error dialog and what only the
// GUI can see. The core stays on QtCore; tests answer with a fake.
class ICrashUi {
public:
    struct Choices {
        bool sendReport = true;
        bool attachScreenshot = true;
        QString reproduceText; // what the user was doing, when asked
    };
    struct DialogRequest {
        const CrashExceptionInfo *info = nullptr;
        QString errorText;
        QString details; // the report text
        bool showTerminate = false;
        bool canSend = true; // a delivery is configured
        // Packs and sends with the user's choices; answers the reason of a
        // failure, empty when the report went out or was not to be sent.
        std::function<QString(const Choices &)> send;
    };
    enum class Result { Continue, Terminate };

    virtual ~ICrashUi() = default;

    virtual Result showDialog(const DialogRequest &request) = 0;
    virtual ActiveControls activeControls() = 0;
    // PNG of the active window or of the whole screen; empty when none.
    virtual QByteArray screenshotPng(bool activeWindowOnly) = 0;
};
