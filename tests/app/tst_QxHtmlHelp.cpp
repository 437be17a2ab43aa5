/*
 * Tests the HTML help handler TQxHtmlHelp with a viewer and prompts that only record what they are
 * asked, and a fake probe that marks one folder as a network volume. Each test builds a
 * NetworkSite and hands the handler the prompts, viewer, probe and a temporary folder. It then
 * calls OpenHTMLHelpFile or ApplicationOnHelp and checks the viewer's requests, the prompts shown
 * and the files left in the temporary folder. Some tests end the handler's life inside a block,
 * because destroying it is expected to close the help window and delete the local copies.
 * CopyFileKeepDate and the installed handler behind Application::HelpCommand are tested on their
 * own.
 */
#include "app/QxHtmlHelp.h"

#include "RecordingPrompts.h"
#include "config/FakeFileSystemProbe.h"
#include "platform/Application.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Records what the handler asked of the viewer.
class RecordingViewer : public IHelpViewer {
public:
    // The arguments of one Open call, kept in call order in opened.
    struct Request {
        QString file;
        quint32 command;
        quint32 data;
    };
    QList<Request> opened;
    QList<HelpWindowId> closed;

    // The request is appended first, so the returned id is 100 plus the number of calls so far:
    // the first Open gets 101 and the second 102.
    HelpWindowId Open(QWidget *, const QString &file, quint32 command, quint32 data) override
    {
        opened.append({ file, command, data });
        return HelpWindowId(100 + opened.size());
    }
    void Close(HelpWindowId window) override { closed.append(window); }
};

// Creates or truncates the file and writes content; the folder must already exist, which is why
// NetworkSite makes its folders before writing.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A help file on a share mounted over the network, and a local temporary
// folder for the copies.
struct NetworkSite {
    // Declared first because the members below are initialised in declaration order and build
    // their paths from it; the whole tree is removed with the site.
    QTemporaryDir root;
    QString share = root.filePath(u"share"_s);
    QString local = root.filePath(u"local"_s);
    QString temp = root.filePath(u"temp"_s);
    QString helpOnShare = share + u"/Wardex_Movelog.chm"_s;
    QString helpLocal = local + u"/Wardex_Movelog.chm"_s;
    std::shared_ptr<FakeFileSystemProbe> probe
        = std::make_shared<FakeFileSystemProbe>(IFileSystemProbe::PathStyle::Posix);

    // The probe lists "/" and the share as mount points, so helpLocal falls under the fixed root
    // volume and helpOnShare on the network volume; the tests expect a copy for the share file and
    // none for the local one.
    NetworkSite()
    {
        for (const QString &folder : { share, local, temp })
            QDir().mkpath(folder);
        writeFile(helpOnShare, "ITSF help on the share");
        writeFile(helpLocal, "ITSF local help");
        probe->m_mountPoints = { u"/"_s, share };
        probe->m_volumes = { { u"/"_s, IFileSystemProbe::VolumeKind::Fixed },
            { share, IFileSystemProbe::VolumeKind::Network } };
    }
};

} // namespace

class tst_QxHtmlHelp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void helpRequests_data();
    void helpRequests();
    void missingFile_data();
    void missingFile();
    void localFileOpensInPlace();
    void networkFileIsCopiedOnceAndRemovedAtTheEnd();
    void copiesTakeNumberedNames();
    void deletedCopyIsMadeAgain();
    void failedCopyOpensTheNetworkFile();
    void copyFileKeepDate_data();
    void copyFileKeepDate();
    void installedHandlerAnswersTheApplication();
};

void tst_QxHtmlHelp::helpRequests_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("callHelp");
    QTest::addColumn<int>("viewerCommand"); // -1: the viewer is not asked

    const int contents = Application::HELP_CONTENTS;
    const int context = Application::HELP_CONTEXT;
    QTest::newRow("hlp") << u"old.hlp"_s << contents << true << -1;
    QTest::newRow("HLP") << u"OLD.HLP"_s << contents << true << -1;
    QTest::newRow("Hlp") << u"old.Hlp"_s << context << true << -1;
    QTest::newRow("chm contents") << u"help.chm"_s << contents << false << 1;
    QTest::newRow("chm context") << u"help.chm"_s << context << false << 0;
    QTest::newRow("other extension") << u"help.txt"_s << contents << false << 1;
}

void tst_QxHtmlHelp::helpRequests()
{
    QFETCH(QString, fileName);
    QFETCH(int, command);
    QFETCH(bool, callHelp);
    QFETCH(int, viewerCommand);
    NetworkSite site;
    const QString path = site.local + u'/' + fileName;
    writeFile(path, "ITSF");
    RecordingPrompts prompts;
    RecordingViewer viewer;
    TQxHtmlHelp help(prompts, viewer, site.probe, site.temp);
    Application::SetHelpFile(path);

    // Starts at the opposite of the expected value, so the comparison below passes only if
    // ApplicationOnHelp writes the flag itself; the 42 is context data that must reach the viewer
    // unchanged.
    bool askPlatform = !callHelp;
    QVERIFY(help.ApplicationOnHelp(quint16(command), 42, askPlatform));
    QCOMPARE(askPlatform, callHelp);
    QCOMPARE(viewer.opened.size(), viewerCommand < 0 ? 0 : 1);
    if (viewerCommand >= 0) {
        QCOMPARE(viewer.opened[0].file, path);
        QCOMPARE(int(viewer.opened[0].command), viewerCommand);
        QCOMPARE(viewer.opened[0].data, 42u);
    }
    // No row shows a prompt, not even the ones left to the platform.
    QVERIFY(prompts.shown().isEmpty());
}

void tst_QxHtmlHelp::missingFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"Wardex_Movelog.chm"_s;
    QTest::newRow("quote in the name") << u"Officer's help.chm"_s;
}

// The folder "gone" is never created, so the handler is expected to show one error naming the path
// and not to call the viewer.
void tst_QxHtmlHelp::missingFile()
{
    QFETCH(QString, name);
    NetworkSite site;
    RecordingPrompts prompts;
    RecordingViewer viewer;
    TQxHtmlHelp help(prompts, viewer, site.probe, site.temp);
    const QString path = site.root.filePath(u"gone/"_s + name);
    help.OpenHTMLHelpFile(nullptr, path, IHelpViewer::HH_DISPLAY_TOC, 0);
    // Each single quote in the path is doubled inside the quoted name, so "Officer's help.chm"
    // appears as "Officer''s help.chm".
    QString quoted = path;
    quoted.replace(u'\'', u"''"_s);
    QCOMPARE(prompts.shown(),
        QList<RecordingPrompts::Prompt>(
            { { PromptKind::Error, u"Help file '"_s + quoted + u"' not found."_s } }));
    QVERIFY(viewer.opened.isEmpty());
}

// A file on the fixed volume is opened where it is: no copy, no TempFiles entry, and no Close when
// the handler is destroyed inside the block.
void tst_QxHtmlHelp::localFileOpensInPlace()
{
    NetworkSite site;
    RecordingPrompts prompts;
    RecordingViewer viewer;
    {
        TQxHtmlHelp help(prompts, viewer, site.probe, site.temp);
        help.OpenHTMLHelpFile(nullptr, site.helpLocal, IHelpViewer::HH_DISPLAY_TOC, 0);
        QVERIFY(help.TempFiles().isEmpty());
    }
    QCOMPARE(viewer.opened.size(), 1);
    QCOMPARE(viewer.opened[0].file, site.helpLocal);
    QVERIFY(viewer.closed.isEmpty());
    QVERIFY(QDir(site.temp).isEmpty());
}

// Opening the same share file twice reuses one copy in the temporary folder, kept under the
// original file name.
void tst_QxHtmlHelp::networkFileIsCopiedOnceAndRemovedAtTheEnd()
{
    NetworkSite site;
    RecordingPrompts prompts;
    RecordingViewer viewer;
    const QString copy = site.temp + u"/Wardex_Movelog.chm"_s;
    {
        TQxHtmlHelp help(prompts, viewer, site.probe, site.temp);
        help.OpenHTMLHelpFile(nullptr, site.helpOnShare, IHelpViewer::HH_DISPLAY_TOC, 0);
        help.OpenHTMLHelpFile(nullptr, site.helpOnShare, IHelpViewer::HH_DISPLAY_TOC, 0);
        QCOMPARE(viewer.opened.size(), 2);
        QCOMPARE(viewer.opened[0].file, copy);
        QCOMPARE(viewer.opened[1].file, copy);
        QCOMPARE(QDir(site.temp).entryList(QDir::Files), QStringList { u"Wardex_Movelog.chm"_s });
        // The entry is keyed by the share path and holds 102, the id of the second Open, so it
        // follows the latest window.
        QCOMPARE(help.TempFiles().value(site.helpOnShare).HelpWindowHandle, HelpWindowId(102));
        QCOMPARE(QFileInfo(copy).lastModified(), QFileInfo(site.helpOnShare).lastModified());
    }
    // Leaving the block destroyed the handler: it closed window 102 once, deleted the copy and
    // left the share file in place.
    QCOMPARE(viewer.closed, QList<HelpWindowId> { 102 });
    QVERIFY(!QFile::exists(copy));
    QVERIFY(QFile::exists(site.helpOnShare));
}

// With the plain name and the name numbered 0 already taken in the temporary folder, the copy is
// expected under the name numbered 1, with the extension in upper case.
void tst_QxHtmlHelp::copiesTakeNumberedNames()
{
    NetworkSite site;
    // Left over from earlier runs.
    writeFile(site.temp + u"/Wardex_Movelog.chm"_s, "old");
    writeFile(site.temp + u"/Wardex_Movelog0.CHM"_s, "old");
    RecordingPrompts prompts;
    RecordingViewer viewer;
    TQxHtmlHelp help(prompts, viewer, site.probe, site.temp);
    help.OpenHTMLHelpFile(nullptr, site.helpOnShare, IHelpViewer::HH_DISPLAY_TOC, 0);
    QCOMPARE(viewer.opened.last().file, site.temp + u"/Wardex_Movelog1.CHM"_s);
}

// Deleting the copy behind the handler makes the next open copy again under the plain name, still
// with a single TempFiles entry.
void tst_QxHtmlHelp::deletedCopyIsMadeAgain()
{
    NetworkSite site;
    RecordingPrompts prompts;
    RecordingViewer viewer;
    TQxHtmlHelp help(prompts, viewer, site.probe, site.temp);
    help.OpenHTMLHelpFile(nullptr, site.helpOnShare, IHelpViewer::HH_DISPLAY_TOC, 0);
    QVERIFY(QFile::remove(viewer.opened.last().file));
    help.OpenHTMLHelpFile(nullptr, site.helpOnShare, IHelpViewer::HH_DISPLAY_TOC, 0);
    QCOMPARE(viewer.opened.last().file, site.temp + u"/Wardex_Movelog.chm"_s);
    QVERIFY(QFile::exists(viewer.opened.last().file));
    QCOMPARE(help.TempFiles().size(), 1);
}

// The temporary folder does not exist, so no copy can be made; the viewer then gets the share path
// itself and TempFiles stays empty.
void tst_QxHtmlHelp::failedCopyOpensTheNetworkFile()
{
    NetworkSite site;
    RecordingPrompts prompts;
    RecordingViewer viewer;
    TQxHtmlHelp help(prompts, viewer, site.probe, site.root.filePath(u"no-such-folder"_s));
    help.OpenHTMLHelpFile(nullptr, site.helpOnShare, IHelpViewer::HH_DISPLAY_TOC, 0);
    QCOMPARE(viewer.opened.last().file, site.helpOnShare);
    QVERIFY(help.TempFiles().isEmpty());
}

// Sizes cover an empty file, exactly 4096 bytes, and 9000 bytes, which is two 4096-byte blocks
// plus 808. A size of -1 writes no source and expects 1; an existing destination expects 2 and
// must be left as it was.
void tst_QxHtmlHelp::copyFileKeepDate_data()
{
    QTest::addColumn<qint64>("size"); // -1: no source
    QTest::addColumn<bool>("destinationExists");
    QTest::addColumn<int>("result");
    QTest::newRow("empty") << qint64(0) << false << 0;
    QTest::newRow("one block") << qint64(4096) << false << 0;
    QTest::newRow("two blocks and a bit") << qint64(9000) << false << 0;
    QTest::newRow("no source") << qint64(-1) << false << 1;
    QTest::newRow("destination exists") << qint64(10) << true << 2;
}

void tst_QxHtmlHelp::copyFileKeepDate()
{
    QFETCH(qint64, size);
    QFETCH(bool, destinationExists);
    QFETCH(int, result);
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.chm"_s);
    const QString destination = dir.filePath(u"copy.chm"_s);
    // Byte i is i modulo 251; since 4096 mod 251 is 80, each block holds a shifted pattern, so a
    // block written at the wrong offset would not compare equal.
    QByteArray content(size < 0 ? 0 : size, 'x');
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i % 251);
    if (size >= 0) {
        writeFile(source, content);
        QFile file(source);
        // setFileTime needs an open file; this fixed time is what the copy must carry.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(
            QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)), QFileDevice::FileModificationTime));
    }
    if (destinationExists)
        writeFile(destination, "someone else's");

    QCOMPARE(CopyFileKeepDate(source, destination), result);
    QFile copy(destination);
    if (result == 0) {
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), content);
        QCOMPARE(
            QFileInfo(destination).lastModified(), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9)));
    } else if (destinationExists) {
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), "someone else's"_ba);
    } else {
        QVERIFY(!copy.exists());
    }
}

// While THtmlHelpInstallation lives, HtmlHelpInstance is set and Application::HelpCommand reaches
// the handler: a .chm file opens the viewer with command 1 and returns true, an .hlp file returns
// false. After it is destroyed the instance is cleared and HelpCommand returns false.
void tst_QxHtmlHelp::installedHandlerAnswersTheApplication()
{
    NetworkSite site;
    RecordingPrompts prompts;
    RecordingViewer viewer;
    {
        const THtmlHelpInstallation installed(prompts, viewer);
        QVERIFY(HtmlHelpInstance());
        Application::SetHelpFile(site.helpLocal);
        QVERIFY(Application::HelpCommand(Application::HELP_CONTENTS, 0));
        QCOMPARE(viewer.opened.size(), 1);
        QCOMPARE(int(viewer.opened[0].command), 1);
        Application::SetHelpFile(u"old.hlp"_s);
        QVERIFY(!Application::HelpCommand(Application::HELP_CONTENTS, 0));
    }
    QVERIFY(!HtmlHelpInstance());
    QVERIFY(!Application::HelpCommand(Application::HELP_CONTENTS, 0));
}

QTEST_MAIN(tst_QxHtmlHelp)
#include "tst_QxHtmlHelp.moc"
