#pragma once

#include "TemporaryEmbeddedSite.h"

#include "db/QxUniqueID.h"

#include <QVariant>

// An embedded site with a small location history: bookings in and out of
// name order, a juvenile, a booking number with a quote, a booking without
// records, a record without booking and a record with no date, time or
// officer. The JAIL program finds its database in the connection library.
class HistorySite : public TemporaryEmbeddedSite {
public:
    // In the history's order (names, then arrival).
    struct Row {
        QString lName, firstName, bookNo, comments;
    };

    // `jail`: a JAIL database elsewhere (on PostgreSQL, say) instead of the site's own.
    explicit HistorySite(const QString &jail = {})
        : m_jail(jail.isEmpty() ? connectString(QStringLiteral("JAIL")) : jail)
    {
        exec(QStringLiteral("CFG"),
            QStringLiteral(
                "INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES (?, ?, 0)"),
            { QStringLiteral("JAIL"), m_jail });
        addBooking(QStringLiteral("B1"), QStringLiteral("SMITH"), QStringLiteral("JOHN"), false);
        addBooking(QStringLiteral("B2"), QStringLiteral("ADAMS"), QStringLiteral("ZOE"), true);
        addBooking(QStringLiteral("B3"), QStringLiteral("SMITH"), QStringLiteral("ANNA"), false);
        addBooking(QStringLiteral("B'4"), QStringLiteral("O'NEIL"), QStringLiteral("PAT"), false);
        addBooking(QStringLiteral("B5"), QStringLiteral("BROWN"), QStringLiteral("NED"), false);

        addRecord(QStringLiteral("B1"), QStringLiteral("2026-01-02"), QStringLiteral("John 2"));
        addRecord(QStringLiteral("B1"), QStringLiteral("2026-01-01"), QStringLiteral("John 1"));
        addRecord(QStringLiteral("B2"), QStringLiteral("2026-01-05"), QStringLiteral("Zoe"));
        addRecord(QStringLiteral("B3"), QStringLiteral("2026-01-03"), QStringLiteral("Anna"));
        addRecord(QStringLiteral("B3"), QString(), QStringLiteral("Anna undated"));
        addRecord(QStringLiteral("B'4"), QStringLiteral("2026-01-04"), QStringLiteral("Pat"));
        addRecord(QStringLiteral("ORPHAN"), QStringLiteral("2026-01-01"), QStringLiteral("none"));
    }

    static QList<Row> expectedRows()
    {
        using namespace Qt::StringLiterals;
        return {
            { u"ADAMS"_s, u"ZOE"_s, u"B2"_s, u"Zoe"_s },
            { u"O'NEIL"_s, u"PAT"_s, u"B'4"_s, u"Pat"_s },
            { u"SMITH"_s, u"ANNA"_s, u"B3"_s, u"Anna undated"_s },
            { u"SMITH"_s, u"ANNA"_s, u"B3"_s, u"Anna"_s },
            { u"SMITH"_s, u"JOHN"_s, u"B1"_s, u"John 1"_s },
            { u"SMITH"_s, u"JOHN"_s, u"B1"_s, u"John 2"_s },
        };
    }

    QString jailString() const { return m_jail; }

    void addBooking(
        const QString &bookNo, const QString &lName, const QString &fName, bool juvenile) const
    {
        execJail(QStringLiteral("INSERT INTO JailBook (KIVID, BookNo, LName, FName, Juvenile, "
                                "UNIQUEKEY) VALUES (?, ?, ?, ?, ?, ?)"),
            { QStringLiteral("M-") + bookNo, bookNo, lName, fName, juvenile ? 1 : 0,
                NewUniqueKey() });
    }

    // A closed stay at the gym; an empty date leaves date, time and officer
    // without a value.
    void addRecord(const QString &bookNo, const QString &date, const QString &comments) const
    {
        const bool dated = !date.isEmpty();
        const QVariant none;
        execJail(QStringLiteral(
                     "INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, "
                     "CheckInTime, CheckOutDate, CheckOutTime, Location, NextLocation, "
                     "Exception, CheckInOfficerName, CheckOutOfficerName, Comments, Active, "
                     "UNIQUEKEY) VALUES (3, ?, ?, ?, ?, ?, ?, 'GYM', 'CELL', 0, ?, ?, ?, 0, ?)"),
            { QStringLiteral("M-") + bookNo, bookNo,
                dated ? QVariant(date + QStringLiteral(" 00:00:00")) : none,
                dated ? QVariant(QStringLiteral("1899-12-30 08:30:00")) : none,
                dated ? QVariant(date + QStringLiteral(" 00:00:00")) : none,
                dated ? QVariant(QStringLiteral("1899-12-30 09:45:00")) : none,
                dated ? QVariant(QStringLiteral("OFFICER1")) : none,
                dated ? QVariant(QStringLiteral("OFFICER2")) : none, comments, NewUniqueKey() });
    }

private:
    void execJail(const QString &sql, const QVariantList &values) const
    {
        SqlConnection connection;
        connection.SetConnectString(m_jail);
        connection.ExecSQL(sql, values);
    }

    QString m_jail;
};
