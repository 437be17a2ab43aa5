/*
 * Shows each prompt as a QMessageBox over the current parent window, with the text's CR LF breaks
 * turned into line feeds and the caption taken from caption(kind). Only the confirmation builds
 * its own box, so it can choose its buttons.
 */
#include "MessageBoxPrompts.h"

#include <QMessageBox>

namespace {

// Messages are written with CR LF line breaks, as they are stored; a label
// wants plain line feeds.
QString forLabel(const QString &text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return shown;
}

} // namespace

QString MessageBoxPrompts::caption(PromptKind kind)
{
    switch (kind) {
    case PromptKind::Information:
        return QStringLiteral("Information");
    case PromptKind::Warning:
        return QStringLiteral("Warning");
    case PromptKind::Error:
        return QStringLiteral("Error");
    case PromptKind::Confirmation:
        return QStringLiteral("Confirm");
    }
    // Reached only for a value outside the enumeration, which gets an empty caption.
    return {};
}

void MessageBoxPrompts::information(const QString &text)
{
    QMessageBox::information(m_parent, caption(PromptKind::Information), forLabel(text));
}

void MessageBoxPrompts::warning(const QString &text)
{
    QMessageBox::warning(m_parent, caption(PromptKind::Warning), forLabel(text));
}

void MessageBoxPrompts::error(const QString &text)
{
    QMessageBox::critical(m_parent, caption(PromptKind::Error), forLabel(text));
}

bool MessageBoxPrompts::confirmation(const QString &text)
{
    // Yes is the default button, so Enter agrees; No is the escape button, so Escape or closing
    // the box answers false.
    QMessageBox box(QMessageBox::Question, caption(PromptKind::Confirmation), forLabel(text),
        QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
