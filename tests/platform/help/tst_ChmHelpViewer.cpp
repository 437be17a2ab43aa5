/*
 * Checks the compiled-help reader and the viewer that shows it in-process. The ChmFile tests cover
 * the title, home page, contents tree, keyword index, page reading and sitemap parsing. The
 * ChmHelpViewer tests cover opening a window, finding it by handle and closing it, and they check
 * that an unreadable file gives a zero handle and one error prompt. Each viewer is given a
 * RecordingPrompts, so the prompts it raised can be counted afterwards.
 */
#include "platform/help/ChmHelpViewer.h"
#include "platform/help/ChmViewerWindow.h"

#include "RecordingPrompts.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Path of the built help file, taken from the HELP_FILE definition the build passes in; the tests
// read it in place.
const QString kHelpFile = QStringLiteral(HELP_FILE);

// Flattens one level of topics to their names so a whole list compares in one QCOMPARE; children
// are not visited, so a nested level needs its own call.
QStringList topicNames(const QList<ChmFile::Topic> &topics)
{
    QStringList names;
    for (const ChmFile::Topic &topic : topics)
        names << topic.name;
    return names;
}

} // namespace

class tst_ChmHelpViewer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtHelpFileHasItsTopics();
    void opensOnTheContentsPageAndFollowsLinks();
    void oneWindowPerFileClosedByHandle();
    void unreadableFiles_data();
    void unreadableFiles();
    void sitemapNesting();
};

void tst_ChmHelpViewer::builtHelpFileHasItsTopics()
{
    const ChmFile file(kHelpFile);
    QCOMPARE(file.title(), u"Movelog Help"_s);
    QCOMPARE(file.homePage(), u"/index.html"_s);
    // The contents hold one root topic pointing at the home page, and the listed pages sit under
    // it as its children, in this order.
    QCOMPARE(file.contents().size(), 1);
    QCOMPARE(file.contents()[0].local, u"/index.html"_s);
    QCOMPARE(topicNames(file.contents()[0].children),
        QStringList({ u"How to scan a booking number"_s, u"Scan actions"_s,
            u"Forced moves and their notes"_s, u"Comments on a location record"_s,
            u"The location history window"_s, u"Juvenile masking"_s, u"Scanning mode"_s,
            u"What each sound means"_s }));
    // Every child's page must be readable from the file; the failing page path is printed when one
    // is not.
    for (const ChmFile::Topic &topic : file.contents()[0].children)
        QVERIFY2(file.read(topic.local).has_value(), qPrintable(topic.local));
    // The index is checked by name only, so its other entries and their order do not matter here.
    QVERIFY(topicNames(file.index()).contains(u"Forced check in"_s));
    QVERIFY(file.read(u"/style.css"_s).has_value());
    // read gives an empty optional, not an empty page, for a path the file does not hold.
    QVERIFY(!file.read(u"/no-such-page.html"_s).has_value());
}

void tst_ChmHelpViewer::opensOnTheContentsPageAndFollowsLinks()
{
    RecordingPrompts prompts;
    ChmHelpViewer viewer(prompts);
    // Open gets no parent window and the contents command with a zero argument; a nonzero handle
    // means a window was made.
    const HelpWindowId handle = viewer.Open(nullptr, kHelpFile, IHelpViewer::HH_DISPLAY_TOC, 0);
    QVERIFY(handle != 0);
    ChmViewerWindow *window = viewer.window(handle);
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), u"Movelog Help"_s);
    QCOMPARE(window->navigation()->tabText(window->navigation()->currentIndex()), u"Contents"_s);
    // Pages inside the file are addressed with the chm scheme and a path rooted at the file.
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/index.html"_s));
    QCOMPARE(window->browser()->documentTitle(), u"Movelog help"_s);
    QVERIFY(window->browser()->toPlainText().contains(u"How to scan a booking number"_s));
    // The SCREENSHOTS directory may not exist yet; mkpath creates it so the grab can be saved
    // there.
    QDir().mkpath(QStringLiteral(SCREENSHOTS));
    window->grab().save(QStringLiteral(SCREENSHOTS "/help-contents.png"));

    // A link inside the file, then back.
    Q_EMIT window->browser()->anchorClicked(QUrl(u"sounds.html"_s));
    // A relative link resolves against the current page, and the contents tree follows by marking
    // the matching topic.
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/sounds.html"_s));
    QCOMPARE(window->findChild<QTreeWidget *>(u"helpContents"_s)->currentItem()->text(0),
        u"What each sound means"_s);
    QVERIFY(window->browser()->toPlainText().contains(u"UnexpectedStatus"_s));
    // backward walks the browser's history, so the earlier page comes back without going through
    // the contents.
    window->browser()->backward();
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/index.html"_s));

    // The index finds a keyword and shows its page.
    auto *filter = window->findChild<QLineEdit *>(u"helpIndexFilter"_s);
    auto *index = window->findChild<QListWidget *>(u"helpIndex"_s);
    // Setting the filter text alone narrows the index list; 'juven' leaves a single keyword.
    filter->setText(u"juven"_s);
    QCOMPARE(index->count(), 1);
    // Activating the item, as Enter or a double-click would, opens its page.
    Q_EMIT index->itemActivated(index->item(0));
    QCOMPARE(window->browser()->source(), QUrl(u"chm:/juvenile.html"_s));
    QVERIFY(prompts.shown().isEmpty());
}

void tst_ChmHelpViewer::oneWindowPerFileClosedByHandle()
{
    RecordingPrompts prompts;
    ChmHelpViewer viewer(prompts);
    const HelpWindowId first = viewer.Open(nullptr, kHelpFile, IHelpViewer::HH_DISPLAY_TOC, 0);
    // A second Open for the same file returns the first handle, even with a different command and
    // argument, instead of making a second window.
    const HelpWindowId again = viewer.Open(nullptr, kHelpFile, IHelpViewer::HH_DISPLAY_TOPIC, 7);
    QCOMPARE(again, first);
    // A QPointer clears itself when the window is destroyed, which lets the test see the deletion.
    QPointer<ChmViewerWindow> window = viewer.window(first);
    viewer.Close(first);
    // Deletion may be deferred to the event loop, so the check is retried until the pointer
    // clears.
    QTRY_VERIFY(!window);
    QVERIFY(!viewer.window(first));
}

void tst_ChmHelpViewer::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    // How many leading bytes of content to write; a negative count writes it whole.
    QTest::addColumn<qint64>("keep");

    // The damaged rows are cut from the real file, so they start as a valid file does.
    QFile built(kHelpFile);
    QVERIFY(built.open(QIODevice::ReadOnly));
    const QByteArray chm = built.readAll();
    // Empty content makes the test write nothing, so the path does not exist at all.
    QTest::newRow("missing") << QByteArray() << qint64(0);
    QTest::newRow("not a help file") << "<html>hello</html>"_ba << qint64(-1);
    QTest::newRow("header only") << chm << qint64(0x60);
    // Keeps the first half of the real file's bytes.
    QTest::newRow("truncated") << chm << chm.size() / 2;
}

void tst_ChmHelpViewer::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, keep);
    QTemporaryDir dir;
    // A fresh temporary directory ensures the 'missing' row finds nothing at this path.
    const QString path = dir.filePath(u"Wardex_Movelog.chm"_s);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With keep below zero, content is written whole; otherwise left cuts it to keep bytes.
        file.write(keep < 0 ? content : content.left(keep));
    }
    RecordingPrompts prompts;
    ChmHelpViewer viewer(prompts);
    // Failure comes back as a zero handle, with no window made.
    QCOMPARE(viewer.Open(nullptr, path, IHelpViewer::HH_DISPLAY_TOC, 0), HelpWindowId(0));
    QCOMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].kind, PromptKind::Error);
    // Only the start of the message is fixed, because the reason after the path varies by row; the
    // full text is printed on failure.
    QVERIFY2(prompts.shown()[0].text.startsWith(u"The help file could not be read: "_s + path),
        qPrintable(prompts.shown()[0].text));
}

void tst_ChmHelpViewer::sitemapNesting()
{
    // A site-properties object that is no topic, a topic with an entity in its name and one nested
    // child, and a heading that has no Local parameter.
    const QByteArray sitemap = R"(<HTML><BODY>
<OBJECT type="text/site properties"><param name="Window Styles" value="0x800025"></OBJECT>
<UL>
 <LI><OBJECT type="text/sitemap"><param name="Name" value="A &amp; B"><param name="Local" value="a.html"></OBJECT>
 <UL>
  <LI><OBJECT type="text/sitemap"><param name="Name" value="A1"><param name="Local" value="sub/a1.html#part"></OBJECT>
 </UL>
 <LI><OBJECT type="text/sitemap"><param name="Name" value="Heading"></OBJECT>
</UL></BODY></HTML>)";
    const QList<ChmFile::Topic> topics = ChmFile::parseSitemap(sitemap);
    // Only the two top-level list items become top-level topics; the site-properties object is
    // skipped and &amp; is decoded.
    QCOMPARE(topicNames(topics), QStringList({ u"A & B"_s, u"Heading"_s }));
    // Local paths gain a leading slash, the same form read is given elsewhere in this file.
    QCOMPARE(topics[0].local, u"/a.html"_s);
    QCOMPARE(topics[0].children.size(), 1);
    // The subdirectory and the fragment after # are kept as written.
    QCOMPARE(topics[0].children[0].local, u"/sub/a1.html#part"_s);
    // A topic without Local gets a null string.
    QCOMPARE(topics[1].local, QString());
}

QTEST_MAIN(tst_ChmHelpViewer)
#include "tst_ChmHelpViewer.moc"
