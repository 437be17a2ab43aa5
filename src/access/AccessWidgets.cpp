/*
 * Builds the login windows' widgets at fixed positions and sizes, each given its object name and
 * handed to its parent, which owns it. NewPasswordEdit reuses NewUpperCaseEdit, so passwords are
 * upper-cased too. AlignLabelColumn widens a column of labels made by NewLabel and moves each
 * label's buddy box to follow it.
 */
#include "access/AccessWidgets.h"

#include <QLabel>
#include <QLineEdit>

namespace AccessWidgets {

QFrame *NewPanel(QWidget *parent, const char *name, int width, int height, QFrame::Shadow bevel)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFixedSize(width, height);
    // Only a raised or sunken bevel draws a one-pixel panel frame; Plain keeps the frame's
    // default.
    if (bevel != QFrame::Plain) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(bevel);
        panel->setLineWidth(1);
    }
    return panel;
}

QLineEdit *NewUpperCaseEdit(QWidget *parent, const char *name, int left, int top, int width)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, 21);
    // textEdited fires only for the user's edits, not for setText, so the handler's own setText
    // does not call it again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        // setText moves the cursor to the end, so the position is put back to keep typing in the
        // middle working.
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        edit->setCursorPosition(cursor);
    });
    return edit;
}

QLineEdit *NewPasswordEdit(QWidget *parent, const char *name, int left, int top, int width)
{
    QLineEdit *edit = NewUpperCaseEdit(parent, name, left, top, width);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel *NewLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
    int width, QWidget *buddy, bool rightAligned)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(left, top, width, 16);
    label->setBuddy(buddy);
    if (rightAligned)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

void AlignLabelColumn(const QList<QLabel *> &labels, int labelLeft, int labelRight)
{
    // First pass finds the column's right edge: left 10, right 80 and a label needing 90 give a
    // right edge of 100.
    for (const QLabel *label : labels)
        labelRight = std::max(labelRight, labelLeft + label->sizeHint().width());
    for (QLabel *label : labels) {
        label->setGeometry(labelLeft, label->y(), labelRight - labelLeft, label->height());
        if (QWidget *box = label->buddy()) {
            const int right = box->geometry().right();
            // QRect's right() is x + width - 1, so a box at labelRight + 4 with width right -
            // labelRight - 3 ends on the same right pixel as before.
            box->setGeometry(labelRight + 4, box->y(), right - labelRight - 3, box->height());
        }
    }
}

bool IsEnterKey(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace AccessWidgets
