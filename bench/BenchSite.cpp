/*
 * Seeds a JAIL database in a temporary data folder for benchmarks, then hands out its booking
 * numbers one at a time. The constructor installs the schema and, in one transaction, writes
 * JailBook and Movelog rows: a single SCAN booking, one pool of IN and one of FORCE bookings, and
 * closed history rows until Movelog holds the requested count. nextArriving and nextForced each
 * walk their own pool with a counter and stop the program once that pool is used up, so each
 * pooled booking is handed out once per site.
 */
#include "BenchSite.h"

#include "db/QxUniqueID.h"
#include "server/EmbeddedSite.h"

#include <QSqlQuery>

namespace {

QString pooled(const char *prefix, int i)
{
    // The index is zero-padded to six digits, so pooled("IN", 42) gives "IN000042".
    return QString::fromLatin1(prefix) + QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
}

} // namespace

// rows counts Movelog rows, not bookings. If rows is below 1 + 2 × poolSize, the history loop
// writes nothing and Movelog holds more rows than asked.
BenchSite::BenchSite(int rows, int poolSize)
    : m_poolSize(poolSize)
{
    server::installSchema(dataFolder());
    server::EmbeddedConnection jail(server::databaseFilePath(dataFolder(), QStringLiteral("JAIL")));
    QSqlDatabase &db = jail.db();
    // Every insert shares one transaction. A failed insert ends the program through qFatal before
    // the commit.
    db.transaction();
    QSqlQuery movelog(db);
    movelog.prepare(QStringLiteral(
        "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, Location, "
        "NextLocation, Exception, Active, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?)"));
    QSqlQuery booking(db);
    booking.prepare(QStringLiteral(
        "INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, 'BENCH', ?)"));
    // Values are bound by position in placeholder order. MNINo and BookNo both take bookNo,
    // check-in date and time are fixed, then come the location, next location, the active flag as
    // 1 or 0, and a fresh unique key. Exception is the literal 0.
    const auto addRow = [&](int status, const QString &bookNo, const QString &location,
                            const QString &next, bool active) {
        movelog.addBindValue(status);
        movelog.addBindValue(bookNo);
        movelog.addBindValue(bookNo);
        movelog.addBindValue(QStringLiteral("2026-01-01 00:00:00"));
        movelog.addBindValue(QStringLiteral("1899-12-30 08:00:00"));
        movelog.addBindValue(location);
        movelog.addBindValue(next);
        movelog.addBindValue(active ? 1 : 0);
        movelog.addBindValue(NewUniqueKey());
        if (!movelog.exec())
            qFatal("seeding Movelog failed");
    };
    // KIVID and BookNo both take the booking number, and LName is fixed in the SQL.
    const auto addBooking = [&](const QString &bookNo) {
        booking.addBindValue(bookNo);
        booking.addBindValue(bookNo);
        booking.addBindValue(NewUniqueKey());
        if (!booking.exec())
            qFatal("seeding JailBook failed");
    };

    int written = 0;
    // SCAN gets its booking and one active status-1 row at Here.
    addBooking(QStringLiteral("SCAN"));
    addRow(1, QStringLiteral("SCAN"), Here, QString(), true);
    ++written;
    // Each pool index adds two bookings and two rows: an IN row with status 2 at Elsewhere heading
    // for Here, and an active status-1 FORCE row at Elsewhere. With poolSize 10, written reaches
    // 21.
    for (int i = 0; i < poolSize; ++i) {
        addBooking(pooled("IN", i));
        addBooking(pooled("FORCE", i));
        addRow(2, pooled("IN", i), Elsewhere, Here, true);
        addRow(1, pooled("FORCE", i), Elsewhere, QString(), true);
        written += 2;
    }
    // Five closed stays per booking of the past.
    for (int i = 0; written < rows; ++i) {
        // i / 5 groups five rows per history booking: i = 0 to 4 give H0000000, and i = 5 gives
        // H0000001. These bookings get no JailBook row.
        const QString bookNo = QStringLiteral("H%1").arg(i / 5, 7, 10, QLatin1Char('0'));
        addRow(3, bookNo, Elsewhere, Here, false);
        ++written;
    }
    db.commit();
}

QString BenchSite::connectString() const
{
    return server::embeddedConnectionString(dataFolder(), QStringLiteral("JAIL"));
}

QString BenchSite::nextArriving()
{
    // After m_poolSize calls the pool is spent, and the next call ends the program.
    if (m_arriving >= m_poolSize)
        qFatal("the pool of arriving bookings is used up");
    return pooled("IN", m_arriving++);
}

QString BenchSite::nextForced()
{
    // This counter is independent of m_arriving, so both pools can be drawn down separately.
    if (m_forced >= m_poolSize)
        qFatal("the pool of forced bookings is used up");
    return pooled("FORCE", m_forced++);
}
