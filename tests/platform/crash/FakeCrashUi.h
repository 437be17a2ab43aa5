#pragma once

#include "platform/crash/ICrashUi.h"

#include <QList>

// Answers the error dialog as a user who leaves the ticks as they are,
// and records what it was shown and how sending went.
class FakeCrashUi : public ICrashUi {
public:
    struct Shown {
        QString errorText;
        QString details;
        bool showTerminate = false;
        bool canSend = false;
        QString sendFailure;
        CrashKind kind = CrashKind::Exception;
    };

    Result answer = Result::Continue;
    Choices choices;
    ActiveControls controls;
    QByteArray screenshot = QByteArray("\x89PNG fake", 9);
    QList<Shown> shown;

    Result showDialog(const DialogRequest &request) override
    {
        Shown s { request.errorText, request.details, request.showTerminate, request.canSend, {},
            request.info->Kind };
        s.sendFailure = request.send(choices);
        shown.append(s);
        return answer;
    }
    ActiveControls activeControls() override { return controls; }
    QByteArray screenshotPng(bool) override { return screenshot; }
};
