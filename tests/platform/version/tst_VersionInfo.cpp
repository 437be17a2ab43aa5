/*
 * Checks the version reader against real binaries: the test program itself and a probe library
 * built with it, whose expected strings come from the build definitions PROJECT_VERSION_TEXT and
 * VERSION_PROBE. Each data function builds rows that the slot of the same name fetches, so each
 * check runs once per row. Besides key lookups, it covers files that cannot be parsed, the version
 * part taken from shared-library file names, and the list of modules loaded in the running
 * process.
 */
#include "platform/sysinfo/SystemInfo.h"
#include "platform/version/LoadedModules.h"
#include "platform/version/VersionInfo.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_VersionInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void compiledIn_data();
    void compiledIn();
    void unreadableFiles_data();
    void unreadableFiles();
    void sharedLibraryVersion_data();
    void sharedLibraryVersion();
    void loadedModulesListOursAndLibraries();
};

void tst_VersionInfo::compiledIn_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    const QString self = SystemInfo::programFilePath();
    // The expected file version is the project version text with a fourth part of zero appended,
    // so a project version of 1.4.2 is expected as 1.4.2.0.
    const QString version = QStringLiteral(PROJECT_VERSION_TEXT) + u".0"_s;
    QTest::newRow("file version") << self << u"FileVersion"_s << version;
    QTest::newRow("description") << self << u"FileDescription"_s << u"Version information test"_s;
    QTest::newRow("product") << self << u"ProductName"_s << u"Wardex Jail Management"_s;
    QTest::newRow("custom key") << self << u"DataAccessMethod"_s << u"SQL Server, Embedded"_s;
    // A key the file does not carry still leaves the info valid, and Value returns the fixed text
    // "Value Not Available" rather than an empty string.
    QTest::newRow("absent key") << self << u"NoSuchKey"_s << u"Value Not Available"_s;
    QTest::newRow("library") << QStringLiteral(VERSION_PROBE) << u"FileDescription"_s
                             << u"Version probe"_s;
    // The custom key is present in the program but not in the probe, so the same lookup shows that
    // keys are read per file.
    QTest::newRow("library without the custom key")
        << QStringLiteral(VERSION_PROBE) << u"DataAccessMethod"_s << u"Value Not Available"_s;
}

void tst_VersionInfo::compiledIn()
{
    QFETCH(QString, file);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const TVersionInfo info(file);
    QVERIFY(info.Valid());
    QCOMPARE(info.Value(key), value);
}

void tst_VersionInfo::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("truncateTo"); // -1: keep all

    QFile self(SystemInfo::programFilePath());
    QVERIFY(self.open(QIODevice::ReadOnly));
    // The program's own bytes give a real ELF image to cut down; the first 64 bytes hold the
    // header and none of the sections after it.
    const QByteArray elf = self.readAll();
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    QTest::newRow("text") << "FileVersion=1.0\0"_ba << qint64(-1);
    QTest::newRow("elf header only") << elf << qint64(64);
    // The section headers sit at the end of the file.
    QTest::newRow("truncated before the section headers") << elf << qint64(elf.size() - 100);
}

void tst_VersionInfo::unreadableFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, truncateTo);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"module"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A negative truncateTo writes the content whole; otherwise only the first truncateTo bytes
    // are kept, which gives a file that starts like a valid ELF image but ends early.
    file.write(truncateTo < 0 ? content : content.left(truncateTo));
    file.close();

    const TVersionInfo info(path);
    QVERIFY(!info.Valid());
    QCOMPARE(info.FileVersion(), u"Value Not Available"_s);
    // moduleVersion reports an unreadable file as an empty string, while TVersionInfo reports it
    // through Valid and the fixed text.
    QCOMPARE(moduleVersion(path), QString());
    // A path that does not exist is also invalid, and this is checked again on every data row.
    QVERIFY(!TVersionInfo(dir.filePath(u"missing"_s)).Valid());
}

void tst_VersionInfo::sharedLibraryVersion_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("version");
    // The expected version is what follows ".so." in the name; a name without that part, or one
    // that is not a library, gives an empty string.
    QTest::newRow("full") << u"libQt6Core.so.6.4.2"_s << u"6.4.2"_s;
    QTest::newRow("soname") << u"libc.so.6"_s << u"6"_s;
    QTest::newRow("unversioned") << u"libfoo.so"_s << QString();
    QTest::newRow("vdso") << u"linux-vdso.so.1"_s << u"1"_s;
    QTest::newRow("not a library") << u"movelog"_s << QString();
}

void tst_VersionInfo::sharedLibraryVersion()
{
    QFETCH(QString, fileName);
    QFETCH(QString, version);
    QCOMPARE(::sharedLibraryVersion(fileName), version);
}

void tst_VersionInfo::loadedModulesListOursAndLibraries()
{
    // Loading the probe first makes it one of the process's modules, so the list must include a
    // library of ours besides the program.
    QLibrary probe(QStringLiteral(VERSION_PROBE));
    QVERIFY2(probe.load(), qPrintable(probe.errorString()));
    const QList<LoadedModule> modules = loadedModules();
    QVERIFY(!modules.isEmpty());
    // The running program must come first, with the same appended version as its compiled-in file
    // version.
    QCOMPARE(modules.first().path, SystemInfo::programFilePath());
    QCOMPARE(modules.first().version, QStringLiteral(PROJECT_VERSION_TEXT) + u".0"_s);

    // Modules are matched by name prefix, so the versioned suffix of the file name need not be
    // known; the first match is used.
    auto find = [&](const QString &prefix) {
        return std::find_if(modules.cbegin(), modules.cend(),
            [&](const LoadedModule &m) { return m.name.startsWith(prefix); });
    };
    const auto qt = find(u"libQt6Core.so"_s);
    QVERIFY(qt != modules.cend());
    QVERIFY(qt->path.startsWith(u'/'));
    QVERIFY2(qt->version.startsWith(u"6."_s), qPrintable(qt->version));
    const auto ours = find(u"libversion_probe"_s);
    QVERIFY(ours != modules.cend());
    QCOMPARE(ours->version, QStringLiteral(PROJECT_VERSION_TEXT) + u".0"_s);
    probe.unload();
}

QTEST_GUILESS_MAIN(tst_VersionInfo)
#include "tst_VersionInfo.moc"
