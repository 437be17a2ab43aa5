/*
 * Pins audit::chainHash to hashes recorded for rows of hash versions 1 and 2, and to an empty
 * result for a version it does not know. It also checks audit::isPlainUtf8 on byte sequences.
 * storedRowsKeepTheirHash compares chainHash with each stored hex digest. It then rebuilds the
 * same row as UTF-8 EntryBytes and asks a ChainHasher whether the stored hash holds, first after a
 * decoy row and then after one digit of the hash is changed. plainUtf8ReadsBackAlike checks each
 * verdict and, for plain bytes, that decoding and encoding again gives them back unchanged.
 */
#include "audit/AuditTrail.h"

#include "TrickyText.h"

#include <QTest>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

// Lets QTest carry an Entry in a data column and QFETCH read it back.
Q_DECLARE_METATYPE(audit::Entry)

// Hashes of rows the trail wrote before it had a JSON writer of its own, and
// before rows named their hash version: they must still verify. Rows of
// version 2 hash the bytes the server's trigger builds too.
class tst_ChainHash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedRowsKeepTheirHash_data();
    void storedRowsKeepTheirHash();
    void plainUtf8ReadsBackAlike_data();
    void plainUtf8ReadsBackAlike();
};

namespace {

// Each expected hash of a row that links back was taken with this value and with changedAt, so
// changing either breaks those rows.
const QString previousHash = u"3f79bb7b435b05321651daefd374cdc681dc06faa65e374e38337b88ca046dea"_s;
const QString changedAt = u"2026-03-14 09:26:53.589"_s;

} // namespace

void tst_ChainHash::storedRowsKeepTheirHash_data()
{
    QTest::addColumn<audit::Entry>("entry");
    QTest::addColumn<QString>("hash");

    // Rows and their hashes as the trail wrote them with QJsonDocument.
    audit::Entry update;
    update.hashVersion = 1;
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
    tricky.hashVersion = 1;
    tricky.seqNo = std::numeric_limits<qint64>::max();
    tricky.changedAt = changedAt;
    tricky.loginName = trickyText();
    tricky.computerName = u"ST\u00c5TION"_s;
    tricky.programName = trickyText();
    tricky.tableName = u"Users"_s;
    tricky.recordKey = trickyText();
    tricky.action = u"INSERT"_s;
    // The two column lists mix strings, an int, a bool, a QString-typed null, an invalid QVariant
    // and a column named by trickyText. Some columns are on one side only. Whatever text
    // changedColumns makes of them is hashed, so any change in that output changes this row's
    // hash.
    tricky.changes = audit::changedColumns(audit::auditedTable(u"Users"_s),
        { { u"UserName"_s, u"x"_s }, { u"Location"_s, u"Court"_s }, { u"FailedLogins"_s, 2 },
            { u"Active"_s, false }, { u"Flag"_s, QVariant(QMetaType::fromType<QString>()) } },
        { { u"UserName"_s, trickyText() }, { u"Location"_s, QVariant() },
            { u"EncryptedPassword"_s, trickyText() }, { u"FailedLogins"_s, 3 },
            { trickyText(), trickyText() }, { u"Active"_s, true } });
    tricky.prevHash = previousHash;
    QTest::newRow("every kind of character")
        << tricky << u"242e7057f845bee1436797378e36cd3f74b947e66aa0630f577b9d9198d01aaf"_s;

    // A break row starting a segment sets no previous hash and no user or station texts.
    audit::Entry mark;
    mark.hashVersion = 1;
    mark.seqNo = 1;
    mark.changedAt = changedAt;
    mark.tableName = u"AuditLog"_s;
    mark.action = u"BREAK"_s;
    mark.changes
        = uR"({"found":"audit row 3 (2026-03-14 09:26:53.589) does not match its hash"})"_s;
    QTest::newRow("chain break starting a segment")
        << mark << u"88db9498215f995c058dd152819d1df963f02665d2c9f4da0d2d07bef7cc9e09"_s;

    audit::Entry bare;
    bare.hashVersion = 1;
    bare.seqNo = -5;
    QTest::newRow("negative number, no texts")
        << bare << u"0a1714d6bbe699beccebe95b10656bb4e8721ce9a86d279e1ac2a7f3fcb202d8"_s;

    // Version 2, hashes taken with another tool over the bytes written out
    // by hand: [2,42,"2026-...","","",...,"movelog_station@local"].
    audit::Entry outside;
    // hashVersion is left at the Entry default here and in program, and both rows are named as
    // version 2, so they rely on that default.
    outside.seqNo = 42;
    outside.changedAt = changedAt;
    outside.tableName = u"Movelog"_s;
    outside.recordKey = u"K2"_s;
    outside.action = u"UPDATE"_s;
    outside.changes = uR"({"location":["MEDICAL","ROOF"]})"_s;
    outside.databaseLogin = u"movelog_station@local"_s;
    outside.prevHash = previousHash;
    QTest::newRow("version 2: a change the server recorded without context")
        << outside << u"092508a76f0cfee6351e27374223f0572721416b17ec8bc50504e185716c1d3f"_s;

    audit::Entry program;
    program.seqNo = 7;
    program.changedAt = changedAt;
    program.loginName = u"JDOE"_s;
    program.officerNo = u"1042"_s;
    program.computerName = u"STATION1"_s;
    program.programName = u"movelog"_s;
    program.tableName = u"Movelog"_s;
    // The key holds an accented letter and an escape control character, and changes holds a
    // byte-order mark, so the hash fixes how each is written into the hashed bytes.
    program.recordKey = u"K\u00e9\x1b"_s;
    program.action = u"INSERT"_s;
    program.changes = u"{\"Comments\":[null,\"\uFEFFnote\"]}"_s;
    program.scanSource = u"scanned"_s;
    program.prevHash = previousHash;
    QTest::newRow("version 2: escapes and a byte-order mark")
        << program << u"ea23246d13e34a97cec1ece50171cb47bed829201ac51bcd149e8ca38dde8650"_s;

    audit::Entry unknown = program;
    unknown.hashVersion = 3;
    QTest::newRow("a version this release does not know") << unknown << QString();
}

void tst_ChainHash::storedRowsKeepTheirHash()
{
    QFETCH(audit::Entry, entry);
    QFETCH(QString, hash);
    QCOMPARE(audit::chainHash(entry), hash);

    // Verify checks the same hash on the row's bytes, with a hasher that
    // has taken other rows before.
    const QList<const QString *> texts { &entry.changedAt, &entry.loginName, &entry.officerNo,
        &entry.computerName, &entry.programName, &entry.tableName, &entry.recordKey, &entry.action,
        &entry.changes, &entry.scanSource, &entry.databaseLogin };
    if (!std::all_of(
            texts.cbegin(), texts.cend(), [](const QString *t) { return t->isValidUtf16(); }))
        return; // a lone surrogate has no UTF-8
    // The encoded texts, prevHash and rowHash are kept in locals that bytes is filled from and
    // that stay alive while it is checked.
    QList<QByteArray> utf8;
    for (const QString *text : texts)
        utf8 << text->toUtf8();
    const QByteArray prevHash = entry.prevHash.toLatin1();
    // An unknown version has no stored hash, so it gets 64 zeros, the length of every stored hash
    // here; holds must still refuse it.
    QByteArray rowHash = hash.isEmpty() ? u"00"_s.repeated(32).toLatin1() : hash.toLatin1();
    audit::EntryBytes bytes;
    bytes.seqNo = entry.seqNo;
    bytes.hashVersion = entry.hashVersion;
    bytes.prevHash = prevHash;
    // texts[i] follows the order of the list above, so that list must keep the order of the eleven
    // texts in EntryBytes.
    for (qsizetype i = 0; i < utf8.size(); ++i)
        bytes.texts[i] = utf8.at(i);
    bytes.rowHash = rowHash;
    audit::ChainHasher hasher;
    audit::EntryBytes other;
    other.rowHash = rowHash;
    // other shares only the row hash and must not hold; the hasher has then taken a row before
    // bytes, as verify's has.
    QVERIFY(!hasher.holds(other));
    QCOMPARE(hasher.holds(bytes), !hash.isEmpty());
    // Turns the sixth digit '0' into '1' and any other digit into '0', so the hash differs in one
    // place and the row that held must now be refused.
    rowHash[5] = rowHash.at(5) == '0' ? '1' : '0';
    QVERIFY(!hasher.holds(bytes));
}

// Texts verify compares as bytes must read back as the same text, whatever
// the backend decodes them with.
void tst_ChainHash::plainUtf8ReadsBackAlike_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("plain");

    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ASCII with a NUL") << QByteArray("a\0b", 3) << true;
    QTest::newRow("two, three and four bytes")
        << u"\u00e9\u20ac\U0001F600\U0010FFFF"_s.toUtf8() << true;
    QTest::newRow("byte-order mark inside") << QByteArray("a\xef\xbb\xbf") << true;
    // A byte-order mark is plain inside the text but refused at its start.
    QTest::newRow("byte-order mark in front") << QByteArray("\xef\xbb\xbf"
                                                            "a")
                                              << false;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong in three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("cut short") << QByteArray("a\xe2\x82") << false;
    QTest::newRow("stray continuation byte") << QByteArray("a\x80") << false;
    QTest::newRow("no such lead byte") << QByteArray("\xff") << false;
}

void tst_ChainHash::plainUtf8ReadsBackAlike()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, plain);
    QCOMPARE(audit::isPlainUtf8(bytes), plain);
    // Only plain rows round-trip, because QString::fromUtf8 turns malformed bytes into replacement
    // characters that do not encode back to the input.
    if (plain)
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
}

QTEST_GUILESS_MAIN(tst_ChainHash)
#include "tst_ChainHash.moc"
