#pragma once

#include <QString>

// The four modal message boxes the program shows. Core code talks to this
// interface only, so it never needs a widget and tests can answer for the user.
enum class PromptKind { Information, Warning, Error, Confirmation };

class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;

    virtual void information(const QString &text) = 0;
    virtual void warning(const QString &text) = 0;
    virtual void error(const QString &text) = 0;

    // Yes and No; only Yes answers true. Closing the box is a No.
    virtual bool confirmation(const QString &text) = 0;
};
