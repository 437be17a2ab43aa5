/*
 * Writes a JailConfig.Ini with given text into a temporary folder and checks the offline settings
 * read back from it. Without the file or its Offline section, the journal is on and the maximum
 * age is 24 hours. Values that are not numbers, and a maximum age of 0, fall back to those same
 * defaults.
 */
#include "tracking/JailConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// What a site sets in JailConfig.Ini for a station that cannot reach its
// database.
class tst_JailConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsOfflineSettings_data();
    void readsOfflineSettings();
};

void tst_JailConfig::readsOfflineSettings_data()
{
    QTest::addColumn<QString>("file"); // empty: no JailConfig.Ini at all
    QTest::addColumn<bool>("journal");
    QTest::addColumn<int>("maxAgeHours");
    QTest::newRow("no file") << QString() << true << 24;
    QTest::newRow("no section") << u"[Scanner]\nAlwaysOn=1\n"_s << true << 24;
    QTest::newRow("paper during outages") << u"[Offline]\nJournal=0\n"_s << false << 24;
    QTest::newRow("on, two days") << u"[Offline]\nJournal=1\nMaxAgeHours=48\n"_s << true << 48;
    QTest::newRow("not a number") << u"[Offline]\nJournal=no\nMaxAgeHours=soon\n"_s << true << 24;
    QTest::newRow("no age at all") << u"[Offline]\nMaxAgeHours=0\n"_s << true << 24;
}

void tst_JailConfig::readsOfflineSettings()
{
    QFETCH(QString, file);
    QFETCH(bool, journal);
    QFETCH(int, maxAgeHours);
    QTemporaryDir dir;
    // Only the null string of the first row skips the file; an empty but non-null text would still
    // write an empty one.
    if (!file.isNull()) {
        QFile ini(dir.filePath(JailConfig::FileName()));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(file.toUtf8());
    }
    const JailConfig::OfflineSettings settings = JailConfig::ReadOfflineSettings(dir.path());
    QCOMPARE(settings.journal, journal);
    QCOMPARE(settings.maxAgeHours, maxAgeHours);
}

QTEST_GUILESS_MAIN(tst_JailConfig)
#include "tst_JailConfig.moc"
