#pragma once

#include <QDialog>

class QLabel;

// A plain window that shows a text for a while: single border, no system
// menu, always on top, 450 wide, centred, its height fitted to the text in
// lines of the window font.
class TTimedMessageWindow : public QDialog {
    Q_OBJECT

public:
    TTimedMessageWindow(const QString &caption, const QString &text);

    QLabel *Label() const { return FLabel; }
    // The height of the text block: three lines, more when the text is
    // wider than the window.
    int TextBlockHeight() const { return FTextBlockHeight; }

private:
    QLabel *FLabel;
    int FTextBlockHeight = 0;
};

// Shows the window, paints it once and blocks the calling thread for
// `seconds` without handling events; then closes it.
void ShowTimedMessage(const QString &caption, const QString &text, int seconds);
