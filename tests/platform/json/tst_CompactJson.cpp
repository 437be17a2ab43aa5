/*
 * Compares CompactJson, a streaming writer driven by begin, end, key and value calls, against
 * QJsonDocument's compact output. The tests cover strings, 64-bit integers, key order in objects
 * and nesting. Each test builds the same value both ways and requires byte-for-byte equal text.
 * units and trickyText come from the shared TrickyText helper and build strings from raw code
 * units, including broken surrogate pairs.
 */
#include "platform/json/CompactJson.h"

#include "TrickyText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// Audit rows stored in sites carry hashes over JSON text that
// QJsonDocument::toJson(Compact) wrote: the writer must give the same bytes
// for every value, or every stored row would look altered.
class tst_CompactJson : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stringsAreWrittenAsQtWritesThem_data();
    void stringsAreWrittenAsQtWritesThem();
    void integersAreWrittenAsQtWritesThem_data();
    void integersAreWrittenAsQtWritesThem();
    void keysInQStringOrderAreQJsonObjectOrder_data();
    void keysInQStringOrderAreQJsonObjectOrder();
    void nestedValuesAreWrittenAsQtWritesThem();
};

namespace {

// Reference text: what Qt writes for the value in compact form.
QByteArray qtText(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray qtText(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// All 65536 UTF-16 code units in ascending order, lone surrogates included.
QString everyCodeUnit()
{
    QString text;
    for (int unit = 0; unit <= 0xffff; ++unit)
        text += QChar(char16_t(unit));
    return text;
}

} // namespace

void tst_CompactJson::stringsAreWrittenAsQtWritesThem_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QString();
    QTest::newRow("empty") << u""_s;
    QTest::newRow("plain") << u"Booking 2026-000417"_s;
    // Each unit from U+0000 to U+0020, inside text and on its own.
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
    // Forward, U+DBFF followed by U+DC00 forms the one valid pair; reversed, every high surrogate
    // follows a low one or an ordinary unit, so no pair forms.
    QString backwards = everyCodeUnit();
    std::reverse(backwards.begin(), backwards.end());
    QTest::newRow("every code unit backwards") << backwards;
    QTest::newRow("long") << trickyText().repeated(20000);
}

void tst_CompactJson::stringsAreWrittenAsQtWritesThem()
{
    QFETCH(QString, text);
    // The same text is written as an array element and as both key and value of an object.
    QCOMPARE(
        CompactJson().beginArray().string(text).endArray().text(), qtText(QJsonArray { text }));
    QCOMPARE(CompactJson().beginObject().key(text).string(text).endObject().text(),
        qtText(QJsonObject { { text, text } })); // The same text given as UTF-8, where it has one.
    // Only valid UTF-16 has a UTF-8 form. A null QString is passed as a null view, an empty one as
    // an empty view.
    if (text.isValidUtf16()) {
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(CompactJson()
                     .beginArray()
                     .utf8String(text.isNull() ? QByteArrayView() : QByteArrayView(utf8))
                     .endArray()
                     .text(),
            qtText(QJsonArray { text }));
    }
}

void tst_CompactJson::integersAreWrittenAsQtWritesThem_data()
{
    QTest::addColumn<qint64>("value");

    QTest::newRow("zero") << qint64(0);
    QTest::newRow("one") << qint64(1);
    QTest::newRow("minus one") << qint64(-1);
    // 2^53 + 1, the first integer a double cannot hold exactly; the writer must match Qt's text
    // for it.
    QTest::newRow("beyond a double's integers") << qint64(9007199254740993);
    QTest::newRow("below a double's integers") << qint64(-9007199254740993);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
}

void tst_CompactJson::integersAreWrittenAsQtWritesThem()
{
    QFETCH(qint64, value);
    // Two elements, so the separator between integers is compared too.
    QCOMPARE(CompactJson().beginArray().integer(value).integer(value).endArray().text(),
        qtText(QJsonArray { value, value }));
}

void tst_CompactJson::keysInQStringOrderAreQJsonObjectOrder_data()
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

void tst_CompactJson::keysInQStringOrderAreQJsonObjectOrder()
{
    QFETCH(QStringList, keys);
    QJsonObject object;
    for (const QString &key : keys)
        object.insert(key, key);
    // The writer is fed keys in QString's case-sensitive order. Equal text shows that this matches
    // the order QJsonObject writes, lone surrogates included.
    keys.sort(Qt::CaseSensitive);
    CompactJson json;
    json.beginObject();
    for (const QString &key : keys)
        json.key(key).string(key);
    json.endObject();
    QCOMPARE(json.text(), qtText(object));
}

void tst_CompactJson::nestedValuesAreWrittenAsQtWritesThem()
{
    CompactJson json;
    // Covers an empty object and array, null inside an array and at the top level, and arrays
    // nested two deep, each followed by a further element, so separators after closers are
    // compared.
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

QTEST_GUILESS_MAIN(tst_CompactJson)
#include "tst_CompactJson.moc"
