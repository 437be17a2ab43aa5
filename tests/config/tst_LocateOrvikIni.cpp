/*
 * Tests the search order of LocateOrvikIni. The Windows cases run on a FakeFileSystemProbe that
 * has drive letters, a current directory of E:\Work and a list of files that exist. The Linux
 * cases build a real folder tree in a temporary directory. They pass LocalFileSystemProbe the
 * program path and a hand-written mount table, and switch the process's current directory for the
 * duration of the call. Both paths go through locateOrError, so each data row expects either a
 * found path or an error text.
 */
#include "FakeFileSystemProbe.h"

#include "config/OrvikCfg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The search order for the site INI file: drive-letter paths on a fake
// probe, the Linux rules on a real folder tree with its own mount table.
class tst_LocateOrvikIni : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowsSearchOrder_data();
    void windowsSearchOrder();
    void emptyNameSearchesForTheRunningProgram();
    void linuxSearchOrder_data();
    void linuxSearchOrder();
};

// Turns a thrown EIniFileException into the text "error: " followed by its message. This lets a
// failed search be compared as a plain string in the same expected column as a found path. Other
// exception types are not caught and fail the test.
static QString locateOrError(const QString &program, const IFileSystemProbe &probe)
{
    try {
        return LocateOrvikIni(program, probe);
    } catch (const EIniFileException &e) {
        return QStringLiteral("error: ") + e.message();
    }
}

void tst_LocateOrvikIni::windowsSearchOrder_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("drives");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    // These three paths are shared by the rows below. jail is a program under an Orvik.App folder,
    // appCfg is that folder's Orvik.Cfg sibling, and rootCfg is the drive-root Orvik.Cfg.
    const QString appCfg = QStringLiteral("C:\\Apps\\Orvik.Cfg\\Orvik.ini");
    const QString rootCfg = QStringLiteral("C:\\Orvik.Cfg\\Orvik.ini");
    const QString jail = QStringLiteral("C:\\Apps\\Orvik.App\\Jail\\prog.exe");

    QTest::newRow("beside the application folder wins over the drive root")
        << jail << u"C=F"_s << QStringList { rootCfg, appCfg } << appCfg;
    // The program path is written in lower case except for ORVIK, and the file exists in upper
    // case. The expected result keeps the program's prefix "c:\apps\" as written and appends the
    // fixed spelling "Orvik.Cfg\Orvik.ini".
    QTest::newRow("ORVIK.APP matched in any letter case, prefix kept as written")
        << u"c:\\apps\\ORVIK.app\\jail\\prog.exe"_s << u"C=F"_s
        << QStringList { u"C:\\APPS\\ORVIK.CFG\\ORVIK.INI"_s }
        << u"c:\\apps\\Orvik.Cfg\\Orvik.ini"_s;
    QTest::newRow("forward slashes separate folders too")
        << u"C:/Apps/Orvik.App/Jail/prog.exe"_s << u"C=F"_s << QStringList { appCfg } << appCfg;
    QTest::newRow("Fieldnet.ini beside the program wins over everything")
        << jail << u"C=F"_s
        << QStringList { appCfg, rootCfg, u"C:\\Apps\\Orvik.App\\Jail\\Fieldnet.ini"_s }
        << u"C:\\Apps\\Orvik.App\\Jail\\Fieldnet.ini"_s;
    // E:\Work is the fake probe's current directory, set in windowsSearchOrder. Its Orvik.Cfg wins
    // here over D:\Orvik.Cfg, even though the program lives on D.
    QTest::newRow("without ORVIK.APP the current directory comes first")
        << u"D:\\Tools\\prog.exe"_s << u"C=F D=F E=F"_s
        << QStringList { u"D:\\Orvik.Cfg\\Orvik.ini"_s, u"E:\\Work\\Orvik.Cfg\\Orvik.ini"_s }
        << u"E:\\Work\\Orvik.Cfg\\Orvik.ini"_s;
    // D carries code O here, the same code the scan row below skips. It is still searched because
    // it holds the program, and it is reached before C's root file.
    QTest::newRow("then the root of the program's own drive, even a CD-ROM")
        << u"D:\\Tools\\prog.exe"_s << u"C=F D=O"_s
        << QStringList { rootCfg, u"D:\\Orvik.Cfg\\Orvik.ini"_s } << u"D:\\Orvik.Cfg\\Orvik.ini"_s;
    // Both F and G hold the file, and F wins because the scan walks the letters upward. F carries
    // code N and G code F, so neither code is skipped by the scan.
    QTest::newRow("then C to Z in order")
        << u"D:\\Tools\\prog.exe"_s << u"C=F D=O F=N G=F"_s
        << QStringList { u"G:\\Orvik.Cfg\\Orvik.ini"_s, u"F:\\Orvik.Cfg\\Orvik.ini"_s }
        << u"F:\\Orvik.Cfg\\Orvik.ini"_s;
    // C and E carry code O and their files are ignored, so the first drive the scan accepts is H.
    QTest::newRow("the scan skips removable and optical drives")
        << u"D:\\Tools\\prog.exe"_s << u"C=O E=O H=F"_s
        << QStringList { rootCfg, u"E:\\Orvik.Cfg\\Orvik.ini"_s, u"H:\\Orvik.Cfg\\Orvik.ini"_s }
        << u"H:\\Orvik.Cfg\\Orvik.ini"_s;
    // A UNC program path under Orvik.App still finds the Orvik.Cfg beside that folder on the
    // share, ahead of C's root file.
    QTest::newRow("a share path finds its sibling Orvik.Cfg")
        << u"\\\\srv\\site\\Orvik.App\\Jail\\prog.exe"_s << u"C=F"_s
        << QStringList { rootCfg, u"\\\\srv\\site\\Orvik.Cfg\\Orvik.ini"_s }
        << u"\\\\srv\\site\\Orvik.Cfg\\Orvik.ini"_s;
    // Without Orvik.App on a share there is no drive root to try. C is skipped as code O, so the
    // scan lands on D.
    QTest::newRow("a share path has no drive root of its own")
        << u"\\\\srv\\site\\Tools\\prog.exe"_s << u"C=O D=F"_s
        << QStringList { rootCfg, u"\\\\srv\\site\\Orvik.Cfg\\Orvik.ini"_s,
               u"D:\\Orvik.Cfg\\Orvik.ini"_s }
        << u"D:\\Orvik.Cfg\\Orvik.ini"_s;
    QTest::newRow("a bare program name starts in the current directory")
        << u"prog.exe"_s << u"C=F"_s << QStringList { rootCfg, u"E:\\Work\\Fieldnet.ini"_s }
        << u"E:\\Work\\Fieldnet.ini"_s;
    // The only file sits inside Orvik.App itself, which is not one of the searched places. The
    // error text ends with a period.
    QTest::newRow("nothing anywhere")
        << jail << u"C=F D=N"_s << QStringList { u"C:\\Apps\\Orvik.App\\Orvik.ini"_s }
        << u"error: Orvik.ini not found."_s;
    // The program path starts with a blank. The file exists at the trimmed folder C:\Jail, yet it
    // is not returned, and the error names Fieldnet.ini without a trailing period.
    QTest::newRow("Fieldnet.ini seen only through the trimmed folder")
        << u" C:\\Jail\\prog.exe"_s << u"C=F"_s << QStringList { u"C:\\Jail\\Fieldnet.ini"_s }
        << u"error: Fieldnet.ini not found"_s;
}

void tst_LocateOrvikIni::windowsSearchOrder()
{
    QFETCH(QString, program);
    QFETCH(QString, drives);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    // A fresh probe is built for every row, so files and drives never carry over between rows.
    FakeFileSystemProbe probe;
    probe.m_currentDirectory = QStringLiteral("E:\\Work");
    probe.m_files = files;
    // setDrives parses the "letter=code" pairs that each row lists, separated by blanks.
    probe.setDrives(drives);
    QCOMPARE(locateOrError(program, probe), expected);
}

void tst_LocateOrvikIni::emptyNameSearchesForTheRunningProgram()
{
    FakeFileSystemProbe probe;
    // With an empty program name, the locator takes the running program's path from the probe's
    // m_program.
    probe.m_program = QStringLiteral("C:\\Apps\\Orvik.App\\Jail\\prog.exe");
    probe.m_files = QStringList { QStringLiteral("C:\\Apps\\Orvik.Cfg\\Orvik.ini") };
    QCOMPARE(LocateOrvikIni(QString(), probe), QStringLiteral("C:\\Apps\\Orvik.Cfg\\Orvik.ini"));
}

void tst_LocateOrvikIni::linuxSearchOrder_data()
{
    // Paths are relative to a temporary root; its mount table lists, in this
    // order: tmpfs "tmp", an optical disc "cd", an NFS share "nfs" and a
    // local disk "disk".
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    // Every path in these rows is relative to the temporary root; linuxSearchOrder prefixes it
    // before the call and before the compare.
    const QString diskRoot = QStringLiteral("disk/Orvik.Cfg/Orvik.ini");

    // Both the Orvik.App folder and the Orvik.Cfg file differ in letter case from the fixed names.
    // The file is returned with the case it has on disk.
    QTest::newRow("sibling of an Orvik.App folder in any letter case wins over a root one")
        << u"disk/apps/orvik.APP/jail/prog"_s
        << QStringList { diskRoot, u"disk/apps/ORVIK.CFG/orvik.INI"_s }
        << u"disk/apps/ORVIK.CFG/orvik.INI"_s;
    QTest::newRow("Fieldnet.ini beside the program wins")
        << u"disk/apps/Orvik.App/jail/prog"_s
        << QStringList { diskRoot, u"disk/apps/Orvik.Cfg/Orvik.ini"_s,
               u"disk/apps/Orvik.App/jail/FIELDNET.INI"_s }
        << u"disk/apps/Orvik.App/jail/FIELDNET.INI"_s;
    // A program path that starts with a backslash gets the temporary root rewritten with
    // backslashes in linuxSearchOrder, so the whole path uses backslashes.
    QTest::newRow("backslashes separate folders too")
        << u"\\disk\\apps\\Orvik.App\\jail\\prog"_s
        << QStringList { diskRoot, u"disk/apps/Orvik.Cfg/Orvik.ini"_s }
        << u"disk/apps/Orvik.Cfg/Orvik.ini"_s;
    QTest::newRow("without Orvik.App the current directory comes first")
        << u"disk/tools/prog"_s << QStringList { diskRoot, u"work/orvik.cfg/Orvik.ini"_s }
        << u"work/orvik.cfg/Orvik.ini"_s;
    QTest::newRow("then the root of the file system holding the program")
        << u"disk/tools/prog"_s << QStringList { u"nfs/Orvik.Cfg/Orvik.ini"_s, diskRoot }
        << diskRoot;
    // cd is mounted as iso9660. It is still searched because the program lives on it, and it is
    // reached before nfs.
    QTest::newRow("even when that is an optical disc")
        << u"cd/prog"_s << QStringList { u"nfs/Orvik.Cfg/Orvik.ini"_s, u"cd/Orvik.Cfg/Orvik.ini"_s }
        << u"cd/Orvik.Cfg/Orvik.ini"_s;
    // The program lies outside every mount. The scan follows the mount-table order, so nfs, listed
    // third, comes before disk, listed fourth.
    QTest::newRow("then disks and shares in mount-table order")
        << u"elsewhere/prog"_s << QStringList { diskRoot, u"nfs/Orvik.Cfg/Orvik.ini"_s }
        << u"nfs/Orvik.Cfg/Orvik.ini"_s;
    // tmp (tmpfs) and cd (iso9660) are passed over, even though both are listed earlier in the
    // mount table than disk.
    QTest::newRow("pseudo and optical file systems are not scanned")
        << u"elsewhere/prog"_s
        << QStringList { u"tmp/Orvik.Cfg/Orvik.ini"_s, u"cd/Orvik.Cfg/Orvik.ini"_s, diskRoot }
        << diskRoot;
    // Creating "Orvik.ini/readme" makes Orvik.ini a folder, and the search must not accept it as
    // the file.
    QTest::newRow("a folder named Orvik.ini is no file")
        << u"elsewhere/prog"_s << QStringList { u"disk/Orvik.Cfg/Orvik.ini/readme"_s }
        << u"error: Orvik.ini not found."_s;
}

void tst_LocateOrvikIni::linuxSearchOrder()
{
    QFETCH(QString, program);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    // The temporary root and everything in it are removed when root goes out of scope at the end
    // of the row.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString base = root.path();
    // Each listed file is created empty after its parent folders are made. Only its existence
    // matters to the probe.
    for (const QString &file : files) {
        QVERIFY(QDir(base).mkpath(QFileInfo(file).path()));
        QFile f(base + u'/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The work folder is created even when no row file lies in it, because the process's current
    // directory is moved there below.
    QVERIFY(QDir(base).mkpath(QStringLiteral("work")));

    QFile mounts(base + QStringLiteral("/mounts"));
    QVERIFY(mounts.open(QIODevice::WriteOnly));
    // Each mount line is device, mount point, type, options and two numbers. The mount points are
    // absolute paths under base, in the order the data comments assume.
    mounts.write(QStringLiteral("tmpfs %1/tmp tmpfs rw 0 0\n"
                                "/dev/sr0 %1/cd iso9660 ro 0 0\n"
                                "server:/export %1/nfs nfs4 rw 0 0\n"
                                "/dev/nonexistent1 %1/disk ext4 rw 0 0\n")
                     .arg(base)
                     .toUtf8());
    mounts.close();

    // Example: with base "/tmp/x", the program "\disk\apps\Orvik.App\jail\prog" becomes
    // "\tmp\x\disk\apps\Orvik.App\jail\prog". Any other program is joined to base with a slash.
    const QString programPath = program.startsWith(u'\\')
        ? QString(base).replace(u'/', u'\\') + program
        : base + u'/' + program;
    const LocalFileSystemProbe probe(programPath, mounts.fileName());
    // The current directory is process-wide, so it is saved here and restored right after the
    // call, before any compare can end the row.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(base + QStringLiteral("/work")));
    const QString found = locateOrError(programPath, probe);
    QDir::setCurrent(previous);

    // Error rows compare verbatim; any other expected path gets base prepended.
    QCOMPARE(
        found, expected.startsWith(QLatin1String("error: ")) ? expected : base + u'/' + expected);
}

QTEST_GUILESS_MAIN(tst_LocateOrvikIni)
#include "tst_LocateOrvikIni.moc"
