/*
 * Exercises LocalFileSystemProbe directly. Single mount-table lines are parsed into a mount point
 * and sorted into a volume kind, and a table file shows that a later mount on the same point
 * replaces the earlier one. existingFile must find a file on disk whatever letter case, separators
 * or dot-dot the asked path has, both as an absolute path and relative to the current directory.
 */
#include "config/FileSystemProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(IFileSystemProbe::VolumeKind)

class tst_FileSystemProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mountTableKinds_data();
    void mountTableKinds();
    void laterMountOnTheSamePointHidesTheEarlier();
    void existingFileIgnoresLetterCase_data();
    void existingFileIgnoresLetterCase();
};

void tst_FileSystemProbe::mountTableKinds_data()
{
    using Kind = IFileSystemProbe::VolumeKind;
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("local disk") << QByteArray("/dev/sda2 / ext4 rw,relatime 0 0") << u"/"_s
                                << Kind::Fixed;
    QTest::newRow("container root")
        << QByteArray("overlay / overlay rw 0 0") << u"/"_s << Kind::Fixed;
    QTest::newRow("removable stick")
        << QByteArray("/dev/sdb1 /media/stick vfat rw 0 0") << u"/media/stick"_s << Kind::Other;
    QTest::newRow("optical disc") << QByteArray("/dev/sr0 /media/cdrom iso9660 ro 0 0")
                                  << u"/media/cdrom"_s << Kind::Other;
    QTest::newRow("DVD") << QByteArray("/dev/sr1 /media/dvd udf ro 0 0") << u"/media/dvd"_s
                         << Kind::Other;
    QTest::newRow("NFS share") << QByteArray("srv:/export /mnt/site nfs4 rw 0 0") << u"/mnt/site"_s
                               << Kind::Network;
    QTest::newRow("SMB share") << QByteArray("//srv/site /mnt/smb cifs rw 0 0") << u"/mnt/smb"_s
                               << Kind::Network;
    QTest::newRow("pseudo") << QByteArray("proc /proc proc rw 0 0") << u"/proc"_s << Kind::Other;
    QTest::newRow("memory") << QByteArray("tmpfs /run tmpfs rw 0 0") << u"/run"_s << Kind::Other;
    // Mount tables write a blank inside a path as the octal escape \040, which parseMountTable
    // must turn back into a space.
    QTest::newRow("escaped blank in the mount point")
        << QByteArray("/dev/sda3 /srv/Site\\040Data ext4 rw 0 0") << u"/srv/Site Data"_s
        << Kind::Fixed;
}

void tst_FileSystemProbe::mountTableKinds()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, mountPoint);
    QFETCH(IFileSystemProbe::VolumeKind, kind);

    // Decides removability from the device name alone, so results do not depend on the machine's
    // disks; the three rows with such a device come out Other whatever their file system.
    const auto removable = [](const QString &device) {
        return device == u"/dev/sdb1"_s || device.startsWith(u"/dev/sr"_s);
    };
    const auto mounts = LocalFileSystemProbe::parseMountTable(line + '\n');
    QCOMPARE(mounts.size(), 1);
    QCOMPARE(mounts[0].mountPoint, mountPoint);
    QCOMPARE(LocalFileSystemProbe::kindOf(mounts[0], removable), kind);
}

void tst_FileSystemProbe::laterMountOnTheSamePointHidesTheEarlier()
{
    QTemporaryDir dir;
    QFile table(dir.filePath(u"mounts"_s));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // The root's device does not exist and still comes out Fixed; neither the empty last line nor
    // the repeated mount point adds a second entry.
    table.write("/dev/nonexistent1 / ext4 rw 0 0\n"
                "srv:/export /mnt/site nfs rw 0 0\n"
                "tmpfs /mnt/site tmpfs rw 0 0\n"
                "\n");
    table.close();

    const LocalFileSystemProbe probe(u"/opt/prog"_s, table.fileName());
    QCOMPARE(probe.mountPoints(), QStringList({ u"/"_s, u"/mnt/site"_s }));
    QCOMPARE(probe.volumeKind(u"/"_s), IFileSystemProbe::VolumeKind::Fixed);
    // The kind comes from the later tmpfs line, so Other rather than Network, and a trailing slash
    // on the root is accepted.
    QCOMPARE(probe.volumeKind(u"/mnt/site/"_s), IFileSystemProbe::VolumeKind::Other);
    // "/nowhere" lies under "/" yet comes out Other, so volumeKind looks the root up as a mount
    // point and does not search for an enclosing mount.
    QCOMPARE(probe.volumeKind(u"/nowhere"_s), IFileSystemProbe::VolumeKind::Other);
}

void tst_FileSystemProbe::existingFileIgnoresLetterCase_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected"); // relative to the temporary root; empty: not found

    QTest::newRow("exact") << u"Site/Orvik.Cfg/Orvik.ini"_s << u"Site/Orvik.Cfg/Orvik.ini"_s;
    QTest::newRow("every name in another case")
        << u"SITE/ORVIK.CFG/orvik.ini"_s << u"Site/Orvik.Cfg/Orvik.ini"_s;
    QTest::newRow("backslashes") << u"site\\orvik.cfg\\ORVIK.INI"_s
                                 << u"Site/Orvik.Cfg/Orvik.ini"_s;
    QTest::newRow("dot-dot") << u"Site/Other/../Orvik.Cfg/Orvik.ini"_s
                             << u"Site/Orvik.Cfg/Orvik.ini"_s;
    QTest::newRow("a folder is no file") << u"site/orvik.cfg"_s << QString();
    QTest::newRow("missing") << u"Site/Orvik.Cfg/Fieldnet.ini"_s << QString();
    QTest::newRow("missing folder") << u"Site/Nowhere/Orvik.ini"_s << QString();
}

void tst_FileSystemProbe::existingFileIgnoresLetterCase()
{
    QFETCH(QString, asked);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(u"Site/Orvik.Cfg"_s));
    // Site/Other exists so the dot-dot row passes through a real folder.
    QVERIFY(QDir(root.path()).mkpath(u"Site/Other"_s));
    QFile file(root.filePath(u"Site/Orvik.Cfg/Orvik.ini"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    const LocalFileSystemProbe probe(u"/opt/prog"_s);
    // The expected path is the one on disk, so the probe must answer with the stored spelling, not
    // the asked one.
    const QString wanted = expected.isEmpty() ? QString() : root.filePath(expected);
    QCOMPARE(probe.existingFile(root.path() + u'/' + asked), wanted);

    // Relative paths start from the current directory.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.path()));
    const QString relative = probe.existingFile(asked);
    // The old directory is restored before comparing, because a failing QCOMPARE returns at once
    // and would leave the current directory changed for later rows.
    QDir::setCurrent(previous);
    QCOMPARE(relative, wanted);
}

QTEST_APPLESS_MAIN(tst_FileSystemProbe)
#include "tst_FileSystemProbe.moc"
