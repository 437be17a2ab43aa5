#pragma once

#include "platform/ui/IUserPrompts.h"

#include <QPointer>
#include <QWidget>

// The prompts as application-modal QMessageBoxes over an optional parent window.
class MessageBoxPrompts final : public IUserPrompts {
public:
    explicit MessageBoxPrompts(QWidget *parent = nullptr)
        : m_parent(parent)
    {
    }

    void setParentWindow(QWidget *parent) { m_parent = parent; }

    void information(const QString &text) override;
    void warning(const QString &text) override;
    void error(const QString &text) override;
    bool confirmation(const QString &text) override;

    // The caption each kind of box carries.
    static QString caption(PromptKind kind);

private:
    QPointer<QWidget> m_parent;
};
