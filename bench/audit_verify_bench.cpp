// What audit verify costs at scale, on the embedded backend: a JAIL database
// whose trail holds 10^6 or 10^7 rows (every location record inserted, then
// closed) and whose Movelog matches it. Verifying it whole is timed against
// SHA-256 alone over the very bytes the rows' hashes are taken over, in one
// run: the ratio says what reading, replaying and comparing add to hashing
// (goal: at most 3), and rows per second what a site waits. Record keys are
// in no relation to the order the rows were written in, as on a site.
//
// usage: audit_verify_bench [--site DIR] [ROWS...]   (default 1000000 10000000)
// --site DIR keeps each seeded site in DIR/ROWS and verifies it again on the
// next run instead of seeding anew (seeding 10^7 rows takes minutes).
#include "audit/AuditTrail.h"
#include "audit/AuditVerify.h"

#include "db/AuditSession.h"
#include "platform/sql/SqlConnection.h"
#include "server/EmbeddedSite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr qint64 Block = 1000; // records inserted, then closed, together

// Seconds of wall and processor time.
struct Seconds {
    double wall = 0;
    double cpu = 0;
};

Seconds timed(const std::function<void()> &work)
{
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    work();
    return { std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
        double(std::clock() - cpu) / CLOCKS_PER_SEC };
}

// A 22-character key in no relation to the record's place, as the program's
// GUID keys are, and the same in every pass.
QString keyOf(qint64 record)
{
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::number(record), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

// A record as the station writes it when it checks an inmate in.
audit::Row checkedIn(qint64 record)
{
    const QString bookNo = QStringLiteral("B%1").arg(record % 100000, 7, 10, QLatin1Char('0'));
    return { { QStringLiteral("Status"), QStringLiteral("1") },
        { QStringLiteral("MNINo"), QStringLiteral("M%1").arg(record % 100000) },
        { QStringLiteral("BookNo"), bookNo },
        { QStringLiteral("CheckInDate"), QStringLiteral("2026-03-14 00:00:00.000") },
        { QStringLiteral("CheckInTime"), QStringLiteral("1899-12-30 09:26:53.589") },
        { QStringLiteral("Location"), QStringLiteral("MEDICAL") },
        { QStringLiteral("NextLocation"), QStringLiteral("COURT") },
        { QStringLiteral("Exception"), QStringLiteral("0") },
        { QStringLiteral("CheckInOfficerNo"), QStringLiteral("1042") },
        { QStringLiteral("CheckInOfficerName"), QStringLiteral("JDOE") },
        { QStringLiteral("Active"), QStringLiteral("1") },
        { QStringLiteral("UNIQUEKEY"), keyOf(record) } };
}

audit::Row checkedOut(qint64 record)
{
    audit::Row row = checkedIn(record);
    row.insert(QStringLiteral("Status"), QStringLiteral("3"));
    row.insert(QStringLiteral("CheckOutDate"), QStringLiteral("2026-03-14 00:00:00.000"));
    row.insert(QStringLiteral("CheckOutTime"), QStringLiteral("1899-12-30 11:02:17.004"));
    row.insert(QStringLiteral("CheckOutOfficerNo"), QStringLiteral("1043"));
    row.insert(QStringLiteral("CheckOutOfficerName"), QStringLiteral("RROE"));
    row.insert(QStringLiteral("Active"), QStringLiteral("0"));
    return row;
}

// The trail's rows in chain order, each handed to `take`: a block of
// records inserted, then the same records closed.
void forEachEntry(qint64 rows, const std::function<void(const audit::Entry &)> &take)
{
    const audit::AuditedTable &movelog = audit::auditedTable(QStringLiteral("Movelog"));
    audit::Entry entry;
    entry.changedAt = QStringLiteral("2026-03-14 09:26:53.589");
    entry.loginName = QStringLiteral("JDOE");
    entry.officerNo = QStringLiteral("1042");
    entry.computerName = QStringLiteral("STATION1");
    entry.programName = QStringLiteral("movelog");
    entry.tableName = movelog.name;
    entry.scanSource = QStringLiteral("scanned");
    const qint64 records = rows / 2;
    for (qint64 first = 0; first < records; first += Block) {
        const qint64 last = std::min(records, first + Block);
        for (int pass = 0; pass < 2; ++pass) {
            for (qint64 record = first; record < last; ++record) {
                entry.seqNo += 1;
                entry.recordKey = keyOf(record);
                entry.action = pass == 0 ? QStringLiteral("INSERT") : QStringLiteral("UPDATE");
                entry.changes = pass == 0
                    ? audit::changedColumns(movelog, {}, checkedIn(record))
                    : audit::changedColumns(movelog, checkedIn(record), checkedOut(record));
                entry.prevHash = entry.rowHash;
                entry.rowHash = audit::chainHash(entry);
                take(entry);
            }
        }
    }
}

// Loading is not what is measured: without a journal, and with the indexes
// made once the rows are in (a sort instead of ten million random inserts).
void fill(QSqlDatabase &db, qint64 rows)
{
    const QStringList indexes { QStringLiteral("IX_AuditLog_TableName_RecordKey"),
        QStringLiteral("IX_AuditLog_Replay"), QStringLiteral("UX_Movelog_UNIQUEKEY"),
        QStringLiteral("IX_Movelog_BookNo_Active"), QStringLiteral("UX_Movelog_BookNo_Active") };
    QStringList remade;
    {
        QSqlQuery schema(db);
        schema.exec(QStringLiteral("PRAGMA journal_mode = OFF"));
        schema.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        for (const QString &index : indexes) {
            schema.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"));
            schema.addBindValue(index);
            if (!schema.exec() || !schema.next())
                qFatal("no index %s", qPrintable(index));
            remade << schema.value(0).toString();
            schema.finish();
            if (!schema.exec(QStringLiteral("DROP INDEX \"%1\"").arg(index)))
                qFatal("cannot drop %s", qPrintable(index));
        }
    }
    db.transaction();
    QSqlQuery insertEntry(db);
    insertEntry.prepare(QStringLiteral(
        "INSERT INTO AuditLog (SeqNo, ChangedAt, LoginName, OfficerNo, ComputerName, ProgramName, "
        "TableName, RecordKey, Action, Changes, ScanSource, PrevHash, RowHash, HashVersion) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    forEachEntry(rows, [&](const audit::Entry &e) {
        for (const QVariant &value : { QVariant(e.seqNo), QVariant(e.changedAt),
                 QVariant(e.loginName), QVariant(e.officerNo), QVariant(e.computerName),
                 QVariant(e.programName), QVariant(e.tableName), QVariant(e.recordKey),
                 QVariant(e.action), QVariant(e.changes), QVariant(e.scanSource),
                 e.prevHash.isEmpty() ? QVariant() : QVariant(e.prevHash), QVariant(e.rowHash),
                 QVariant(e.hashVersion) })
            insertEntry.addBindValue(value);
        if (!insertEntry.exec())
            qFatal("seeding AuditLog failed");
    });
    QSqlQuery insertRecord(db);
    insertRecord.prepare(QStringLiteral(
        "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, CheckOutDate, "
        "CheckOutTime, Location, NextLocation, Exception, CheckInOfficerNo, CheckInOfficerName, "
        "CheckOutOfficerNo, CheckOutOfficerName, Active, UNIQUEKEY) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (qint64 record = 0; record < rows / 2; ++record) {
        const audit::Row row = checkedOut(record);
        for (const char *column : { "Status", "MNINo", "BookNo", "CheckInDate", "CheckInTime",
                 "CheckOutDate", "CheckOutTime", "Location", "NextLocation", "Exception",
                 "CheckInOfficerNo", "CheckInOfficerName", "CheckOutOfficerNo",
                 "CheckOutOfficerName", "Active", "UNIQUEKEY" })
            insertRecord.addBindValue(row.value(QString::fromLatin1(column)));
        if (!insertRecord.exec())
            qFatal("seeding Movelog failed");
    }
    db.commit();
    QSqlQuery schema(db);
    for (const QString &statement : std::as_const(remade)) {
        if (!schema.exec(statement))
            qFatal("cannot make the index again: %s", qPrintable(statement));
    }
    schema.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
}

// SHA-256 alone over each row's hashed bytes, a batch of rows at a time
// (making the bytes is not timed).
Seconds hashingAlone(qint64 rows)
{
    Seconds total;
    QList<QByteArray> batch;
    auto hashBatch = [&] {
        const Seconds spent = timed([&] {
            for (const QByteArray &text : std::as_const(batch))
                QCryptographicHash::hash(text, QCryptographicHash::Sha256);
        });
        total.wall += spent.wall;
        total.cpu += spent.cpu;
        batch.clear();
    };
    forEachEntry(rows, [&](const audit::Entry &entry) {
        batch << audit::hashedText(entry);
        if (batch.size() == 10000)
            hashBatch();
    });
    hashBatch();
    return total;
}

// A site whose trail holds `rows` rows in `folder`, seeded unless it is there.
void seed(const QString &folder, qint64 rows)
{
    const QString seeded = folder + QStringLiteral("/seeded");
    if (QFile::exists(seeded))
        return;
    server::installSchema(folder);
    {
        server::EmbeddedConnection jail(server::databaseFilePath(folder, QStringLiteral("JAIL")));
        const Seconds spent = timed([&] { fill(jail.db(), rows); });
        std::fprintf(stderr, "seeded %lld audit rows in %.0f s\n", rows, spent.wall);
    }
    QFile mark(seeded);
    if (!mark.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(seeded));
}

void measure(const QString &sites, qint64 rows)
{
    QTemporaryDir temporary;
    const QString folder
        = sites.isEmpty() ? temporary.path() : QStringLiteral("%1/%2").arg(sites).arg(rows);
    if (!QDir().mkpath(folder))
        qFatal("cannot make %s", qPrintable(folder));
    seed(folder, rows);
    SqlConnection jail;
    jail.SetConnectString(server::embeddedConnectionString(folder, QStringLiteral("JAIL")));
    audit::Verification verification;
    const Seconds verify = timed([&] {
        verification = audit::verifyTrail(AuditSessionOn(jail), QStringLiteral("JAIL"), {});
    });
    if (!verification.findings.isEmpty())
        qFatal("the seeded trail does not verify: %s", qPrintable(verification.findings.first()));
    const Seconds sha = hashingAlone(rows);
    std::printf("%9lld  %8.2f / %7.2f  %5.2f   %8.2f / %7.2f  %5.2f   %9.0f\n", rows, verify.wall,
        sha.wall, verify.wall / sha.wall, verify.cpu, sha.cpu, verify.cpu / sha.cpu,
        double(rows) / verify.wall);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString sites;
    if (arguments.size() >= 2 && arguments.first() == QLatin1String("--site")) {
        sites = arguments.at(1);
        arguments = arguments.mid(2);
    }
    QList<qint64> sizes;
    for (const QString &argument : std::as_const(arguments)) {
        bool number = false;
        sizes << argument.toLongLong(&number);
        if (!number || sizes.last() < 2)
            qFatal("not a number of rows: %s", qPrintable(argument));
    }
    if (sizes.isEmpty())
        sizes = { 1000000, 10000000 };
    std::printf(
        "audit verify of JAIL, whole, against SHA-256 alone over the same bytes:\n"
        "     rows    wall s verify / sha   ratio   processor s           ratio   rows/s\n");
    for (const qint64 rows : sizes)
        measure(sites, rows);
    return 0;
}
