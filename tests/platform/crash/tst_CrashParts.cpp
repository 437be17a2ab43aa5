/*
 * Tests the reporter's parts without an event loop: password-protected archives, redaction of
 * secrets in text, writing and parsing crash records, resolving a record's stack offline, the
 * freeze watchdog driven by a manual clock, taking another thread's stack, and building delivery
 * addresses. Each test that writes records first points CrashRecordWriter at its own temporary
 * folder. The watchdog is given explicit millisecond times, so no test waits on a real clock.
 */
#include "platform/Exception.h"
#include "platform/crash/CrashRecord.h"
#include "platform/crash/CrashReport.h"
#include "platform/crash/FatalSignals.h"
#include "platform/crash/FreezeWatchdog.h"
#include "platform/crash/ReportArchive.h"
#include "platform/crash/ReportSenders.h"
#include "platform/crash/StackTrace.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace Qt::StringLiterals;

// The reporter's parts on their own: packing, redaction, records, the
// watchdog's clock logic, delivery descriptions.
class tst_CrashParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void archiveRoundTripNeedsThePassword();
    void redaction_data();
    void redaction();
    void recordWrittenAndParsed();
    void recordRejectsOtherText();
    void keptRecordOpensOnlyRegularModuleFiles_data();
    void keptRecordOpensOnlyRegularModuleFiles();
    void watchdogRecordsOneFreezeAndReportsRecovery();
    void anotherThreadReadsTheMainThreadsStack();
    void webAddress_data();
    void webAddress();
};

// Entries come back in the order written; a wrong or empty password, and a path in a folder that
// does not exist, all raise Exception.
void tst_CrashParts::archiveRoundTripNeedsThePassword()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"r.zip"_s);
    const QList<ReportArchive::Entry> entries { { u"report.txt"_s, "text of the report" },
        { u"screenshot.png"_s, QByteArray(5000, '\x7f') } };
    ReportArchive::write(path, entries, u"pa55"_s);
    const QList<ReportArchive::Entry> back = ReportArchive::read(path, u"pa55"_s);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0].name, u"report.txt"_s);
    QCOMPARE(back[0].content, QByteArray("text of the report"));
    QCOMPARE(back[1].content, entries[1].content);
    QVERIFY_THROWS_EXCEPTION(Exception, ReportArchive::read(path, u"wrong"_s));
    QVERIFY_THROWS_EXCEPTION(Exception, ReportArchive::read(path, QString()));
    QVERIFY_THROWS_EXCEPTION(
        Exception, ReportArchive::write(dir.filePath(u"no/such/folder/r.zip"_s), entries, u"p"_s));
}

// The rows cover key=value passwords in several forms and secrets given as literal text; a matched
// value becomes five asterisks.
void tst_CrashParts::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("OLE DB string") << u"Provider=SQLOLEDB.1;Password=s3cr3t;User ID=sa"_s
                                   << u"Provider=SQLOLEDB.1;Password=*****;User ID=sa"_s;
    QTest::newRow("ODBC PWD in braces, any case")
        << u"DRIVER={FreeTDS};pwd={a;b};UID=x"_s << u"DRIVER={FreeTDS};pwd=*****;UID=x"_s;
    QTest::newRow("quoted, blanks around =")
        << u"Password = \"x y\"; more"_s << u"Password = *****; more"_s;
    QTest::newRow("provider variants")
        << u"Jet OLEDB:Database Password=x1;ProxyPassword=x2"_s
        << u"Jet OLEDB:Database Password=*****;ProxyPassword=*****"_s;
    // In a braced value a doubled closing brace stands for a literal brace, so "{a}};x1}" runs to
    // the single "}" before the ";"; a doubled quote works the same inside quotes.
    QTest::newRow("doubled closing brace and quote inside")
        << u"PWD={a}};x1};UID=u;Password=\"b\"\";x2\""_s << u"PWD=*****;UID=u;Password=*****"_s;
    QTest::newRow("literal secret anywhere")
        << u"login hunter22 failed"_s << u"login ***** failed"_s;
    // "abc" is in the secret list but is left alone here, while the longer literal secret is
    // replaced.
    QTest::newRow("short secrets are not hunted") << u"a abc b"_s << u"a abc b"_s;
}

void tst_CrashParts::redaction()
{
    QFETCH(QString, text);
    QTEST(CrashReport::redacted(text, { u"hunter22"_s, u"abc"_s, QString() }), "expected");
}

// Writes one Freeze record and parses it back: the newline in the message comes back as a space,
// and both stack addresses, the pid and the memory map are kept.
void tst_CrashParts::recordWrittenAndParsed()
{
    QTemporaryDir dir;
    QVERIFY(CrashRecordWriter::setFolder(dir.path()));
    void *stack[] = { reinterpret_cast<void *>(0x1234), reinterpret_cast<void *>(0xabcdef) };
    QVERIFY(CrashRecordWriter::write(
        CrashRecord::Kind::Freeze, 0, 0, nullptr, "stuck\nfor a while", stack, 2, nullptr));
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].endsWith(u".record"_s));
    QFile file(dir.filePath(files[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const CrashRecord record = CrashRecord::parse(file.readAll());
    QCOMPARE(record.kind, CrashRecord::Kind::Freeze);
    QCOMPARE(record.message, u"stuck for a while"_s);
    QCOMPARE(record.stack, (QList<std::uintptr_t> { 0x1234, 0xabcdef }));
    QCOMPARE(record.pid, QCoreApplication::applicationPid());
    // The record's time must lie within 600 seconds of now.
    QVERIFY(qAbs(record.time.secsTo(QDateTime::currentDateTime())) < 600);
    QVERIFY(record.maps.contains("tst_CrashParts"));
}

void tst_CrashParts::recordRejectsOtherText()
{
    // Text that is not a record raises Exception instead of giving an empty record.
    QVERIFY_THROWS_EXCEPTION(Exception, CrashRecord::parse("\x01\x02garbage"));
}

void tst_CrashParts::keptRecordOpensOnlyRegularModuleFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opened");
    QTest::newRow("FIFO") << u"fifo"_s << false;
    QTest::newRow("folder") << u"folder"_s << false;
    QTest::newRow("regular file") << u"file"_s << true;
}

// A record's module list may name anything. A FIFO would hold start-up for
// ever once opened: the test keeps one end open itself so that an open
// cannot hang it, and watches for any open of the path.
void tst_CrashParts::keptRecordOpensOnlyRegularModuleFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, opened);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"libmodule.so"_s);
    const QByteArray native = QFile::encodeName(path);
    int held = -1;
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        // O_NONBLOCK lets this test's own open of the FIFO return at once.
        held = ::open(native.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(held >= 0);
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a module");
    }
    // The watch is added before resolution; it is non-blocking, so read returns -1 when no IN_OPEN
    // event was queued, and got > 0 only if the path was opened.
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watcher >= 0);
    QVERIFY(::inotify_add_watch(watcher, native.constData(), IN_OPEN) >= 0);

    // One line in the memory-map layout: address range, permissions, offset, device, inode and
    // path.
    const QByteArray maps = "00400000-00500000 r-xp 00000000 00:00 0 " + native + '\n';
    const QList<StackFrame> frames = StackTrace::resolveOffline({ 0x400100 }, maps);

    // Aligned so the buffer can hold inotify_event records.
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watcher, events, sizeof events);
    ::close(watcher);
    if (held >= 0)
        ::close(held);
    QCOMPARE(got > 0, opened);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames[0].Module, path);
    QCOMPARE(frames[0].ModuleOffset, std::uintptr_t(0x100));
    QVERIFY(frames[0].Function.isEmpty());
}

// The beat is at 1000 ms; a poll at 60,999 ms (59,999 after the beat) sees no freeze, and one at
// 61,000 (exactly 60 s after) writes a record.
void tst_CrashParts::watchdogRecordsOneFreezeAndReportsRecovery()
{
    QTemporaryDir dir;
    QVERIFY(CrashRecordWriter::setFolder(dir.path()));
    int recovered = 0;
    const auto watchdog = FreezeWatchdog::manual(60, [&] { ++recovered; });
    watchdog->beat(1000);
    QVERIFY(!watchdog->poll(60'999));
    QVERIFY(watchdog->poll(61'000));
    // At 90,000 it is still frozen, but no second record is written.
    QVERIFY(!watchdog->poll(90'000)); // one record per freeze
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    QCOMPARE(recovered, 0);
    // The first beat after a freeze calls the recovery callback once; a later beat does not call
    // it again.
    watchdog->beat(91'000);
    QCOMPARE(recovered, 1);
    watchdog->beat(92'000);
    QCOMPARE(recovered, 1);
}

// The main thread waits in a function of its own while another thread
// takes its stack, as the watchdog does with a frozen event loop.
[[gnu::noinline]] static QList<std::uintptr_t> stackWhileWaitingForAThread()
{
    QList<std::uintptr_t> stack;
    const auto mainThread = static_cast<unsigned long>(pthread_self());
    // Captures by reference; the join below keeps stack alive until the thread is done.
    std::thread watcher([&] {
        void *frames[64];
        // Takes at most 64 frames of the main thread while that thread is blocked in join.
        const int depth = FatalSignals::captureThreadStack(mainThread, frames, 64);
        for (int i = 0; i < depth; ++i)
            stack.append(reinterpret_cast<std::uintptr_t>(frames[i]));
    });
    watcher.join();
    return stack;
}

void tst_CrashParts::anotherThreadReadsTheMainThreadsStack()
{
    QTemporaryDir dir;
    // Installed first; the capture interrupts the main thread through the handler this sets up.
    QVERIFY(FatalSignals::install(dir.path()));
    const QList<StackFrame> frames = StackTrace::resolve(stackWhileWaitingForAThread());
    // Interrupted where it waits, not in the interrupting handler.
    QVERIFY(!frames.isEmpty());
    // Frame 0 must not be the interrupting handler itself.
    QVERIFY2(!frames[0].Function.contains(u"onStackCapture"_s), qPrintable(frames[0].Function));
    const QString text = StackTrace::toText(frames);
    QVERIFY2(text.contains(u"stackWhileWaitingForAThread"_s), qPrintable(text));
    QVERIFY2(text.contains(u"anotherThreadReadsTheMainThreadsStack"_s), qPrintable(text));
}

// The rows show that the scheme follows the sender kind and the SSL flag, the port is always
// written out, any login in the URL is dropped, and a URL without a scheme gets http.
void tst_CrashParts::webAddress_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("expected");
    QTest::newRow("HTTP") << 0 << false << u"http://r.test/Scripts/x.exe"_s << 80
                          << u"http://r.test:80/Scripts/x.exe"_s;
    QTest::newRow("TLS switches the scheme")
        << 0 << true << u"http://r.test/up"_s << 443 << u"https://r.test:443/up"_s;
    QTest::newRow("FTP to the URL's path")
        << 1 << false << u"http://r.test/in/"_s << 21 << u"ftp://r.test:21/in/"_s;
    QTest::newRow("login in the URL dropped")
        << 0 << false << u"http://u:p@r.test/up"_s << 8080 << u"http://r.test:8080/up"_s;
    QTest::newRow("no scheme") << 0 << false << u"r.test/up"_s << 80 << u"http://r.test:80/up"_s;
}

void tst_CrashParts::webAddress()
{
    QFETCH(int, sender);
    QFETCH(bool, ssl);
    QFETCH(QString, url);
    QFETCH(int, port);
    WebDelivery web;
    // The int column becomes a WebSenderKind; the rows use 0 and 1.
    web.Sender = WebSenderKind(sender);
    web.SSL = ssl;
    web.URL = url;
    web.Port = port;
    QTEST(ReportSenders::webAddress(web), "expected");
}

QTEST_GUILESS_MAIN(tst_CrashParts)
#include "tst_CrashParts.moc"
