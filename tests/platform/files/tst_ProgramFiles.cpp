/*
 * Tests how ProgramFiles picks a folder for a named file. Each lookupOrder row builds a "beside"
 * and a "data" folder in a temporary directory and puts a file, or a folder of the same name, in
 * some of them. It then checks both find and candidates. A last test checks the folders that
 * ProgramFiles::installed() searches.
 */
#include "platform/files/ProgramFiles.h"

#include "platform/sysinfo/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The program's own files are looked for beside it, then in the installed
// data folder.
class tst_ProgramFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookupOrder_data();
    void lookupOrder();
    void installedLooksBesideTheProgramFirst();
};

void tst_ProgramFiles::lookupOrder_data()
{
    // The places are "beside" (the program's folder) and "data" (the
    // installed data folder): `files` hold the file, `folders` a folder
    // of that name.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("found");

    QTest::newRow("beside only") << QStringList { u"beside"_s } << QStringList() << u"beside"_s;
    QTest::newRow("data folder only") << QStringList { u"data"_s } << QStringList() << u"data"_s;
    QTest::newRow("both: beside wins")
        << QStringList { u"beside"_s, u"data"_s } << QStringList() << u"beside"_s;
    QTest::newRow("neither") << QStringList() << QStringList() << QString();
    // A folder named CheckIn.Wav sits beside, so find must skip an entry that is not a file and
    // fall through to data.
    QTest::newRow("a folder of that name beside is passed over")
        << QStringList { u"data"_s } << QStringList { u"beside"_s } << u"data"_s;
}

void tst_ProgramFiles::lookupOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, found);

    const QTemporaryDir root;
    const QDir dir(root.path());
    // Both folders exist in every row, so rows differ only in where CheckIn.Wav is.
    for (const QString &place : { u"beside"_s, u"data"_s })
        QVERIFY(dir.mkdir(place));
    for (const QString &place : files) {
        QFile file(dir.filePath(place + u"/CheckIn.Wav"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    for (const QString &place : folders)
        QVERIFY(dir.mkdir(place + u"/CheckIn.Wav"_s));

    // The folders are given beside first, and the "both: beside wins" row shows find checks them
    // in this order.
    const ProgramFiles programFiles({ dir.filePath(u"beside"_s), dir.filePath(u"data"_s) });
    QCOMPARE(programFiles.find(u"CheckIn.Wav"_s),
        found.isEmpty() ? QString() : dir.filePath(found + u"/CheckIn.Wav"_s));
    // candidates gives the path in each folder whether or not it exists, so every row expects the
    // same two paths.
    QCOMPARE(programFiles.candidates(u"CheckIn.Wav"_s),
        QStringList(
            { dir.filePath(u"beside/CheckIn.Wav"_s), dir.filePath(u"data/CheckIn.Wav"_s) }));
}

void tst_ProgramFiles::installedLooksBesideTheProgramFirst()
{
    const QString programFolder = QFileInfo(SystemInfo::programFilePath()).absolutePath();
    QCOMPARE(ProgramFiles::installed().folders(),
        QStringList({ programFolder, ProgramFiles::installedDataFolder() }));
    QVERIFY(QDir::isAbsolutePath(ProgramFiles::installedDataFolder()));
    QVERIFY(ProgramFiles::installedDataFolder().endsWith(u"/share/movelog"_s));
}

QTEST_MAIN(tst_ProgramFiles)
#include "tst_ProgramFiles.moc"
