/*
 * Tests HelpProcessViewer, which shows a help file through a separate viewer program and tracks
 * each window through the Opening, Shown and Gone states. Most tests point it at a shell script
 * written to a temporary directory. The script records its pid, environment and open descriptors
 * from /proc beside the help file, so these tests need Linux. It then acts on the file's first
 * line; a 'show' file also logs each line the viewer sends on its input. The last test runs the
 * real viewer named by HELP_VIEWER.
 */
#include "platform/help/HelpProcessViewer.h"

#include "RecordingPrompts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using State = HelpProcessViewer::WindowState;

namespace {

const QString kHelpFile = QStringLiteral(HELP_FILE);
const QString kHelpViewer = QStringLiteral(HELP_VIEWER);
const QString kRegressions = QStringLiteral(MOVELOG_SOURCE_DIR "/tests/fuzz/regressions/chm");
// Time a child is given to show its file; the silent-child message spells it as 1.5 seconds.
constexpr auto kOpeningLimit = 1500ms;

// A stand-in help viewer: notes what it was given (its pid, environment
// and open files beside the file) and then does what the file's first line
// says, as the real one would for a good, refused, crashing or hanging file.
constexpr char kFakeViewer[] = R"sh(#!/bin/sh
file=$1
echo $$ > "$file.pid"
tr '\0' '\n' < /proc/$$/environ > "$file.env"
ls -l /proc/$$/fd > "$file.fds"
case "$(head -n 1 "$file")" in
  show*) echo shown; while read -r line; do echo "$line" >> "$file.requests"; done ;;
  refuse) echo "refused it is not a compiled help file"; exit 2 ;;
  crash) kill -SEGV $$ ;;
  crash-after-showing) echo shown; sleep 0.2; kill -SEGV $$ ;;
  silent-exit) exit 0 ;;
  hang) exec sleep 60 ;;
esac
)sh";

// Owns the temporary directory, so the script, every help file and every note vanish with the
// site.
struct FakeSite {
    QTemporaryDir dir;
    // Members initialise in declaration order, so dir exists before program is built from its
    // path.
    QString program = dir.filePath(u"fake-help-viewer"_s);

    FakeSite()
    {
        QFile script(program);
        if (script.open(QIODevice::WriteOnly))
            script.write(kFakeViewer);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Names the file after its behaviour, e.g. "hang" gives hang.chm, and writes the behaviour as
    // the first line the script reads with head -n 1. The script's show* pattern also matches
    // "show-other".
    QString helpFile(const QByteArray &behaviour)
    {
        const QString path = dir.filePath(QString::fromLatin1(behaviour) + u".chm"_s);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(behaviour + '\n');
        return path;
    }
    // Reads what the script noted for a help file, e.g. noted(f, "pid") reads f.pid; a note not
    // yet written reads as empty.
    static QByteArray noted(const QString &helpFile, const char *what)
    {
        QFile file(helpFile + u'.' + QLatin1String(what));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Text of the error prompt: the file in quotes, then the reason on a second line.
QString cannotBeShown(const QString &file, const QString &why)
{
    return u"The help file '"_s + file + u"' could not be shown.\n"_s + why;
}

// kill with signal 0 only tests that the process exists, so a nonzero result means it is gone. A
// missing pid note parses as 0 and gives false, never "gone".
bool processGone(const QString &helpFile)
{
    const pid_t pid = FakeSite::noted(helpFile, "pid").trimmed().toInt();
    return pid > 0 && kill(pid, 0) != 0;
}

} // namespace

class tst_HelpProcessViewer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void childOutcomes_data();
    void childOutcomes();
    void childThatStaysSilentIsEndedAtTheLimit();
    void childGetsOnlyTheDisplayEnvironmentAndNoOpenFile();
    void oneChildPerFileAskedForItsContentsAgain();
    void closingAndGoingEndTheChildren();
    void missingProgram();
    void realViewer_data();
    void realViewer();
};

void tst_HelpProcessViewer::childOutcomes_data()
{
    QTest::addColumn<QByteArray>("behaviour");
    QTest::addColumn<QString>("why"); // empty: shown without a message

    // A shown child must stay Shown, even past the opening limit.
    QTest::newRow("shown") << "show"_ba << QString();
    QTest::newRow("refused") << "refuse"_ba << u"it is not a compiled help file"_s;
    QTest::newRow("crash while opening")
        << "crash"_ba << u"The help viewer stopped unexpectedly."_s;
    // The child prints 'shown' and crashes 0.2 seconds later; the crash must still be reported.
    QTest::newRow("crash after showing")
        << "crash-after-showing"_ba << u"The help viewer stopped unexpectedly."_s;
    // Exiting before showing counts as a failure even with status 0.
    QTest::newRow("ended without a word")
        << "silent-exit"_ba << u"The help viewer ended with exit code 0."_s;
}

void tst_HelpProcessViewer::childOutcomes()
{
    QFETCH(QByteArray, behaviour);
    QFETCH(QString, why);
    FakeSite site;
    const QString file = site.helpFile(behaviour);
    RecordingPrompts prompts;
    HelpProcessViewer viewer(prompts, site.program, kOpeningLimit);
    const HelpWindowId window = viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOC, 0);
    // Open returns a handle even when the child later fails; the failure arrives afterwards as a
    // prompt.
    QVERIFY(window != 0);
    if (why.isEmpty()) {
        QTRY_COMPARE(viewer.state(window), State::Shown);
        // Waits 200 ms past the limit, so a timer set at Open would have fired; a child that has
        // shown must not be ended by it.
        QTest::qWait(int((kOpeningLimit + 200ms).count())); // past the limit, still shown
        QCOMPARE(viewer.state(window), State::Shown);
        QVERIFY(prompts.shown().isEmpty());
        return;
    }
    // The prompt arrives asynchronously, so the count is polled.
    QTRY_COMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0],
        RecordingPrompts::Prompt({ PromptKind::Error, cannotBeShown(file, why) }));
    QCOMPARE(viewer.state(window), State::Gone);
}

void tst_HelpProcessViewer::childThatStaysSilentIsEndedAtTheLimit()
{
    FakeSite site;
    const QString file = site.helpFile("hang");
    RecordingPrompts prompts;
    HelpProcessViewer viewer(prompts, site.program, kOpeningLimit);
    const HelpWindowId window = viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOC, 0);
    // Right after Open, before the child writes anything, the window is Opening.
    QCOMPARE(viewer.state(window), State::Opening);
    QTRY_COMPARE(prompts.shown().size(), 1);
    QCOMPARE(prompts.shown()[0].text,
        cannotBeShown(file, u"The help viewer did not show it within 1.5 seconds."_s));
    QCOMPARE(viewer.state(window), State::Gone);
    // The hanging child must also be killed, not just dropped.
    QVERIFY(processGone(file));
}

void tst_HelpProcessViewer::childGetsOnlyTheDisplayEnvironmentAndNoOpenFile()
{
    FakeSite site;
    const QString file = site.helpFile("show");
    // What a station holds: a secret in its environment, a lock file open
    // without close-on-exec as any library might leave it.
    qputenv("MOVELOG_TEST_SECRET", "Password=hunter2");
    const QString lockFile = site.dir.filePath(u"record-lock"_s);
    // A raw open leaves the descriptor without close-on-exec, so it would pass to a child unless
    // the viewer shuts it out.
    const int lock = ::open(QFile::encodeName(lockFile).constData(), O_CREAT | O_RDWR, 0600);
    QVERIFY(lock >= 0);
    RecordingPrompts prompts;
    HelpProcessViewer viewer(prompts, site.program, kOpeningLimit);
    const HelpWindowId window = viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOC, 0);
    // The script writes its notes before echoing 'shown', so they are complete once the state is
    // Shown.
    QTRY_COMPARE(viewer.state(window), State::Shown);
    ::close(lock);
    // The secret and the lock are dropped only after the child started, so both existed while it
    // ran.
    qunsetenv("MOVELOG_TEST_SECRET");

    const QList<QByteArray> environment = FakeSite::noted(file, "env").split('\n');
    // Each noted variable's name, the text before '=', must be on the allowed list; the whole
    // variable is printed when one is not.
    for (const QByteArray &variable : environment) {
        if (!variable.isEmpty())
            QVERIFY2(HelpProcessViewer::allowedEnvironment().contains(
                         QString::fromLatin1(variable.left(variable.indexOf('=')))),
                variable.constData());
    }
    // QT_QPA_PLATFORM must reach the child with the parent's value.
    QVERIFY(environment.contains("QT_QPA_PLATFORM=" + qgetenv("QT_QPA_PLATFORM")));
    const QByteArray files = FakeSite::noted(file, "fds");
    // The fd listing shows link targets, so the lock file's path there would mean the descriptor
    // was inherited.
    QVERIFY2(!files.contains(QFile::encodeName(lockFile)), files.constData());
}

void tst_HelpProcessViewer::oneChildPerFileAskedForItsContentsAgain()
{
    FakeSite site;
    const QString file = site.helpFile("show");
    RecordingPrompts prompts;
    HelpProcessViewer viewer(prompts, site.program, kOpeningLimit);
    const HelpWindowId first = viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOC, 0);
    QTRY_COMPARE(viewer.state(first), State::Shown);
    // The second Open returns the same handle and writes a request to the running child's input
    // instead of starting another; although topic 7 is asked for, the request logged is
    // 'contents'.
    QCOMPARE(viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOPIC, 7), first);
    QTRY_COMPARE(FakeSite::noted(file, "requests"), "contents\n"_ba);
    // A different file gets its own child and handle.
    const HelpWindowId other
        = viewer.Open(nullptr, site.helpFile("show-other"), IHelpViewer::HH_DISPLAY_TOC, 0);
    QVERIFY(other != first && other != 0);
    QVERIFY(prompts.shown().isEmpty());
}

void tst_HelpProcessViewer::closingAndGoingEndTheChildren()
{
    FakeSite site;
    const QString closed = site.helpFile("show");
    const QString left = site.helpFile("hang");
    RecordingPrompts prompts;
    {
        // The 60 s limit keeps the timer from ending the hanging child, so only the viewer's
        // destruction can end it.
        HelpProcessViewer viewer(prompts, site.program, 60s);
        const HelpWindowId window = viewer.Open(nullptr, closed, IHelpViewer::HH_DISPLAY_TOC, 0);
        viewer.Open(nullptr, left, IHelpViewer::HH_DISPLAY_TOC, 0);
        QTRY_COMPARE(viewer.state(window), State::Shown);
        // Waits until the hanging child has noted its pid, so processGone can find it.
        QTRY_VERIFY(!FakeSite::noted(left, "pid").isEmpty());
        viewer.Close(window);
        // Close acts at once: before it returns, the state is Gone and the child has ended.
        QCOMPARE(viewer.state(window), State::Gone);
        QVERIFY(processGone(closed));
    }
    // Leaving the scope destroys the viewer, which must end the child still open.
    QVERIFY(processGone(left));
    // Windows closed by the station are not failures.
    QVERIFY(prompts.shown().isEmpty());
}

void tst_HelpProcessViewer::missingProgram()
{
    FakeSite site;
    const QString file = site.helpFile("show");
    const QString program = site.dir.filePath(u"no-such-viewer"_s);
    RecordingPrompts prompts;
    HelpProcessViewer viewer(prompts, program, kOpeningLimit);
    // A program that cannot start fails inside Open: a zero handle, and the prompt is already
    // shown.
    QCOMPARE(viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOC, 0), HelpWindowId(0));
    QCOMPARE(prompts.shown().size(), 1);
    // The text after 'could not be started: ' comes from the system, so only the start is
    // compared.
    const QString start = cannotBeShown(file, u"'"_s + program + u"' could not be started: "_s);
    QVERIFY2(prompts.shown()[0].text.startsWith(start), qPrintable(prompts.shown()[0].text));
}

void tst_HelpProcessViewer::realViewer_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("why"); // empty: shown

    // Only the first row must show; the others expect the real viewer's own reasons passed into
    // the prompt.
    QTest::newRow("our help file") << kHelpFile << QString();
    const QString deep = kRegressions + u"/deep-contents.chm"_s;
    QTest::newRow("contents 80 000 lists deep") << deep
                                                << u"The help file could not be read: "_s + deep
            + u" (contents: lists nested more than 64 levels deep)"_s;
    // A page from the sources stands for a file that is not compiled help.
    const QString notHelp = QStringLiteral(MOVELOG_SOURCE_DIR "/resources/help/index.html");
    QTest::newRow("not a help file") << notHelp
                                     << u"The help file could not be read: "_s + notHelp
            + u" (it is not a compiled help file)"_s;
}

void tst_HelpProcessViewer::realViewer()
{
    QFETCH(QString, file);
    QFETCH(QString, why);
    RecordingPrompts prompts;
    // The real viewer gets 20 s to open, the same span the polls below wait.
    HelpProcessViewer viewer(prompts, kHelpViewer, 20s);
    const HelpWindowId window = viewer.Open(nullptr, file, IHelpViewer::HH_DISPLAY_TOC, 0);
    if (why.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(viewer.state(window), State::Shown, 20000);
        QVERIFY(prompts.shown().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(prompts.shown().size(), 1, 20000);
    QCOMPARE(prompts.shown()[0].text, cannotBeShown(file, why));
}

QTEST_MAIN(tst_HelpProcessViewer)
#include "tst_HelpProcessViewer.moc"
