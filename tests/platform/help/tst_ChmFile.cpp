/*
 * Tests ChmFile, the compiled help file reader, by opening the help file built with the program
 * from disk and from bytes in memory. Each test checks title, home page, contents, index and page
 * reads. The static parsers parseSitemap and parseSystem get handmade input that pins down tag
 * handling, the nesting limit and truncated records. Files that cannot be read, whether missing,
 * cut short or from the regression folder, must each throw Exception with a message naming the
 * path and the reason.
 */
#include "platform/Exception.h"
#include "platform/help/ChmFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// HELP_FILE and MOVELOG_SOURCE_DIR are macros defined outside this file, here holding paths.
const QString kHelpFile = QStringLiteral(HELP_FILE);
// Help files that crashed, hung or exhausted the reader we had before, and
// the ones made for our own faults (tests/fuzz/make_chm_faults.py).
const QString kRegressions = QStringLiteral(MOVELOG_SOURCE_DIR "/tests/fuzz/regressions/chm");

QStringList topicNames(const QList<ChmFile::Topic> &topics)
{
    QStringList names;
    for (const ChmFile::Topic &topic : topics)
        names << topic.name;
    return names;
}

// Gives empty bytes when the file cannot be opened, so a missing source shows up as a failed
// comparison.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A sitemap `depth` lists deep: a topic on each level holds the next list.
QByteArray nestedSitemap(int depth)
{
    const QByteArray topic
        = R"(<li><object type="text/sitemap"><param name="Name" value="T"><param name="Local" value="t.html"></object>)";
    // For depth 2 the result is <ul>, topic, <ul>, topic, </ul></ul>. That is depth - 1 lists each
    // opened after a topic, then the last topic, then depth closings.
    return "<ul>" + (topic + "<ul>").repeated(depth - 1) + topic + "</ul>"_ba.repeated(depth);
}

int depthOf(const QList<ChmFile::Topic> &topics)
{
    int depth = 0;
    // Follows the first topic of each level down until a level is empty; the depth-2 sitemap gives
    // topics, then its children, then an empty list, so 2.
    for (const QList<ChmFile::Topic> *level = &topics; !level->isEmpty();
         level = &level->first().children)
        ++depth;
    return depth;
}

} // namespace

class tst_ChmFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void builtHelpFileHasItsTopics();
    void readsFromMemoryAsFromTheFile();
    void unreadableFiles_data();
    void unreadableFiles();
    void sitemapNesting();
    void sitemapDepthIsBounded_data();
    void sitemapDepthIsBounded();
    void sitemapTagsAndAttributes_data();
    void sitemapTagsAndAttributes();
    void systemRecord_data();
    void systemRecord();
    void faultFiles_data();
    void faultFiles();
    void formerCrashesAreRefused_data();
    void formerCrashesAreRefused();
};

void tst_ChmFile::builtHelpFileHasItsTopics()
{
    const ChmFile file(kHelpFile);
    QCOMPARE(file.title(), u"Movelog Help"_s);
    QCOMPARE(file.homePage(), u"/index.html"_s);
    QCOMPARE(file.contents().size(), 1);
    QCOMPARE(file.contents()[0].local, u"/index.html"_s);
    QCOMPARE(topicNames(file.contents()[0].children),
        QStringList({ u"How to scan a booking number"_s, u"Scan actions"_s,
            u"Forced moves and their notes"_s, u"Comments on a location record"_s,
            u"The location history window"_s, u"Juvenile masking"_s, u"Scanning mode"_s,
            u"What each sound means"_s }));
    // Every child's page must be readable; a failure prints the local that failed.
    for (const ChmFile::Topic &topic : file.contents()[0].children)
        QVERIFY2(file.read(topic.local).has_value(), qPrintable(topic.local));
    QVERIFY(topicNames(file.index()).contains(u"Forced check in"_s));
    const std::optional<QByteArray> style = file.read(u"/style.css"_s);
    QVERIFY(style.has_value());
    QCOMPARE(*style, contentOf(QStringLiteral(MOVELOG_SOURCE_DIR "/resources/help/style.css")));
    // Names compare as the help viewer compares them.
    QCOMPARE(file.read(u"/STYLE.CSS"_s), style);
    QVERIFY(!file.read(u"/no-such-page.html"_s).has_value());
}

void tst_ChmFile::readsFromMemoryAsFromTheFile()
{
    const ChmFile onDisk(kHelpFile);
    // The name given with the bytes is only what path() returns; the test creates no file of that
    // name.
    const ChmFile inMemory(u"memory.chm"_s, contentOf(kHelpFile));
    QCOMPARE(inMemory.path(), u"memory.chm"_s);
    QCOMPARE(inMemory.title(), onDisk.title());
    QCOMPARE(topicNames(inMemory.index()), topicNames(onDisk.index()));
    QCOMPARE(inMemory.read(u"/sounds.html"_s), onDisk.read(u"/sounds.html"_s));
}

void tst_ChmFile::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<qint64>("keep");
    QTest::addColumn<QString>("why");

    const QByteArray chm = contentOf(kHelpFile);
    QTest::newRow("missing") << QByteArray() << qint64(0) << u"it does not exist"_s;
    QTest::newRow("not a help file") << "<html><body>hello</body></html>"_ba.repeated(8)
                                     << qint64(-1) << u"it is not a compiled help file"_s;
    QTest::newRow("shorter than a header")
        << "<html>hello</html>"_ba << qint64(-1) << u"it ends before its parts do"_s;
    QTest::newRow("header only") << chm << qint64(0x60) << u"it ends before its parts do"_s;
    QTest::newRow("truncated") << chm << chm.size() / 2 << u"it has no pages"_s;
    // One byte over ChmFile::MaximumFileSize, with 'x' after its first four bytes, so its size
    // alone must get it refused.
    QTest::newRow("too large") << "ITSF"_ba.leftJustified(ChmFile::MaximumFileSize + 1, 'x')
                               << qint64(-1) << u"it is larger than 64 MB"_s;
}

void tst_ChmFile::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, keep);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Wardex_Movelog.chm"_s);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A negative keep writes the content whole; otherwise only its first keep bytes, so
        // "truncated" writes half of the built help file.
        file.write(keep < 0 ? content : content.left(keep));
    }
    // A ChmFile that opens fails the row. The refusal must be an Exception whose message gives the
    // path, then the reason in brackets.
    try {
        const ChmFile file(path);
        QFAIL("the file was read");
    } catch (const Exception &e) {
        QCOMPARE(e.message(), u"The help file could not be read: %1 (%2)"_s.arg(path, why));
    }
}

void tst_ChmFile::sitemapNesting()
{
    const QByteArray sitemap = R"(<HTML><BODY>
<OBJECT type="text/site properties"><param name="Window Styles" value="0x800025"></OBJECT>
<UL>
 <LI><OBJECT type="text/sitemap"><param name="Name" value="A &amp; B"><param name="Local" value="a.html"></OBJECT>
 <UL>
  <LI><OBJECT type="text/sitemap"><param name="Name" value="A1"><param name="Local" value="sub/a1.html#part"></OBJECT>
 </UL>
 <LI><OBJECT type="text/sitemap"><param name="Name" value="Heading"></OBJECT>
</UL></BODY></HTML>)";
    // The site properties object has no Name and gives no topic. The inner UL becomes the children
    // of the topic before it.
    const QList<ChmFile::Topic> topics = ChmFile::parseSitemap(sitemap);
    QCOMPARE(topicNames(topics), QStringList({ u"A & B"_s, u"Heading"_s }));
    // Locals gain a leading slash and keep any #fragment, and a topic without a Local keeps an
    // empty one; &amp; in a Name is decoded.
    QCOMPARE(topics[0].local, u"/a.html"_s);
    QCOMPARE(topics[0].children.size(), 1);
    QCOMPARE(topics[0].children[0].local, u"/sub/a1.html#part"_s);
    QCOMPARE(topics[1].local, QString());
}

void tst_ChmFile::sitemapDepthIsBounded_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("read");
    // The limit is inclusive: exactly MaximumDepth levels parse, and one more throws.
    QTest::newRow("deepest allowed") << ChmFile::MaximumDepth << true;
    QTest::newRow("one level more") << ChmFile::MaximumDepth + 1 << false;
    QTest::newRow("80 000 levels") << 80000 << false;
}

void tst_ChmFile::sitemapDepthIsBounded()
{
    QFETCH(int, depth);
    QFETCH(bool, read);
    const QByteArray sitemap = nestedSitemap(depth);
    if (read) {
        QCOMPARE(depthOf(ChmFile::parseSitemap(sitemap)), depth);
        return;
    }
    QVERIFY_THROWS_EXCEPTION(Exception, ChmFile::parseSitemap(sitemap));
}

void tst_ChmFile::sitemapTagsAndAttributes_data()
{
    QTest::addColumn<QByteArray>("sitemap");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("locals");

    const QByteArray a
        = R"(<ul><li><object><param name="Name" value="A"><param name="Local" value="a.html"></object>)";
    QTest::newRow("plain") << a << QStringList { u"A"_s } << QStringList { u"/a.html"_s };
    // Blanks inside brackets, upper case, single quotes, unquoted values and swapped attribute
    // order all still count. The param names name and local also match regardless of case.
    QTest::newRow("blanks and case in tags")
        << R"(< UL ><LI>< OBJECT ><PARAM NAME='name' VALUE='B'><param value=b.html name=local></ object >)"_ba
        << QStringList { u"B"_s } << QStringList { u"/b.html"_s };
    // A tag without its closing > ends the reading, and topics already read are kept.
    QTest::newRow("a tag never closed ends the reading")
        << a + R"(<object><param name="Name" value="C")" << QStringList { u"A"_s }
        << QStringList { u"/a.html"_s };
    // Tag names must match whole: <ulx> is no list and <objects> no object. So D is a param
    // outside any object and is dropped.
    QTest::newRow("lookalike tags are not ours")
        << R"(<ulx><objects><param name="Name" value="D"></objects><object><param name="Name" value="E"></object>)"_ba
        << QStringList { u"E"_s } << QStringList { QString() };
    // A param outside an object is ignored, and an object with a Local but no Name yields no
    // topic.
    QTest::newRow("param outside an object")
        << R"(<param name="Name" value="F"><object><param name="Local" value="f.html"></object>)"_ba
        << QStringList() << QStringList();
    // When Name repeats, the first value wins.
    QTest::newRow("first name kept")
        << R"(<object><param name="Name" value="G"><param name="Name" value="H"></object>)"_ba
        << QStringList { u"G"_s } << QStringList { QString() };
    // Closings with no open list are ignored.
    QTest::newRow("closing list with nothing open")
        << "</ul></ul>"_ba + a << QStringList { u"A"_s } << QStringList { u"/a.html"_s };
    QTest::newRow("unclosed quotes")
        << R"(<object><param name="Name" value="I><param name=Local value='i.html></object>)"_ba
        << QStringList { u"\"I"_s } << QStringList { u"/'i.html"_s };
}

void tst_ChmFile::sitemapTagsAndAttributes()
{
    QFETCH(QByteArray, sitemap);
    QFETCH(QStringList, names);
    QFETCH(QStringList, locals);
    QStringList readNames;
    QStringList readLocals;
    for (const ChmFile::Topic &topic : ChmFile::parseSitemap(sitemap)) {
        readNames << topic.name;
        readLocals << topic.local;
    }
    QCOMPARE(readNames, names);
    QCOMPARE(readLocals, locals);
}

void tst_ChmFile::systemRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QStringList>("expected"); // contents, index, home page, title

    // Builds one entry as a 16-bit little-endian code, then a 16-bit little-endian length that
    // counts the trailing NUL, then the text and NUL. For example, entry(3, "Title") is 03 00 06
    // 00, then Title and a NUL, 10 bytes in all.
    const auto entry = [](quint16 code, const QByteArray &text) {
        const QByteArray value = text + '\0';
        QByteArray bytes(4, '\0');
        bytes[0] = char(code & 0xff);
        bytes[1] = char(code >> 8);
        bytes[2] = char(value.size() & 0xff);
        bytes[3] = char(value.size() >> 8);
        return bytes + value;
    };
    // Four version bytes come before the entries.
    const QByteArray version("\3\0\0\0", 4);
    QTest::newRow("all four") << version + entry(0, "toc.hhc") + entry(1, "index.hhk")
            + entry(2, "start.html") + entry(3, "Title")
                              << QStringList { u"toc.hhc"_s, u"index.hhk"_s, u"start.html"_s,
                                     u"Title"_s };
    // Code 9 is none of the four fields read, so its entry is passed over by its length and the
    // title after it is still found.
    QTest::newRow("unknown codes skipped")
        << version + entry(9, "x") + entry(3, "T") << QStringList { {}, {}, {}, u"T"_s };
    // 4 version bytes, a 10-byte title entry and a 12-byte toc.hhc entry make 26. Chopping 3
    // leaves the second entry claiming 8 bytes with only 5 present, so only the title is read.
    QByteArray cut = version + entry(3, "Title") + entry(0, "toc.hhc");
    cut.chop(3);
    QTest::newRow("record longer than the data") << cut << QStringList { {}, {}, {}, u"Title"_s };
    // Code 0 is present but only one of its two length bytes, so no entry is read.
    QTest::newRow("length field cut off")
        << version + QByteArray("\0\0\x10", 3) << QStringList { {}, {}, {}, {} };
    QTest::newRow("shorter than its version")
        << QByteArray("\3\0", 2) << QStringList { {}, {}, {}, {} };
}

void tst_ChmFile::systemRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(QStringList, expected);
    const ChmFile::SystemInfo info = ChmFile::parseSystem(record);
    QCOMPARE(
        QStringList({ info.contentsFile, info.indexFile, info.homePage, info.title }), expected);
}

void tst_ChmFile::faultFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal"); // empty: the file is shown
    QTest::addColumn<int>("topics");

    QTest::newRow("contents 80 000 lists deep")
        << u"deep-contents.chm"_s << u"contents: lists nested more than 64 levels deep"_s << 0;
    QTest::newRow("directory that loops") << u"looping-directory.chm"_s << QString() << 1;
    QTest::newRow("100 000 topics side by side")
        << u"flat-100000-topics.chm"_s << QString() << 100000;
    QTest::newRow("links out of the file") << u"file-link.chm"_s << QString() << 2;
}

void tst_ChmFile::faultFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    QFETCH(int, topics);
    const QString path = kRegressions + u'/' + name;
    try {
        const ChmFile file(path);
        // With an empty refusal the file must open, then show its count of top-level topics and a
        // readable home page.
        QVERIFY2(refusal.isEmpty(), "the file was read");
        QCOMPARE(file.contents().size(), topics);
        QVERIFY(file.read(file.homePage()).has_value());
    } catch (const Exception &e) {
        QCOMPARE(e.message(), u"The help file could not be read: %1 (%2)"_s.arg(path, refusal));
    }
}

void tst_ChmFile::formerCrashesAreRefused_data()
{
    QTest::addColumn<QString>("path");
    const QDir folder(kRegressions);
    // Every file named chmlib-* in the regression folder becomes a row, in name order. The check
    // fails the data step if none are found, so the test cannot pass with no rows.
    const QStringList found = folder.entryList({ u"chmlib-*"_s }, QDir::Files, QDir::Name);
    QVERIFY(!found.isEmpty());
    for (const QString &name : found)
        QTest::newRow(qPrintable(name)) << folder.filePath(name);
}

void tst_ChmFile::formerCrashesAreRefused()
{
    QFETCH(QString, path);
    try {
        const ChmFile file(path);
        QFAIL("the file was read");
    } catch (const Exception &e) {
        // Only the message up to the opening bracket is checked, so any reason passes as long as
        // the file is refused.
        QVERIFY2(e.message().startsWith(u"The help file could not be read: "_s + path + u" ("_s),
            qPrintable(e.message()));
    }
}

QTEST_MAIN(tst_ChmFile)
#include "tst_ChmFile.moc"
