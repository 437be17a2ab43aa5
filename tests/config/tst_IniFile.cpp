/*
 * Checks IniFile read from text and loaded from files. The readString rows cover names, values,
 * comments and repeated keys and sections. The readInteger rows pin which integer spellings are
 * accepted and which fall back to the default, and readBool builds on that reading. The file tests
 * cover encoding detection, a missing file, a file that cannot be opened and the size limit; the
 * last two must throw EIniFileException.
 */
#include "config/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_IniFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readString_data();
    void readString();
    void readInteger_data();
    void readInteger();
    void readBoolTreatsAnyNonZeroIntegerAsTrue();
    void decodesByteOrderMarksAndWesternText_data();
    void decodesByteOrderMarksAndWesternText();
    void missingFileReadsAsEmpty();
    void unreadableFileIsAnError();
    void sizeLimit_data();
    void sizeLimit();
};

void tst_IniFile::readString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // HelpPath and LogPath each appear twice for Paths, and the first value is the one read, even
    // when the second is under the repeated [paths] header. NoEquals has no '=' and is no key at
    // all.
    const QString site = u"[DataProvider]\r\n"
                         u"ConnStr=Provider=SQLOLEDB.1;Password=\"a;b\";Data Source=srv\r\n"
                         u"  [ Paths ]  \r\n"
                         u"  HelpPath =  C:\\Help\\  \r\n"
                         u"; LogPath=C:\\Commented\r\n"
                         u"LogPath=C:\\Log ; not a comment\r\n"
                         u"HelpPath=C:\\Second\r\n"
                         u"NoEquals\r\n"
                         u"[paths]\r\n"
                         u"LibPath=..\\Lib\r\n"
                         u"LogPath=C:\\Later\r\n"
                         u"Empty=\r\n"_s;

    QTest::newRow("value keeps every = and ; after the first =")
        << site << u"DataProvider"_s << u"ConnStr"_s
        << u"Provider=SQLOLEDB.1;Password=\"a;b\";Data Source=srv"_s;
    QTest::newRow("section and key names ignore letter case")
        << site << u"DATAPROVIDER"_s << u"connstr"_s
        << u"Provider=SQLOLEDB.1;Password=\"a;b\";Data Source=srv"_s;
    QTest::newRow("blanks around names and values dropped")
        << site << u"Paths"_s << u"HelpPath"_s << u"C:\\Help\\"_s;
    QTest::newRow("a ; starts a comment only at the start of a line")
        << site << u"Paths"_s << u"LogPath"_s << u"C:\\Log ; not a comment"_s;
    QTest::newRow("a repeated section adds its keys")
        << site << u"Paths"_s << u"LibPath"_s << u"..\\Lib"_s;
    QTest::newRow("empty value") << site << u"Paths"_s << u"Empty"_s << QString();
    QTest::newRow("missing key gives the default")
        << site << u"Paths"_s << u"NoEquals"_s << u"<default>"_s;
    QTest::newRow("missing section gives the default")
        << site << u"Server"_s << u"ServerKey"_s << u"<default>"_s;
    QTest::newRow("keys before any section belong to none")
        << u"ConnStr=x\n[DataProvider]\n"_s << u"DataProvider"_s << u"ConnStr"_s << u"<default>"_s;
    // Lines may end in a bare line feed, and the last line needs no ending.
    QTest::newRow("bare line feeds") << u"[A]\nK=1\n[B]\nK=2"_s << u"b"_s << u"k"_s << u"2"_s;
}

void tst_IniFile::readString()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const IniFile ini = IniFile::fromText(text);
    QCOMPARE(ini.readString(section, key, u"<default>"_s), expected);
    // valueExists must be true exactly where readString did not give the default, so "Empty="
    // exists while the NoEquals line does not.
    QCOMPARE(ini.valueExists(section, key), expected != u"<default>"_s);
}

void tst_IniFile::readInteger_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");

    // The default is 77 throughout.
    QTest::newRow("decimal") << u"42"_s << 42;
    QTest::newRow("negative") << u"-7"_s << -7;
    QTest::newRow("plus sign") << u"+7"_s << 7;
    QTest::newRow("zero") << u"0"_s << 0;
    // Hexadecimal takes 0x or 0X and up to 32 bits, which wrap into an int: 0xFFFFFFFF gives -1
    // while 0x100000000 is refused.
    QTest::newRow("hexadecimal") << u"0x1F"_s << 31;
    QTest::newRow("hexadecimal, upper-case prefix") << u"0XfF"_s << 255;
    QTest::newRow("hexadecimal, full 32 bits") << u"0xFFFFFFFF"_s << -1;
    QTest::newRow("largest") << u"2147483647"_s << 2147483647;
    // Decimal must fit a signed int: 2147483648, one past the largest, gives the default.
    QTest::newRow("too large") << u"2147483648"_s << 77;
    QTest::newRow("hexadecimal, too large") << u"0x100000000"_s << 77;
    QTest::newRow("trailing text") << u"12abc"_s << 77;
    QTest::newRow("word") << u"yes"_s << 77;
    QTest::newRow("empty") << QString() << 77;
    QTest::newRow("prefix without digits") << u"0x"_s << 77;
    QTest::newRow("sign without digits") << u"-"_s << 77;
    QTest::newRow("two signs") << u"--1"_s << 77;
    QTest::newRow("blank after sign") << u"- 1"_s << 77;
    QTest::newRow("decimal point") << u"1.0"_s << 77;
    QTest::newRow("hexadecimal prefix twice") << u"0x0x19"_s << 77;
    // Any character outside the number makes the whole value fall back to 77. That includes a NUL,
    // an inner blank, a second sign or prefix, a point and a digit outside ASCII.
    QTest::newRow("NUL inside") << u"1\u00002"_s << 77;
    QTest::newRow("NUL after the digits") << u"12\u0000"_s << 77;
    QTest::newRow("blank inside") << u"1 2"_s << 77;
    QTest::newRow("hexadecimal with a sign after the prefix") << u"0x-1"_s << 77;
    QTest::newRow("hexadecimal digit in a decimal") << u"1F"_s << 77;
    QTest::newRow("digit of another script") << u"\u0661\u0662"_s << 77;
}

void tst_IniFile::readInteger()
{
    QFETCH(QString, value);
    QFETCH(int, expected);

    // No line break follows the value, so everything the row gives, a trailing NUL included, is
    // the value read.
    const IniFile ini = IniFile::fromText(u"[Paging]\nEnabled="_s + value);
    QCOMPARE(ini.readInteger(u"Paging"_s, u"Enabled"_s, 77), expected);
}

void tst_IniFile::readBoolTreatsAnyNonZeroIntegerAsTrue()
{
    const IniFile ini = IniFile::fromText(u"[S]\nzero=0\none=1\nminus=-1\nhex=0x10\nword=true\n"_s);
    QCOMPARE(ini.readBool(u"S"_s, u"zero"_s, true), false);
    QCOMPARE(ini.readBool(u"S"_s, u"one"_s, false), true);
    QCOMPARE(ini.readBool(u"S"_s, u"minus"_s, false), true);
    QCOMPARE(ini.readBool(u"S"_s, u"hex"_s, false), true);
    // "true" is no integer, so the given default comes back, false or true; 0x10 is 16, non-zero,
    // so true.
    QCOMPARE(ini.readBool(u"S"_s, u"word"_s, false), false);
    QCOMPARE(ini.readBool(u"S"_s, u"word"_s, true), true);
    QCOMPARE(ini.readBool(u"S"_s, u"missing"_s, true), true);
}

void tst_IniFile::decodesByteOrderMarksAndWesternText_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // The Ü is one byte in the Western row and two in UTF-8, so that row reads back only if the
    // loader decodes it as a single-byte Western page.
    const QString text = u"[Paths]\r\nHelpPath=C:\\Hilfe\\Übersicht\r\n"_s;
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray utf16("\xFF\xFE");
    // Copies the QString's 16-bit code units as they lie in memory, behind the FF FE mark of
    // little-endian UTF-16.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16 with byte-order mark") << utf16;
    QTest::newRow("Western code page") << text.toLatin1();
}

void tst_IniFile::decodesByteOrderMarksAndWesternText()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    QFile file(dir.filePath(u"Orvik.ini"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Section and key are asked in lower case, so each encoding is also read with case-insensitive
    // names.
    QCOMPARE(IniFile::load(file.fileName()).readString(u"paths"_s, u"helppath"_s),
        u"C:\\Hilfe\\Übersicht"_s);
}

void tst_IniFile::missingFileReadsAsEmpty()
{
    QTemporaryDir dir;
    // A file that does not exist gives an empty IniFile, not an exception.
    const IniFile ini = IniFile::load(dir.filePath(u"absent.ini"_s));
    QVERIFY(!ini.sectionExists(u"DataProvider"_s));
}

void tst_IniFile::unreadableFileIsAnError()
{
    // A folder stands in for a file that cannot be read, even by root.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Orvik.ini"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"Orvik.ini"_s));

    try {
        IniFile::load(path);
        // Reached only if load returned; otherwise the message must name the path, then ": " and a
        // reason.
        QFAIL("an unreadable file read as empty");
    } catch (const EIniFileException &e) {
        QVERIFY2(
            e.message().startsWith(u"Cannot open "_s + path + u": "_s), qPrintable(e.message()));
    }
}

void tst_IniFile::sizeLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("refused");
    QTest::newRow("at the limit") << IniFile::MaximumFileSize << false;
    QTest::newRow("one byte over") << IniFile::MaximumFileSize + 1 << true;
}

void tst_IniFile::sizeLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Orvik.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray settings = "[Paths]\nHelpPath=x\n;";
    // The padding follows a ';' that starts the last line, so it is one comment line; settings is
    // 20 bytes, so size - 20 'x' make the file exactly size bytes long.
    file.write(settings + QByteArray(size - settings.size(), 'x'));
    file.close();

    try {
        QCOMPARE(IniFile::load(path).readString(u"Paths"_s, u"HelpPath"_s), u"x"_s);
        QVERIFY(!refused);
    } catch (const EIniFileException &e) {
        QVERIFY(refused);
        // The expected message spells the limit as a literal, while the row sizes come from
        // IniFile::MaximumFileSize, so the two must agree for the refused row.
        QCOMPARE(e.message(),
            u"%1 is %2 bytes long; an INI file may have at most 4194304 bytes"_s.arg(path).arg(
                size));
    }
}

QTEST_APPLESS_MAIN(tst_IniFile)
#include "tst_IniFile.moc"
