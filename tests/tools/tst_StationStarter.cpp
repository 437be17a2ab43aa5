/*
 * Runs the site tool and a site's station starter as real processes. The first test has
 * create-site write a starter, then checks that standard output names its path, that it ends in an
 * exec line for the installed station, and that only its owner can use it. The second puts an
 * executable probe where the installed station would be and runs the starter from a folder holding
 * no site, directly or through a link. It expects the probe to report the site's Orvik.ini and the
 * arguments it was given.
 */
#include "SiteAdmin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A site made for an installed station (/usr/bin/movelog, outside any
// Orvik.App folder) carries a starter that runs the station in the site's
// root, where the station's site INI search finds the site's Orvik.ini.
class tst_StationStarter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createSiteWritesAStarterForTheInstalledStation();
    void theStationFindsTheSiteFromTheStarter_data();
    void theStationFindsTheSiteFromTheStarter();
};

void tst_StationStarter::createSiteWritesAStarterForTheInstalledStation()
{
    const QTemporaryDir dir;
    QProcess admin;
    admin.start(QStringLiteral(MOVELOG_ADMIN), { u"create-site"_s, dir.path() });
    QVERIFY(admin.waitForFinished(120000));
    QCOMPARE(admin.exitCode(), 0);
    const SiteLayout layout(dir.path());
    QVERIFY(QString::fromUtf8(admin.readAllStandardOutput()).contains(layout.stationStarter));

    QFile starter(layout.stationStarter);
    QVERIFY(starter.open(QIODevice::ReadOnly));
    // The starter must replace itself with the installed station, whose path sits in single
    // quotes, and pass every argument on unchanged through "$@".
    QVERIFY(starter.readAll().contains("exec '" + installedStation().toUtf8() + "' \"$@\""));
    // For the site's account only, like the rest of the site.
    struct stat status { };
    QCOMPARE(::stat(QFile::encodeName(layout.stationStarter).constData(), &status), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so the mode
    // must be exactly read, write and execute for the owner and nothing more.
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
    QCOMPARE(QFileInfo(installedStation()).fileName(), u"movelog"_s);
}

void tst_StationStarter::theStationFindsTheSiteFromTheStarter_data()
{
    QTest::addColumn<QString>("siteName");
    QTest::addColumn<QString>("stationFolder");
    QTest::addColumn<bool>("throughLink");

    QTest::newRow("started in place") << u"site"_s << u"bin"_s << false;
    QTest::newRow("through a link elsewhere") << u"site"_s << u"bin"_s << true;
    QTest::newRow("spaces and quotes in the paths")
        << u"the site's folder"_s << u"it's \"bin\""_s << false;
}

void tst_StationStarter::theStationFindsTheSiteFromTheStarter()
{
    QFETCH(QString, siteName);
    QFETCH(QString, stationFolder);
    QFETCH(bool, throughLink);

    const QTemporaryDir work;
    const QDir dir(work.path());
    const SiteLayout layout(dir.filePath(siteName));
    SiteAdmin::createSite(layout.root, false);
    // The probe stands where the installed station would: outside the site.
    QVERIFY(dir.mkpath(stationFolder));
    const QString station = dir.filePath(stationFolder + u"/movelog"_s);
    QVERIFY(QFile::copy(QStringLiteral(SITE_INI_PROBE), station));
    QVERIFY(QFile::setPermissions(station, QFile::ReadOwner | QFile::ExeOwner));
    writeStationStarter(layout, station);

    QString starter = layout.stationStarter;
    if (throughLink) {
        QVERIFY(dir.mkpath(u"home/bin"_s));
        starter = dir.filePath(u"home/bin/movelog-station"_s);
        // On Unix QFile::link makes a symbolic link, so this row starts the starter by a path in
        // another folder and still expects the same site to be found.
        QVERIFY(QFile::link(layout.stationStarter, starter));
    }
    // Started from somewhere that holds no site.
    QProcess run;
    run.setWorkingDirectory(dir.filePath(stationFolder));
    run.start(starter, { u"OFFICER"_s, u"FA"_s });
    QVERIFY(run.waitForFinished(30000));
    QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(run.readAllStandardOutput()).split(u'\n');
    // The probe is expected to print the INI it found first and its arguments after. Comparing
    // with the canonical path lets a temporary folder reached through a symbolic link still
    // compare equal.
    QCOMPARE(lines.value(0), QFileInfo(layout.orvikIni).canonicalFilePath());
    QCOMPARE(lines.mid(1, 2), QStringList({ u"OFFICER"_s, u"FA"_s }));
}

QTEST_MAIN(tst_StationStarter)
#include "tst_StationStarter.moc"
