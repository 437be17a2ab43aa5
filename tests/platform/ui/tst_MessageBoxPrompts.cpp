/*
 * Checks each PromptKind of MessageBoxPrompts against the modal box it opens: title, icon,
 * buttons, text and, for a confirmation, the returned answer. Each prompt call blocks inside the
 * box's own event loop, so answerWith queues a zero-delay timer before the call. The timer fires
 * inside that loop, copies what the active modal QMessageBox shows into a Seen, and presses a key
 * to close it, which lets the call return.
 */
#include "platform/ui/MessageBoxPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// Registers PromptKind as a metatype so it can serve as a QTest data column.
Q_DECLARE_METATYPE(PromptKind)

namespace {

// What the box looked like, and how the user answered it.
struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Once the modal box is up, note it and answer with the key.
void answerWith(int key, Seen &seen)
{
    // Queued before the prompt opens, the timer can only fire once the modal loop is running, so
    // the box already exists; seen is captured by reference and outlives the call because boxes()
    // waits for the prompt to return.
    QTimer::singleShot(0, [key, &seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // QVERIFY here returns from the lambda only, so a missing box leaves seen unset and the
        // comparisons in boxes() fail instead.
        QVERIFY(box);
        seen = { box->windowTitle(), box->text(), box->icon(), box->standardButtons() };
        // The key travels as an int because the data column stores it that way.
        QTest::keyClick(box, Qt::Key(key));
    });
}

} // namespace

class tst_MessageBoxPrompts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boxes_data();
    void boxes();
};

void tst_MessageBoxPrompts::boxes_data()
{
    QTest::addColumn<PromptKind>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("title");
    // Icon and buttons are kept as ints so they compare with the int casts of what the box
    // reported.
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("answer");

    const int ok = QMessageBox::Ok;
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("information") << PromptKind::Information << int(Qt::Key_Return)
                                 << u"Information"_s << int(QMessageBox::Information) << ok << true;
    QTest::newRow("warning") << PromptKind::Warning << int(Qt::Key_Return) << u"Warning"_s
                             << int(QMessageBox::Warning) << ok << true;
    QTest::newRow("error") << PromptKind::Error << int(Qt::Key_Return) << u"Error"_s
                           << int(QMessageBox::Critical) << ok << true;
    // Return picks the default button, so Yes is answered and confirmation returns true.
    QTest::newRow("confirmation, yes is the default")
        << PromptKind::Confirmation << int(Qt::Key_Return) << u"Confirm"_s
        << int(QMessageBox::Question) << yesNo << true;
    // Escape closes the Yes/No box without Yes, and confirmation returns false.
    QTest::newRow("confirmation, closed")
        << PromptKind::Confirmation << int(Qt::Key_Escape) << u"Confirm"_s
        << int(QMessageBox::Question) << yesNo << false;
}

void tst_MessageBoxPrompts::boxes()
{
    QFETCH(PromptKind, kind);
    QFETCH(int, key);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(bool, answer);

    MessageBoxPrompts prompts;
    Seen seen;
    answerWith(key, seen);
    const QString text = u"First line.\r\nSecond line."_s;
    // Starts true so the three kinds that return nothing match their rows, where answer is true.
    bool answered = true;
    switch (kind) {
    case PromptKind::Information:
        prompts.information(text);
        break;
    case PromptKind::Warning:
        prompts.warning(text);
        break;
    case PromptKind::Error:
        prompts.error(text);
        break;
    case PromptKind::Confirmation:
        answered = prompts.confirmation(text);
        break;
    }

    QCOMPARE(seen.title, title);
    // The text was given with CRLF line breaks; the box shows plain LF.
    QCOMPARE(seen.text, u"First line.\nSecond line."_s);
    QCOMPARE(int(seen.icon), icon);
    QCOMPARE(int(seen.buttons), buttons);
    QCOMPARE(answered, answer);
}

QTEST_MAIN(tst_MessageBoxPrompts)
#include "tst_MessageBoxPrompts.moc"
