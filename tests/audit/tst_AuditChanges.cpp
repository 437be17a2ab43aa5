/*
 * Tests the Changes text of audit rows. changedColumns writes, for one audited table, each changed
 * column with its value before and after, and readChanges reads that text back as a list of
 * ChangesMember. Replay rebuilds a record's values from such entries. Round trips cover each
 * character the writer treats specially; other rows read text in the server's JSON style, members
 * holding a single finding rather than a pair, and malformed text that must read as nothing.
 */
#include "audit/AuditChanges.h"
#include "audit/AuditTrail.h"

#include "TrickyText.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What the trail writes into an audit row's Changes comes back as written:
// replay compares it with the table, so a value read back otherwise would be
// reported as an edit nobody made.
class tst_AuditChanges : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyValueComesBackAsWritten_data();
    void everyValueComesBackAsWritten();
    void replayKeepsTheValues();
    void theServersTextReadsAlike_data();
    void theServersTextReadsAlike();
    void unreadableTextIsNoChange_data();
    void unreadableTextIsNoChange();
};

void tst_AuditChanges::everyValueComesBackAsWritten_data()
{
    QTest::addColumn<QString>("value");

    // Each code point the writer escapes or writes in a way of its own.
    for (char16_t unit = 0; unit < 0x20; ++unit)
        QTest::addRow("control U+%04X", unsigned(unit)) << u"a"_s + QChar(unit) + u"b"_s;
    QTest::newRow("quote") << u"say \"no\""_s;
    QTest::newRow("backslash") << u"C:\\cells\\"_s;
    QTest::newRow("slash") << u"1/2"_s;
    // units builds a string from raw UTF-16 code units, which lets rows hold lone or reversed
    // surrogates and noncharacters.
    QTest::newRow("DEL") << units({ 0x7f });
    QTest::newRow("byte-order mark first") << u"\uFEFFnote pasted from a document"_s;
    QTest::newRow("byte-order mark alone") << units({ 0xfeff });
    QTest::newRow("two byte-order marks first") << units({ 0xfeff, 0xfeff, u'x' });
    QTest::newRow("byte-order mark within") << u"a\uFEFFb"_s;
    QTest::newRow("line and paragraph separators") << u"\u2028\u2029"_s;
    QTest::newRow("noncharacters") << units({ 0xfffe, 0xffff });
    QTest::newRow("pair") << u"\U0001F600"_s;
    QTest::newRow("lone high surrogate") << units({ u'x', 0xd800 });
    QTest::newRow("lone low surrogate first") << units({ 0xdc00, u'x' });
    QTest::newRow("surrogates reversed") << units({ 0xdfff, 0xdbff });
    QTest::newRow("two-byte and three-byte UTF-8") << u"\u00e9\u20ac"_s;
    QTest::newRow("empty") << QString(u""_s);
    QTest::newRow("all of them") << trickyText();
}

void tst_AuditChanges::everyValueComesBackAsWritten()
{
    QFETCH(QString, value);
    const audit::AuditedTable &movelog = audit::auditedTable(u"Movelog"_s);
    // As a value before and after, and as a column's name.
    const QString text = audit::changedColumns(movelog,
        { { u"Comments"_s, value }, { u"Location"_s, u"INTAKE"_s } },
        { { u"Comments"_s, u"x"_s + value }, { u"Location"_s, QVariant() }, { value, value } });
    const std::optional<QList<audit::ChangesMember>> members = audit::readChanges(text);
    // On failure the written text is printed, so the cause shows in the log.
    QVERIFY2(members, qPrintable(text));
    // Members come back ordered by name, so the column named by value lands before Comments,
    // between the two, or after Location; "1/2" goes first and a value starting with "s" goes
    // last. Its before is empty because only the after map names it, and true marks a
    // before-and-after pair.
    QList<audit::ChangesMember> expected {
        { u"Comments"_s, true, value, u"x"_s + value },
        { u"Location"_s, true, u"INTAKE"_s, std::nullopt },
    };
    // An empty name sorts ahead of both other columns.
    if (value.isEmpty())
        expected.insert(0, { value, true, std::nullopt, value });
    else
        expected.insert(value < u"Comments"_s ? 0
                : value < u"Location"_s       ? 1
                                              : 2,
            { value, true, std::nullopt, value });
    QCOMPARE(*members, expected);
}

// A comment that begins with a byte-order mark replays with it: no edit is
// reported that nobody made.
void tst_AuditChanges::replayKeepsTheValues()
{
    // A single INSERT whose before map is empty; replay keys its result by record key and keeps
    // the after values.
    audit::Entry insert;
    insert.seqNo = 1;
    insert.tableName = u"Movelog"_s;
    insert.recordKey = u"K1"_s;
    insert.action = u"INSERT"_s;
    insert.changes = audit::changedColumns(audit::auditedTable(u"Movelog"_s), {},
        { { u"Comments"_s, u"\uFEFFpasted"_s }, { u"BookNo"_s, u"B1"_s } });
    const auto states = audit::replay({ insert }, u"Movelog"_s);
    QCOMPARE(states.value(u"K1"_s).values.value(u"Comments"_s), u"\uFEFFpasted"_s);
    QCOMPARE(states.value(u"K1"_s).values.value(u"BookNo"_s), u"B1"_s);
}

void tst_AuditChanges::theServersTextReadsAlike_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<audit::ChangesMember>>("members");

    // PostgreSQL's to_json writes what the program writes; a reader of
    // JSON may also meet spaces, upper-case escapes and escaped slashes.
    QTest::newRow("as the server writes it")
        << uR"({"comments":[null,"\u001b[1m\t"],"location":["A","B"]})"_s
        << QList<audit::ChangesMember> { { u"comments"_s, true, std::nullopt, u"\x1b[1m\t"_s },
               { u"location"_s, true, u"A"_s, u"B"_s } };
    QTest::newRow("spaces, upper-case escapes, escaped slash")
        << uR"( { "a" : [ "\u00C9\/" , null ] } )"_s
        << QList<audit::ChangesMember> { { u"a"_s, true, u"\u00c9/"_s, std::nullopt } };
    QTest::newRow("a break's finding")
        << uR"({"found":"audit row 3 (x) does not match its hash"})"_s
        << QList<audit::ChangesMember> { { u"found"_s, false, std::nullopt,
               u"audit row 3 (x) does not match its hash"_s } };
    QTest::newRow("nothing changed") << u"{}"_s << QList<audit::ChangesMember> {};
    QTest::newRow("escaped pair") << uR"({"a":["\ud83d\ude00",null]})"_s
                                  << QList<audit::ChangesMember> { { u"a"_s, true, u"\U0001F600"_s,
                                         std::nullopt } };
}

void tst_AuditChanges::theServersTextReadsAlike()
{
    QFETCH(QString, text);
    QFETCH(QList<audit::ChangesMember>, members);
    const auto read = audit::readChanges(text);
    QVERIFY(read);
    QCOMPARE(*read, members);
}

void tst_AuditChanges::unreadableTextIsNoChange_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("not an object") << u"[\"a\"]"_s;
    QTest::newRow("cut short") << u"{\"a\":[\"x\","_s;
    QTest::newRow("raw control character") << u"{\"a\":[\"\x01\",null]}"_s;
    QTest::newRow("unknown escape") << u"{\"a\":[\"\\q\",null]}"_s;
    QTest::newRow("short unicode escape") << u"{\"a\":[\"\\u12\",null]}"_s;
    QTest::newRow("signed unicode escape") << u"{\"a\":[\"\\u+123\",null]}"_s;
    QTest::newRow("three values") << u"{\"a\":[\"x\",\"y\",\"z\"]}"_s;
    QTest::newRow("a number") << u"{\"a\":[1,null]}"_s;
    QTest::newRow("text after the object") << u"{} x"_s;
}

void tst_AuditChanges::unreadableTextIsNoChange()
{
    QFETCH(QString, text);
    QVERIFY(!audit::readChanges(text));
}

QTEST_GUILESS_MAIN(tst_AuditChanges)
#include "tst_AuditChanges.moc"
