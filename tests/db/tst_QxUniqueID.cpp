/*
 * Tests the 22-character unique keys: keys made from GUID text for known GUIDs, rejection of
 * malformed hexadecimal digit strings, and the shape and distinctness of fresh keys. The data rows
 * show that each key digit holds 6 bits, with the last digit lowest. The 128 GUID bits fill 21
 * digits of 6 bits, leaving 2 bits for the first digit, so that digit only runs from 0 to 3.
 */
#include "db/QxUniqueID.h"

#include <QSet>
#include <QTest>

class tst_QxUniqueID : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void knownGuids_data();
    void knownGuids();
    void rejectsMalformedDigits_data();
    void rejectsMalformedDigits();
    void freshKeysAreWellFormedAndDistinct();
};

void tst_QxUniqueID::knownGuids_data()
{
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("key");

    QTest::newRow("all zeros") << QStringLiteral("{00000000-0000-0000-0000-000000000000}")
                               << QString(22, QLatin1Char('0'));
    QTest::newRow("all F") << QStringLiteral("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")
                           << QStringLiteral("3") + QString(21, QLatin1Char('|'));
    // Braces are optional and lower-case digits read the same as upper-case, since this row gives
    // the same key as "all F".
    QTest::newRow("lower-case F") << QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff")
                                  << QStringLiteral("3") + QString(21, QLatin1Char('|'));
    QTest::newRow("sample") << QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}")
                            << QStringLiteral("0ID5PuchpUy18qLdYQlDxm");
    // A GUID value of 1 touches only the last key digit, which becomes "1".
    QTest::newRow("lowest bit") << QStringLiteral("{00000000-0000-0000-0000-000000000001}")
                                << QString(21, QLatin1Char('0')) + QStringLiteral("1");
    // Hex 40 is 64, one past the 6-bit maximum of 63. It carries into the second-to-last digit: 64
    // = 1×64 + 0, giving "…10".
    QTest::newRow("bit 6 carries into the next digit")
        << QStringLiteral("{00000000-0000-0000-0000-000000000040}")
        << QString(20, QLatin1Char('0')) + QStringLiteral("10");
}

void tst_QxUniqueID::knownGuids()
{
    QFETCH(QString, guid);
    QFETCH(QString, key);
    QCOMPARE(UniqueKeyFromGuidText(guid), key);
}

// Only exactly 32 hexadecimal digits give a value. The rows fail on being empty, on 31 or 33
// digits, and on one non-hex character among 32.
void tst_QxUniqueID::rejectsMalformedDigits_data()
{
    QTest::addColumn<QString>("digits");
    QTest::newRow("empty") << QString();
    QTest::newRow("31 digits") << QString(31, QLatin1Char('A'));
    QTest::newRow("33 digits") << QString(33, QLatin1Char('A'));
    QTest::newRow("not hexadecimal") << QString(31, QLatin1Char('A')) + QLatin1Char('G');
}

void tst_QxUniqueID::rejectsMalformedDigits()
{
    QFETCH(QString, digits);
    QVERIFY(!UniqueKeyFromHexDigits(digits).has_value());
}

// Over 1000 fresh keys, each must have UniqueKeyLength characters, a leading digit from 0 to 3,
// and only characters from UniqueKeyAlphabet. The set must end with 1000 entries, so no key
// repeats.
void tst_QxUniqueID::freshKeysAreWellFormedAndDistinct()
{
    const QString alphabet = QString::fromLatin1(UniqueKeyAlphabet);
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i) {
        const QString key = NewUniqueKey();
        QCOMPARE(key.size(), UniqueKeyLength);
        QVERIFY2(QStringLiteral("0123").contains(key.front()), qPrintable(key));
        for (QChar c : key)
            QVERIFY2(alphabet.contains(c), qPrintable(key));
        seen.insert(key);
    }
    QCOMPARE(seen.size(), 1000);
}

QTEST_APPLESS_MAIN(tst_QxUniqueID)
#include "tst_QxUniqueID.moc"
