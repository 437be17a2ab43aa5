/*
 * Checks that audit::CanonicalJson writes, byte for byte, what QJsonDocument::toJson(Compact)
 * writes. Each test builds a value once with CanonicalJson and once with QJsonArray or QJsonObject
 * and compares the two texts: single strings over every code unit, integers across the qint64
 * range, object keys in sorted order, and nested arrays and objects. The last test computes
 * chainHash for fixed entries and compares it with hashes kept as literals, so any byte that
 * changes in the hashed text fails it.
 */
#include "audit/AuditTrail.h"
#include "audit/CanonicalJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// Lets audit::Entry serve as a QTest data column.
Q_DECLARE_METATYPE(audit::Entry)

// Audit rows stored in sites carry hashes over JSON text that
// QJsonDocument::toJson(Compact) wrote: the trail's own writer must give the
// same bytes for every value, or every stored row would look altered.
class tst_CanonicalJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stringsAreWrittenAsQtWritesThem_data();
    void stringsAreWrittenAsQtWritesThem();
    void integersAreWrittenAsQtWritesThem_data();
    void integersAreWrittenAsQtWritesThem();
    void keysInQStringOrderAreQJsonObjectOrder_data();
    void keysInQStringOrderAreQJsonObjectOrder();
    void nestedValuesAreWrittenAsQtWritesThem();
    void storedRowsKeepTheirHash_data();
    void storedRowsKeepTheirHash();
};

namespace {

// The text CanonicalJson must match.
QByteArray qtText(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray qtText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds text from raw UTF-16 code units, so lone surrogates a string literal can't hold can be
// tested.
QString units(std::initializer_list<char16_t> codeUnits)
{
    QString text;
    for (const char16_t unit : codeUnits)
        text += QChar(unit);
    return text;
}

// Every kind of character the escaping and the UTF-8 encoding tell apart,
// lone surrogates included.
QString trickyText()
{
    QString text = u"Cell \"7\" \\ back/slash \u00e9\u20ac\U0001F600 \u2028\u2029"_s;
    // Appends units 0x00 to 0x20, the control characters, NUL included, and the space.
    for (char16_t unit = 0; unit <= 0x20; ++unit)
        text += QChar(unit);
    return text + units({ 0x7f, 0xd800, u'x', 0xdc00, 0xdfff, 0xdbff });
}

// All 65536 code units in order; where 0xDBFF meets 0xDC00 they form a surrogate pair, while every
// other surrogate stands alone.
QString everyCodeUnit()
{
    QString text;
    for (int unit = 0; unit <= 0xffff; ++unit)
        text += QChar(char16_t(unit));
    return text;
}

// Fixed inputs to the hashed entries: a change to either one changes every expected hash below.
const QString previousHash = u"3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea"_s;
const QString changedAt = u"2026-03-14 09:26:53.589"_s;

} // namespace

void tst_CanonicalJson::stringsAreWrittenAsQtWritesThem_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QString();
    QTest::newRow("empty") << u""_s;
    QTest::newRow("plain") << u"Booking 2026-000417"_s;
    // Each unit from 0x00 to 0x20 is tested both between two letters and on its own.
    for (char16_t unit = 0; unit <= 0x20; ++unit) {
        QTest::addRow("U+%04X", unsigned(unit)) << u"a"_s + QChar(unit) + u"b"_s;
        QTest::addRow("U+%04X alone", unsigned(unit)) << QString(QChar(unit));
    }
    QTest::newRow("U+007F") << u"a\u007fb"_s;
    QTest::newRow("quote, backslash, slash") << u"\"\\/\"\\"_s;
    QTest::newRow("U+0080") << units({ 0x80 });
    QTest::newRow("two bytes") << u"\u00e9\u00c5\u07ff"_s;
    QTest::newRow("three bytes") << u"\u0800\u20ac\ud7ff\ue000"_s;
    QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_s;
    QTest::newRow("byte order mark and non-characters") << u"\ufeff\ufffe\uffff"_s;
    QTest::newRow("surrogate pairs") << u"\U0001F600\U00010000\U0010FFFF"_s;
    QTest::newRow("lone high surrogate at the end") << u"a"_s + units({ 0xd800 });
    QTest::newRow("lone high surrogate before text") << units({ 0xdbff, u'x' });
    QTest::newRow("lone low surrogate") << units({ u'x', 0xdc00, u'y' });
    QTest::newRow("low before high") << units({ 0xdfff, 0xdbff });
    QTest::newRow("high, then a pair") << units({ 0xd800, 0xd800, 0xdc00 });
    QTest::newRow("pair, then low") << units({ 0xd83d, 0xde00, 0xde00 });
    QTest::newRow("mixed") << trickyText();
    QTest::newRow("every code unit in order") << everyCodeUnit();
    // Reversed, every low surrogate comes before every high one, so no pair forms and each of the
    // 2048 surrogates is lone.
    QString backwards = everyCodeUnit();
    std::reverse(backwards.begin(), backwards.end());
    QTest::newRow("every code unit backwards") << backwards;
    // About a million code units, to test long text.
    QTest::newRow("long") << trickyText().repeated(20000);
}

void tst_CanonicalJson::stringsAreWrittenAsQtWritesThem()
{
    QFETCH(QString, text);
    // The text is tested both as an array element and as an object's key and value.
    QCOMPARE(audit::CanonicalJson().beginArray().string(text).endArray().text(),
        qtText(QJsonArray { text }));
    QCOMPARE(audit::CanonicalJson().beginObject().key(text).string(text).endObject().text(),
        qtText(QJsonObject { { text, text } }));
}

void tst_CanonicalJson::integersAreWrittenAsQtWritesThem_data()
{
    QTest::addColumn<qint64>("value");

    QTest::newRow("zero") << qint64(0);
    QTest::newRow("one") << qint64(1);
    QTest::newRow("minus one") << qint64(-1);
    // 9007199254740993 is 2^53 + 1, which a double can't hold exactly, so the integer must not be
    // written by way of a double.
    QTest::newRow("beyond a double's integers") << qint64(9007199254740993);
    QTest::newRow("below a double's integers") << qint64(-9007199254740993);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
}

void tst_CanonicalJson::integersAreWrittenAsQtWritesThem()
{
    QFETCH(qint64, value);
    // The value is written twice to also test the separator between array elements.
    QCOMPARE(audit::CanonicalJson().beginArray().integer(value).integer(value).endArray().text(),
        qtText(QJsonArray { value, value }));
}

void tst_CanonicalJson::keysInQStringOrderAreQJsonObjectOrder_data()
{
    QTest::addColumn<QStringList>("keys");

    QTest::newRow("case and length") << QStringList { u"b"_s, u"aa"_s, u"B"_s, u"a"_s, u"ab"_s,
        u""_s, u"z"_s, u"_"_s, u"~"_s, u"\u007f"_s };
    QTest::newRow("column names") << QStringList { u"UNIQUEKEY"_s, u"BookNo"_s, u"Location"_s,
        u"Active"_s, u"ACTIVE"_s, u"bookno"_s, u"Comments"_s, u"CheckOut"_s };
    QTest::newRow("beyond ASCII") << QStringList { u"\u00e9"_s, u"z"_s, u"\u20ac"_s,
        u"\U0001F600"_s, u"\ue000"_s, u"\uffff"_s, u"\u00ff"_s, u"e\u0301"_s };
    QTest::newRow("lone surrogates") << QStringList { units({ 0xd800 }), units({ 0xdfff }),
        units({ 0xd800, 0xdc00 }), units({ 0xdbff }), u"\ue000"_s, u"\ud7ff"_s };
}

void tst_CanonicalJson::keysInQStringOrderAreQJsonObjectOrder()
{
    QFETCH(QStringList, keys);
    // QJsonObject orders its keys itself, whatever order they are inserted in.
    QJsonObject object;
    for (const QString &key : keys)
        object.insert(key, key);
    keys.sort(Qt::CaseSensitive);
    audit::CanonicalJson json;
    json.beginObject();
    for (const QString &key : keys)
        json.key(key).string(key);
    json.endObject();
    QCOMPARE(json.text(), qtText(object));
}

void tst_CanonicalJson::nestedValuesAreWrittenAsQtWritesThem()
{
    audit::CanonicalJson json;
    // Mixes nulls, empty objects, empty arrays and arrays nested two deep, to test separators and
    // brackets at every depth.
    json.beginArray()
        .beginObject()
        .key(u"Active")
        .beginArray()
        .null()
        .string(u"1")
        .endArray()
        .key(u"Empty")
        .beginObject()
        .endObject()
        .key(u"None")
        .beginArray()
        .endArray()
        .endObject()
        .beginArray()
        .beginArray()
        .integer(-7)
        .endArray()
        .endArray()
        .null()
        .endArray();
    const QJsonObject object { { u"Active"_s, QJsonArray { QJsonValue(), u"1"_s } },
        { u"Empty"_s, QJsonObject() }, { u"None"_s, QJsonArray() } };
    QCOMPARE(
        json.text(), qtText(QJsonArray { object, QJsonArray { QJsonArray { -7 } }, QJsonValue() }));
}

void tst_CanonicalJson::storedRowsKeepTheirHash_data()
{
    QTest::addColumn<audit::Entry>("entry");
    QTest::addColumn<QString>("hash");

    // Rows and their hashes as the trail wrote them with QJsonDocument.
    audit::Entry update;
    update.seqNo = 41;
    update.changedAt = changedAt;
    update.loginName = u"JDOE"_s;
    update.officerNo = u"1042"_s;
    update.computerName = u"STATION1"_s;
    update.programName = u"movelog"_s;
    update.tableName = u"Movelog"_s;
    update.recordKey = u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"_s;
    update.action = u"UPDATE"_s;
    update.changes = uR"({"Active":["1","0"],"Location":["MEDICAL","COURT"]})"_s;
    update.scanSource = u"scanned"_s;
    update.prevHash = previousHash;
    QTest::newRow("location record moved")
        << update << u"b3d66517d5c1e1228a7a84565c9d7ee0b59cf565527cc3cc351127587331a5fb"_s;

    // The changes text is the writer's own: the hash holds only if it is
    // still the text QJsonDocument wrote.
    audit::Entry tricky;
    // The largest qint64, so the hash covers the widest number text.
    tricky.seqNo = std::numeric_limits<qint64>::max();
    tricky.changedAt = changedAt;
    tricky.loginName = trickyText();
    tricky.computerName = u"ST\u00c5TION"_s;
    tricky.programName = trickyText();
    tricky.tableName = u"Users"_s;
    tricky.recordKey = trickyText();
    tricky.action = u"INSERT"_s;
    // Change text built from old and new values that include a key that is itself trickyText, a
    // null of type QString, booleans and a password.
    tricky.changes = audit::changedColumns(audit::auditedTable(u"Users"_s),
        { { u"UserName"_s, u"x"_s }, { u"Location"_s, u"Court"_s }, { u"FailedLogins"_s, 2 },
            { u"Active"_s, false }, { u"Flag"_s, QVariant(QMetaType::fromType<QString>()) } },
        { { u"UserName"_s, trickyText() }, { u"Location"_s, QVariant() },
            { u"EncryptedPassword"_s, trickyText() }, { u"FailedLogins"_s, 3 },
            { trickyText(), trickyText() }, { u"Active"_s, true } });
    tricky.prevHash = previousHash;
    QTest::newRow("every kind of character")
        << tricky << u"242e7057f845bee1436797378e36cd3f74b947e66aa0630f577b9d9198d01aaf"_s;

    audit::Entry mark;
    mark.seqNo = 1;
    mark.changedAt = changedAt;
    mark.tableName = u"AuditLog"_s;
    mark.action = u"BREAK"_s;
    mark.changes
        = uR"({"found":"audit row 3 (2026-03-14 09:26:53.589) does not match its hash"})"_s;
    QTest::newRow("chain break starting a segment")
        << mark << u"88db9498215f995c058dd152819d1df963f02665d2c9f4da0d2d07bef7cc9e09"_s;

    audit::Entry bare;
    // A negative SeqNo, with every text field left empty.
    bare.seqNo = -5;
    QTest::newRow("negative number, no texts")
        << bare << u"0a1714d6bbe699beccebe95b10656bb4e8721ce9a86d279e1ac2a7f3fcb202d8"_s;
}

void tst_CanonicalJson::storedRowsKeepTheirHash()
{
    QFETCH(audit::Entry, entry);
    QFETCH(QString, hash);
    // chainHash must reproduce the stored hash exactly.
    QCOMPARE(audit::chainHash(entry), hash);
}

// A main that needs no GUI application, as in tst_AuditTrail.
QTEST_GUILESS_MAIN(tst_CanonicalJson)
#include "tst_CanonicalJson.moc"
