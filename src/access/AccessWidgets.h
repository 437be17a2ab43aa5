#pragma once

#include <QFrame>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// Small pieces the two login windows share.
namespace AccessWidgets {

// A panel of fixed height laid out by positions, as the dialogs are designed.
QFrame *NewPanel(
    QWidget *parent, const char *name, int width, int height, QFrame::Shadow bevel = QFrame::Plain);

// An edit box at a position that turns what is typed to upper case.
QLineEdit *NewUpperCaseEdit(QWidget *parent, const char *name, int left, int top, int width);
// The same, masked: the characters show as bullets.
QLineEdit *NewPasswordEdit(QWidget *parent, const char *name, int left, int top, int width);

// A label at a position whose mnemonic focuses `buddy`; right-aligned ones
// end at `left` + `width`.
QLabel *NewLabel(QWidget *parent, const char *name, const QString &text, int left, int top,
    int width, QWidget *buddy, bool rightAligned = false);

// Lines the labels up in a column ending at `labelRight` or further right
// when their texts need it, and starts their edit boxes 4 beyond the column,
// keeping the boxes' right edges where they are.
void AlignLabelColumn(const QList<QLabel *> &labels, int labelLeft, int labelRight);

// True for Return and Enter.
bool IsEnterKey(int key);

} // namespace AccessWidgets
