#pragma once

#include "platform/ui/IUserPrompts.h"

#include <QList>
#include <QString>

#include <stdexcept>

// Records every box shown, in order, and answers confirmations from a
// script. A confirmation with no answer left is a test fault and throws.
class RecordingPrompts final : public IUserPrompts {
public:
    struct Prompt {
        PromptKind kind;
        QString text;

        friend bool operator==(const Prompt &, const Prompt &) = default;
    };

    void answer(QList<bool> answers) { m_answers = std::move(answers); }

    void information(const QString &text) override
    {
        m_shown.append({ PromptKind::Information, text });
    }
    void warning(const QString &text) override { m_shown.append({ PromptKind::Warning, text }); }
    void error(const QString &text) override { m_shown.append({ PromptKind::Error, text }); }

    bool confirmation(const QString &text) override
    {
        m_shown.append({ PromptKind::Confirmation, text });
        if (m_answers.isEmpty())
            throw std::logic_error(
                "confirmation asked with no scripted answer: " + text.toStdString());
        return m_answers.takeFirst();
    }

    const QList<Prompt> &shown() const { return m_shown; }
    // Scripted answers nobody asked for.
    qsizetype unusedAnswers() const { return m_answers.size(); }

private:
    QList<Prompt> m_shown;
    QList<bool> m_answers;
};
