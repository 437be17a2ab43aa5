/*
 * Checks movelog-admin's audit anchors end to end by running the tool as a separate process for
 * every step: create-site, keygen, anchor and verify. Before each test, init builds a new site
 * whose JAIL trail holds four audit rows, with anchor 1 signed over rows 1..2 and anchor 2 over
 * rows 1..4. The tests then change the database straight through m_jail, past the audit writer, or
 * they change the key files or the anchor log. They then read verify's exit code and its finding
 * lines. In these tests, exit code 0 means a clean check, 3 means findings were reported and 1
 * means the tool refused to run.
 */
#include "SiteAdmin.h"

#include "audit/AuditTrail.h"
#include "db/AuditSession.h"
#include "platform/clock/Clock.h"
#include "platform/sql/SqlConnection.h"
#include "server/Schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The defaults stand for a run that did not finish. An exitCode of -1 fails every comparison
// against 0, 1 or 3.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Closing the write channel gives the tool an immediate end of input. If the process has not
// finished after 120 seconds, the default Result is returned.
Result admin(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral(MOVELOG_ADMIN), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        return {};
    return { process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
        QString::fromUtf8(process.readAllStandardError()) };
}

// The lines of audit verify's output that report findings, notes and the
// summary left out.
QStringList findingLines(const Result &result)
{
    QStringList lines;
    for (const QString &line : result.out.split(u'\n', Qt::SkipEmptyParts)) {
        // Drops the header, the per-line notes, the from-anchor notes and the summary lines, so
        // that only findings remain. A clean run therefore yields an empty list.
        if (line.startsWith(u"Checked against "_s) || line.startsWith(u"Line "_s)
            || line.contains(u": checked from anchor "_s) || line.endsWith(u" finding(s)."_s)
            || line.startsWith(u"The audit trails verify"_s)
            || line.startsWith(u"The trails were checked only"_s))
            continue;
        lines << line;
    }
    return lines;
}

} // namespace

// An attacker who can write the site's database files, against a trail
// whose heads were signed outside them: each attack on the embedded backend
// is reported with its own cause, and the anchor log's own faults are named.
class tst_AuditAnchors : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before every test function and cleanup after it, so each test starts from
    // a new site, a new key pair and a new anchor log.
    void init();
    void cleanup();

    void attacksAreNamed_data();
    void attacksAreNamed();
    void withoutAnchorsARecomputedChainPasses();
    void sinceAnchorChecksOnlyTheNewRows();
    void badAnchorLinesArePassedOver_data();
    void badAnchorLinesArePassedOver();
    void badKeysAreRefused_data();
    void badKeysAreRefused();
    void anchorLogStaysOutOfTheDataFolder();

private:
    // A location record written through the trail, in its own transaction.
    void audited(const QString &key, const std::function<void()> &change);
    void execute(const QString &sql, const QVariantList &values = {});
    Result anchor(const QString &key = {});
    Result verify(const QStringList &more = {});
    // The attacks.
    void rewriteBeforeTheAnchor();
    void undoTheNewestMove();
    void cutTheTail();

    // This is held by pointer so that init can create a new folder for each test and cleanup can
    // delete it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_site;
    // This is the secret key. verify reads the public key from this path with ".pub" added.
    QString m_key;
    QString m_log;
    // Statements run through this connection by execute bypass the audit writer. This is how the
    // tests make changes the trail does not know about.
    std::unique_ptr<SqlConnection> m_jail;
};

void tst_AuditAnchors::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_site = m_dir->filePath(u"site"_s);
    m_key = m_dir->filePath(u"anchor.key"_s);
    m_log = m_dir->filePath(u"anchors.jsonl"_s);
    // The site must exist before the key is made and before m_jail opens its JAIL database.
    QCOMPARE(admin({ u"create-site"_s, m_site }).exitCode, 0);
    QCOMPARE(admin({ u"audit"_s, u"keygen"_s, m_key }).exitCode, 0);
    m_jail = SiteAdmin(m_site, SystemClock::instance()).open(server::Db::Jail);
    // Each insert runs in its own audited transaction. This gives audit rows 1 and 2, for records
    // K1 (book BK1) and K2 (book BK2).
    for (const QString &key : { u"K1"_s, u"K2"_s }) {
        audited(key, [&] {
            execute(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                    "VALUES (?, 'INTAKE', 1, ?)"_s,
                { u"B"_s + key, key });
        });
    }
    QCOMPARE(anchor().exitCode, 0); // anchor 1: rows 1..2
    // The newest move: K1 closed, K3 opened (rows 3 and 4).
    SqlTransaction transaction(*m_jail);
    audit::Writer writer(
        AuditSessionOn(*m_jail), audit::Actor { u"JDOE"_s, u"1042"_s, u"ST1"_s, u"movelog"_s });
    writer.recordChange(audit::auditedTable(u"Movelog"_s), u"K1"_s,
        [&] { execute(u"UPDATE Movelog SET Active = 0 WHERE UNIQUEKEY = 'K1'"_s); });
    writer.recordInsert(audit::auditedTable(u"Movelog"_s), u"K3"_s, [&] {
        execute(u"INSERT INTO Movelog (BookNo, Location, Active, UNIQUEKEY) "
                "VALUES ('BK1', 'COURT', 1, 'K3')"_s);
    });
    transaction.commit();
    QCOMPARE(anchor().exitCode, 0); // anchor 2: rows 1..4
}

void tst_AuditAnchors::cleanup()
{
    // The connection is closed before the folder is removed, so the database files are no longer
    // in use when they are deleted.
    m_jail.reset();
    m_dir.reset();
}

void tst_AuditAnchors::audited(const QString &key, const std::function<void()> &change)
{
    // Commits the change together with the audit row the writer records for it.
    SqlTransaction transaction(*m_jail);
    audit::Writer(
        AuditSessionOn(*m_jail), audit::Actor { u"JDOE"_s, u"1042"_s, u"ST1"_s, u"movelog"_s })
        .recordChange(audit::auditedTable(u"Movelog"_s), key, change);
    transaction.commit();
}

void tst_AuditAnchors::execute(const QString &sql, const QVariantList &values)
{
    m_jail->ExecSQL(sql, values);
}

Result tst_AuditAnchors::anchor(const QString &key)
{
    // With no key given, the site's own key is used. Both calls append to the same log at m_log.
    return admin({ u"audit"_s, u"anchor"_s, m_site, u"--key"_s, key.isEmpty() ? m_key : key,
        u"--log"_s, m_log });
}

Result tst_AuditAnchors::verify(const QStringList &more)
{
    // Every verify run checks against the anchor log and the public key that keygen wrote next to
    // the secret key.
    return admin(QStringList { u"audit"_s, u"verify"_s, m_site, u"--anchors"_s, m_log,
                     u"--public-key"_s, m_key + u".pub"_s }
        + more);
}

// (f): a record's comment changed, its audit row edited to match and every
// later hash recomputed.
void tst_AuditAnchors::rewriteBeforeTheAnchor()
{
    // First changes K2 directly. The loop then rebuilds K2's INSERT entry from the row as it now
    // stands, and rehashes every entry so that each prevHash is the hash just computed for the
    // entry before it. The chain stays consistent, but row 2's hash no longer matches what anchor
    // 1 signed.
    execute(u"UPDATE Movelog SET Comments = 'escaped' WHERE UNIQUEKEY = 'K2'"_s);
    QList<audit::Entry> entries = audit::readEntries(AuditSessionOn(*m_jail));
    QString previous;
    for (audit::Entry &entry : entries) {
        if (entry.recordKey == u"K2"_s && entry.action == u"INSERT"_s)
            entry.changes = audit::changedColumns(audit::auditedTable(u"Movelog"_s), {},
                audit::readRow(
                    AuditSessionOn(*m_jail), audit::auditedTable(u"Movelog"_s), u"K2"_s));
        entry.prevHash = previous;
        entry.rowHash = audit::chainHash(entry);
        previous = entry.rowHash;
        // The first entry has no previous hash, so an empty prevHash is stored as NULL.
        execute(u"UPDATE AuditLog SET Changes = ?, PrevHash = ?, RowHash = ? WHERE SeqNo = ?"_s,
            { entry.changes, entry.prevHash.isEmpty() ? QVariant() : QVariant(entry.prevHash),
                entry.rowHash, entry.seqNo });
    }
}

// (g): the newest move taken back whole, its two audit rows with it.
void tst_AuditAnchors::undoTheNewestMove()
{
    execute(u"DELETE FROM Movelog WHERE UNIQUEKEY = 'K3'"_s);
    execute(u"UPDATE Movelog SET Active = 1 WHERE UNIQUEKEY = 'K1'"_s);
    // Removes audit rows 3 and 4. Because K1 is reactivated and K3 is deleted, the records agree
    // with the shortened trail.
    execute(u"DELETE FROM AuditLog WHERE SeqNo > 2"_s);
}

// (d): the newest audit rows removed, the records left as they are.
void tst_AuditAnchors::cutTheTail()
{
    // Removes the same rows 3 and 4 but leaves K1 inactive and K3 in place. This makes the two
    // record mismatches that the expected detail names.
    execute(u"DELETE FROM AuditLog WHERE SeqNo > 2"_s);
}

// The number in the "attack" column selects a case in the switch below. The cause is the expected
// start of the single finding, and an empty cause means the trail must verify cleanly.
void tst_AuditAnchors::attacksAreNamed_data()
{
    QTest::addColumn<int>("attack");
    QTest::addColumn<QString>("cause");

    QTest::newRow("untouched") << 0 << QString();
    QTest::newRow("(f) recomputed after an edit")
        << 1 << u"JAIL: the chain was rewritten before anchor 1 at "_s;
    QTest::newRow("(g) the newest move undone")
        << 2
        << u"JAIL: audit rows 3..4 after anchor 1 are missing, and the records match the trail "
           "without them: the changes anchor 2 ("_s;
    QTest::newRow("(d) the tail removed")
        << 3
        << u"JAIL: audit rows 3..4 after anchor 1 are missing: the trail was cut short after "
           "anchor 2 ("_s;
    QTest::newRow("forged anchor line") << 4 << u"anchor 3 (line 3 of "_s;
    QTest::newRow("anchor signed with another key") << 5 << u"anchor 3 (line 3 of "_s;
}

void tst_AuditAnchors::attacksAreNamed()
{
    QFETCH(int, attack);
    QFETCH(QString, cause);
    QString detail;
    switch (attack) {
    case 1:
        rewriteBeforeTheAnchor();
        detail = u"audit row 2 now has hash "_s;
        break;
    case 2:
        undoTheNewestMove();
        detail = u") had signed were undone"_s;
        break;
    case 3:
        cutTheTail();
        detail = u"had signed row 4; 2 record(s) no longer match the shortened trail: Movelog "
                 "row K1 (BookNo BK1): Active is \"0\" but the shortened trail last shows \"1\""_s;
        break;
    case 4: {
        // The second anchor's line, claiming a later head: the signature
        // no longer covers what it says.
        QFile log(m_log);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QByteArray line = log.readAll().split('\n').at(1);
        log.close();
        QVERIFY(line.contains("\"seqNo\":4"));
        line.replace("\"seqNo\":4", "\"seqNo\":9");
        QVERIFY(log.open(QIODevice::Append));
        log.write(line + '\n');
        detail = u"has a signature that does not verify: the line was forged or altered"_s;
        break;
    }
    case 5: {
        const QString other = m_dir->filePath(u"other.key"_s);
        QCOMPARE(admin({ u"audit"_s, u"keygen"_s, other }).exitCode, 0);
        QCOMPARE(anchor(other).exitCode, 0);
        detail = u"was signed with another key ("_s;
        break;
    }
    default:
        break;
    }
    const Result result = verify();
    const QStringList findings = findingLines(result);
    // Every run, clean or not, must print the "Checked against" line. If it is missing, the tool's
    // output is shown.
    QVERIFY2(result.out.contains(u"Checked against "_s), qPrintable(result.out + result.err));
    if (cause.isEmpty()) {
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(findings, QStringList());
        QVERIFY(result.out.contains(u"Checked against 2 anchor(s) of "_s));
        return;
    }
    QCOMPARE(result.exitCode, 3);
    // One finding, with its own cause: never "written outside the program".
    QCOMPARE(findings.size(), 1);
    QVERIFY2(findings.first().startsWith(cause), qPrintable(findings.first()));
    QVERIFY2(findings.first().contains(detail), qPrintable(findings.first()));
}

// The chain alone cannot tell a rewrite that recomputed every hash: that is
// what anchors are for.
void tst_AuditAnchors::withoutAnchorsARecomputedChainPasses()
{
    rewriteBeforeTheAnchor();
    // Verify is run without --anchors, so the rewritten chain is checked only against itself and
    // passes.
    const Result result = admin({ u"audit"_s, u"verify"_s, m_site });
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.out.contains(u"checked only against themselves"_s));
}

void tst_AuditAnchors::sinceAnchorChecksOnlyTheNewRows()
{
    // This adds audit row 5 after anchor 2. A check from that anchor, which covers up to row 4,
    // then covers exactly one row.
    audited(u"K2"_s,
        [&] { execute(u"UPDATE Movelog SET Location = 'ROOF' WHERE UNIQUEKEY = 'K2'"_s); });
    Result result = verify({ u"--since-anchor"_s });
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(u"JAIL: checked from anchor 2 (audit row 4, "_s),
        qPrintable(result.out));
    QVERIFY(result.out.contains(u") on: 1 audit row(s)"_s));

    // A record changed since the anchor, behind the trail's back.
    execute(u"UPDATE Movelog SET Location = 'YARD' WHERE UNIQUEKEY = 'K2'"_s);
    result = verify({ u"--since-anchor"_s });
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(findingLines(result).first().startsWith(
                 u"JAIL: Movelog row K2 (BookNo BK2): Location is \"YARD\" but was last audited "
                 "as \"ROOF\""_s),
        qPrintable(result.out));

    // No anchor holds: the whole trail is checked.
    rewriteBeforeTheAnchor();
    result = verify({ u"--since-anchor"_s });
    QCOMPARE(result.exitCode, 3);
    QVERIFY(result.out.contains(u"JAIL: no anchor holds; the whole trail was checked"_s));
}

void tst_AuditAnchors::badAnchorLinesArePassedOver_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("note");
    // The cut-short text has no newline at its end. The anchor added at the end of the test must
    // still begin on a line of its own.
    QTest::newRow("last line cut short")
        << QByteArray("{\"anchor\":1,\"site\":\"")
        << u"Line 3 of %1 is cut short (its write did not end); passed over"_s;
    QTest::newRow("foreign line") << QByteArray("rotated by logrotate\n")
                                  << u"Line 3 of %1 is not an anchor; passed over"_s;
    QTest::newRow("another site's anchor")
        << QByteArray() << u"Line 3 of %1 is an anchor of another site ("_s;
}

void tst_AuditAnchors::badAnchorLinesArePassedOver()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, note);
    // An empty text stands for the "another site" case. That case signs a second site into the
    // same log with the same key.
    if (text.isEmpty()) {
        const QString other = m_dir->filePath(u"other-site"_s);
        QCOMPARE(admin({ u"create-site"_s, other }).exitCode, 0);
        QCOMPARE(admin({ u"audit"_s, u"anchor"_s, other, u"--key"_s, m_key, u"--log"_s, m_log })
                     .exitCode,
            0);
    } else {
        QFile log(m_log);
        QVERIFY(log.open(QIODevice::Append));
        log.write(text);
    }
    // Each bad line is passed over with a note: verify still exits with 0 and counts only the two
    // real anchors.
    const Result result = verify();
    QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
    QVERIFY2(
        result.out.contains(note.arg(QDir::toNativeSeparators(m_log))), qPrintable(result.out));
    QVERIFY(result.out.contains(u"Checked against 2 anchor(s)"_s));
    // The next anchor starts on a line of its own.
    QCOMPARE(anchor().exitCode, 0);
    QVERIFY(verify().out.contains(u"Checked against 3 anchor(s)"_s));
}

void tst_AuditAnchors::badKeysAreRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");
    // A size of -1 leaves the file as it is, a positive size truncates or extends the file to that
    // length, and 0 runs keygen over the existing key.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    QTest::newRow("secret key readable by others")
        << u"anchor.key"_s << 0640 << qint64(-1) << u"the secret key %1 is readable by others"_s;
    // Mode 0610 gives the group execute permission only, so the message says the key is "usable"
    // by others instead of "readable".
    QTest::newRow("secret key usable by the group")
        << u"anchor.key"_s << 0610 << qint64(-1) << u"the secret key %1 is usable by others"_s;
    QTest::newRow("secret key of the wrong size")
        << u"anchor.key"_s << 0600 << qint64(10)
        << u"The secret key %1 is not 64 bytes long: it is no key made by movelog-admin audit "
           "keygen"_s;
    QTest::newRow("public key of the wrong size")
        << u"anchor.key.pub"_s << 0644 << qint64(64) << u"The public key %1 is not 32 bytes long"_s;
    QTest::newRow("a key is never replaced")
        << u"anchor.key"_s << 0600 << qint64(0) << u"%1 exists already; a key is never replaced"_s;
}

void tst_AuditAnchors::badKeysAreRefused()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    const QString path = m_dir->filePath(file);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    if (size > 0)
        QVERIFY(QFile::resize(path, size));
    // Runs the command that reads the file under test: keygen when replacing an existing key,
    // verify for the public key, and anchor for the secret key.
    const Result result = size == 0 ? admin({ u"audit"_s, u"keygen"_s, m_key })
        : file.endsWith(u".pub"_s)  ? verify()
                                    : anchor();
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(
        result.err.contains(message.arg(QDir::toNativeSeparators(path))), qPrintable(result.err));
}

void tst_AuditAnchors::anchorLogStaysOutOfTheDataFolder()
{
    // A log path inside the site's data folder is refused with exit code 1, and no file is created
    // there.
    const QString inside = SiteLayout(m_site).dataFolder + u"/anchors.jsonl"_s;
    const Result result
        = admin({ u"audit"_s, u"anchor"_s, m_site, u"--key"_s, m_key, u"--log"_s, inside });
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(u"lies in the site's data folder"_s), qPrintable(result.err));
    QVERIFY(!QFile::exists(inside));
}

QTEST_GUILESS_MAIN(tst_AuditAnchors)
#include "tst_AuditAnchors.moc"
