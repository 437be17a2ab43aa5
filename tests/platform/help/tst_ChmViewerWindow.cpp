/*
 * Drives ChmViewerWindow on its own, without a viewer owning it, on the built help file and on
 * files from the fuzz regressions tree. The tests follow links inside the file, and they check
 * that links with other schemes are refused with a note and never handed to the desktop. They also
 * load a flat contents list of 100000 topics and close the window from the keyboard. windowOn
 * builds each window from a ChmFile and shows its contents. DesktopOpener replaces the system URL
 * handlers for one test, so any hand-off would be caught.
 */
#include "platform/help/ChmViewerWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

const QString kHelpFile = QStringLiteral(HELP_FILE);
// Directory of crafted help files; each test names the one it needs.
const QString kRegressions = QStringLiteral(MOVELOG_SOURCE_DIR "/tests/fuzz/regressions/chm");

// Stands in for the desktop's opener of every address scheme: records
// whatever the window would have handed to it.
class DesktopOpener : public QObject {
    Q_OBJECT

public:
    // Every scheme the outside-link rows use, so any of them reaching QDesktopServices lands in
    // this object.
    inline static const QStringList kSchemes { u"file"_s, u"smb"_s, u"mailto"_s, u"http"_s,
        u"https"_s };
    QList<QUrl> opened;

    // QDesktopServices invokes the slot named 'open' on this object for each scheme, so the slot
    // must keep that name.
    DesktopOpener()
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // Handlers are removed on destruction so nothing calls a destroyed object after the test.
    ~DesktopOpener() override
    {
        for (const QString &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

std::unique_ptr<ChmViewerWindow> windowOn(const QString &path)
{
    auto window = std::make_unique<ChmViewerWindow>(std::make_unique<ChmFile>(path));
    // The unique_ptr owns the window, so delete-on-close is turned off; otherwise a close from the
    // keyboard would delete the window under the pointer.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Asking for the contents before show makes the window open on the contents tab and the home
    // page.
    window->showContents();
    window->show();
    return window;
}

} // namespace

class tst_ChmViewerWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensOnTheContentsPageAndFollowsLinks();
    void linksOutsideTheFileAreShownNotOpened_data();
    void linksOutsideTheFileAreShownNotOpened();
    void manyTopicsSideBySide();
    void closesFromTheKeyboard_data();
    void closesFromTheKeyboard();
};

void tst_ChmViewerWindow::opensOnTheContentsPageAndFollowsLinks()
{
    const auto window = windowOn(kHelpFile);
    QCOMPARE(window->windowTitle(), u"Movelog Help"_s);
    QCOMPARE(window->navigation()->tabText(window->navigation()->currentIndex()), u"Contents"_s);
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/index.html"_s));
    QCOMPARE(window->browser()->documentTitle(), u"Movelog help"_s);
    QVERIFY(window->browser()->toPlainText().contains(u"How to scan a booking number"_s));
    QDir().mkpath(QStringLiteral(SCREENSHOTS));
    window->grab().save(QStringLiteral(SCREENSHOTS "/help-contents.png"));

    // A link inside the file, then back.
    Q_EMIT window->browser()->anchorClicked(QUrl(u"sounds.html"_s));
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/sounds.html"_s));
    QCOMPARE(window->findChild<QTreeWidget *>(u"helpContents"_s)->currentItem()->text(0),
        u"What each sound means"_s);
    QVERIFY(window->browser()->toPlainText().contains(u"UnexpectedStatus"_s));
    window->browser()->backward();
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/index.html"_s));

    // The index finds a keyword and shows its page.
    auto *filter = window->findChild<QLineEdit *>(u"helpIndexFilter"_s);
    auto *index = window->findChild<QListWidget *>(u"helpIndex"_s);
    filter->setText(u"juven"_s);
    QCOMPARE(index->count(), 1);
    Q_EMIT index->itemActivated(index->item(0));
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/juvenile.html"_s));
    // The status note stays empty while only links inside the file were followed.
    QVERIFY(window->linkStatus()->text().isEmpty());
}

void tst_ChmViewerWindow::linksOutsideTheFileAreShownNotOpened_data()
{
    QTest::addColumn<QUrl>("link");
    // Each row uses a scheme other than chm, and the same refusal must hold for all four.
    QTest::newRow("file") << QUrl(u"file:///etc/passwd"_s);
    QTest::newRow("share") << QUrl(u"smb://server/share/run.exe"_s);
    QTest::newRow("mail") << QUrl(u"mailto:someone@example.org"_s);
    QTest::newRow("web") << QUrl(u"https://example.org/"_s);
}

void tst_ChmViewerWindow::linksOutsideTheFileAreShownNotOpened()
{
    QFETCH(QUrl, link);
    DesktopOpener desktop;
    const auto window = windowOn(kRegressions + u"/file-link.chm"_s);
    // Checking the page text confirms that this file's home page loaded before any click.
    QVERIFY(window->browser()->toPlainText().contains(u"passwords"_s));
    // The click is simulated by emitting the signal the browser raises, which is what the window
    // reacts to.
    Q_EMIT window->browser()->anchorClicked(link);
    // The browser stays on the page it was showing.
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/index.html"_s));
    QCOMPARE(window->linkStatus()->text(),
        u"Not opened (outside the help file): "_s + link.toDisplayString());
    // None of the replaced scheme handlers was called.
    QVERIFY(desktop.opened.isEmpty());
    window->grab().save(QStringLiteral(SCREENSHOTS "/help-outside-link.png"));

    // A page of the file still opens, and the note goes.
    Q_EMIT window->browser()->anchorClicked(QUrl(u"second.html"_s));
    // Following a page of the file clears the note the refused link left.
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/second.html"_s));
    QVERIFY(window->linkStatus()->text().isEmpty());
    QVERIFY(desktop.opened.isEmpty());
}

void tst_ChmViewerWindow::manyTopicsSideBySide()
{
    const auto window = windowOn(kRegressions + u"/flat-100000-topics.chm"_s);
    auto *contents = window->findChild<QTreeWidget *>(u"helpContents"_s);
    // All 100000 entries must reach the tree, the last one included.
    QCOMPARE(contents->topLevelItemCount(), 100000);
    QCOMPARE(contents->topLevelItem(99999)->text(0), u"Topic 99999"_s);
    // The first of the topics on the page shown is the one marked.
    QCOMPARE(contents->currentItem(), contents->topLevelItem(0));
}

void tst_ChmViewerWindow::closesFromTheKeyboard_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Escape") << QKeySequence(Qt::Key_Escape);
    // The platform's standard Close shortcut must close the window as Escape does.
    QTest::newRow("Close") << QKeySequence(QKeySequence::Close);
}

void tst_ChmViewerWindow::closesFromTheKeyboard()
{
    QFETCH(QKeySequence, keys);
    const auto window = windowOn(kHelpFile);
    // Key events go to the active window, so the test waits until the window is activated.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // From the contents and from the page alike.
    window->findChild<QTreeWidget *>(u"helpContents"_s)->setFocus();
    // The keys go to the window while focus sits on the contents tree, which was set just above.
    QTest::keySequence(window.get(), keys);
    // With delete-on-close off, closing only hides the window, so it can be shown again below.
    QVERIFY(!window->isVisible());
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The same keys again with the page browser focused, since a focused child receives the keys
    // first.
    window->browser()->setFocus();
    QTest::keySequence(window.get(), keys);
    QVERIFY(!window->isVisible());
}

QTEST_MAIN(tst_ChmViewerWindow)
#include "tst_ChmViewerWindow.moc"
