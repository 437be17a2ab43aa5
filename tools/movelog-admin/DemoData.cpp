/*
 * Fills a new site with a demonstration data set: a primary and a second agency with their
 * lookups, geography, two facilities and their movement locations, randomly drawn bookings with
 * painted photographs, audited movement history, location rules, separations and three login
 * accounts. seedDemo is the entry point, and it refuses any site that already holds agencies,
 * bookings or one of the demo users. Each part opens its own connection through SiteAdmin and
 * commits its own transaction, so configuration and geography are committed before the jail data
 * is written. Separations are chosen afterwards from the committed movements. All random values
 * come from one generator with a fixed seed, so the data depends on the exact order and count of
 * draws.
 */
#include "DemoData.h"

#include "SiteAdmin.h"
#include "SiteIni.h"

#include "audit/AuditTrail.h"
#include "db/AuditSession.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/clock/Clock.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDateTime.h"
#include "platform/sysinfo/SystemInfo.h"
#include "reports/ReportAccess.h"
#include "roll/LocationRules.h"
#include "server/Schema.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QtMath>

namespace Db = server::Db;

namespace {

// Abbreviation of the primary agency. It keys the units, number series, divisions and user
// accounts written below.
const QString Agency = QStringLiteral("HCSO");

// Splits a Latin-1 comma list without trimming, so the lists below carry no spaces after their
// commas.
QStringList words(const char *commaSeparated)
{
    return QString::fromLatin1(commaSeparated).split(u',');
}

// Encodes at quality 85 into memory. QImage::save returns false when no JPEG writer is available,
// and that becomes an Exception instead of an empty blob.
QByteArray jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", 85))
        throw Exception(
            QStringLiteral("Could not encode a JPEG image (is the Qt JPEG plugin installed?)"));
    return bytes;
}

// Date columns hold local midnight, time columns the time on 1899-12-30.
QString storedDate(const QDate &date)
{
    return SqlDateTime::toText(QDateTime(date, QTime(0, 0)));
}

QString storedTime(const QTime &time)
{
    return SqlDateTime::toText(QDateTime(QDate(1899, 12, 30), time));
}

// Runs SELECT count(*) on the named table and returns 0 if no row comes back.
int count(SqlConnection &connection, const QString &table)
{
    SqlRows rows = connection.runStatement(QStringLiteral("SELECT count(*) FROM ") + table, {});
    return rows.next() ? rows.value(0).toInt() : 0;
}

// A location with the rule the roll reads it by. An empty facility serves
// both; a negative number is none.
struct Location {
    // The name used both as the CFGMOVE movement and as the key of its location rule.
    const char *movement;
    const char *description;
    roll::LocationKind kind;
    const char *facility;
    int capacity;
    int transitMinutes;
};

// One static list read by the CFGMOVE inserts, the location rules and the weighting in
// locationsOf. Its order therefore fixes the order of those inserts and of the weighted names.
const QList<Location> &locations()
{
    using K = roll::LocationKind;
    static const QList<Location> list {
        { "BOOKING", "Booking and intake", K::Intake, "", 30, 5 },
        { "CELL BLOCK A", "General population, block A", K::Housing, "MAIN", 48, -1 },
        { "CELL BLOCK B", "General population, block B", K::Housing, "MAIN", 48, -1 },
        { "CELL BLOCK C", "Protective custody", K::Housing, "MAIN", 24, -1 },
        { "ANNEX DORM", "Minimum security dormitory", K::Housing, "ANNEX", 40, -1 },
        { "MEDICAL", "Infirmary", K::Medical, "", 12, -1 },
        { "COURT", "Courthouse holding", K::Court, "", -1, 45 },
        { "VISITATION", "Visiting room", K::Visit, "", 20, -1 },
        { "KITCHEN", "Kitchen work detail", K::Activity, "MAIN", -1, -1 },
        { "LAUNDRY", "Laundry work detail", K::Activity, "MAIN", -1, -1 },
        { "RECREATION", "Recreation yard", K::Activity, "", -1, -1 },
        { "LIBRARY", "Law library", K::Activity, "MAIN", -1, -1 },
        { "TRANSPORT", "Transport vehicle", K::Intake, "", -1, 60 },
    };
    return list;
}

// The locations an inmate of `facility` moves between, housing the most
// likely.
QStringList locationsOf(const QString &facility)
{
    QStringList names;
    for (const Location &location : locations()) {
        // A location bound to another facility is skipped, while an empty facility string passes
        // for every facility.
        if (*location.facility && facility != QLatin1String(location.facility))
            continue;
        // Housing appears six times, so a uniform draw prefers it. For MAIN the list has 27 names,
        // 18 of them the three cell blocks; for ANNEX it has 12, 6 of them ANNEX DORM.
        const int weight = location.kind == roll::LocationKind::Housing ? 6 : 1;
        for (int i = 0; i < weight; ++i)
            names << QString::fromLatin1(location.movement);
    }
    return names;
}

void seedLocationRules(SiteAdmin &admin)
{
    // Turns the table's negative markers into an absent value. COURT's capacity of -1 becomes
    // none, while its 45 transit minutes stay 45.
    const auto number
        = [](int value) { return value < 0 ? std::nullopt : std::optional<int>(value); };
    for (const Location &location : locations()) {
        // The lambda sets kind, facility, capacity and transit minutes on the rule that
        // setLocationRule hands it for this movement.
        admin.setLocationRule(
            QString::fromLatin1(location.movement), [&](roll::LocationRule &rule) {
                rule.kind = location.kind;
                rule.facility = QString::fromLatin1(location.facility);
                rule.capacity = number(location.capacity);
                rule.transitMinutes = number(location.transitMinutes);
            });
    }
}

// Two pairs of adults in custody at the main jail who must be kept apart,
// among those the log places somewhere: a station asks before a move puts
// one where the other is.
void seedSeparations(SiteAdmin &admin, const QDateTime &now)
{
    // Book numbers are collected inside a block, so the jail connection is released before the
    // separations are written through admin.
    QStringList placed;
    {
        const std::unique_ptr<SqlConnection> jail = admin.open(Db::Jail);
        // In the seeded data each tracked booking has exactly one active Movelog row, so the join
        // yields each book number once. Ordering by BookNo makes the choice repeatable.
        SqlRows rows = jail->runStatement(
            QStringLiteral("SELECT J.BookNo FROM JailBook J JOIN Movelog M ON M.BookNo = J.BookNo "
                           "AND M.Active = 1 WHERE J.ReleaseDate IS NULL AND J.Juvenile = 0 AND "
                           "J.FacilityID = 'MAIN' ORDER BY J.BookNo"),
            {});
        // Stops at four names. With fewer than four placed adults, no separation is written.
        while (rows.next() && placed.size() < 4)
            placed << rows.value(0).toString();
    }
    if (placed.size() < 4)
        return;
    // Pairs the first book number with the second and the third with the fourth, dated three days
    // and one day before now.
    admin.addSeparation(placed.at(0), placed.at(1),
        QStringLiteral("Co-defendants in one case: no contact"), now.addDays(-3), {});
    admin.addSeparation(placed.at(2), placed.at(3), QStringLiteral("Threats reported between them"),
        now.addDays(-1), {});
}

// What the configuration module reads beside the primary agency: a second
// agency, the area code, a case-number series, units, ranks and positions.
void seedLookups(SqlConnection &cfg)
{
    // A second agency that is not primary and has no server key.
    cfg.ExecSQL(
        QStringLiteral("INSERT INTO CFGAGNCY (ORG, ORG_ABBREV, ORG_COUNTY, ORG_STATE, ORG_STATEA, "
                       "ORG_CITY, Pop_Served, \"primary\", UseNIBRS, UNIQUEKEY) VALUES ('Harrow "
                       "Police Department', 'HPD', 'Harrow', 'Westland', 'WL', 'Harrow', 31000, 0, "
                       "1, ?)"),
        { NewUniqueKey() });
    cfg.ExecSQL(QStringLiteral("INSERT INTO AREACODE (AREACODE, UNIQUEKEY) VALUES ('555', ?)"),
        { NewUniqueKey() });
    // Case numbers under the primary agency start at 1, with width 6 and prefix C26-.
    cfg.ExecSQL(QStringLiteral(
                    "INSERT INTO CfgNextNumber (TYPE, AGENCY, DESCRIPT, PREFIX, NEXTNUMBER, WIDTH, "
                    "UNIQUEKEY) VALUES ('CAS', ?, 'Case numbers', 'C26-', 1, 6, ?)"),
        { Agency, NewUniqueKey() });
    const QList<std::pair<const char *, const char *>> units { { "DETENT", "Detention" },
        { "PATROL", "Patrol" }, { "K9", "Canine unit" }, { "TRANS", "Transport" } };
    for (const auto &[unit, description] : units) {
        cfg.ExecSQL(
            QStringLiteral("INSERT INTO CFGUNIT (ORG_ABBREV, ORG_UNIT, GEO_PRIMARY_AREA, DESCRIPT, "
                           "UNIQUEKEY) VALUES (?, ?, 'Z1', ?, ?)"),
            { Agency, QString::fromLatin1(unit), QString::fromLatin1(description),
                NewUniqueKey() });
    }
    // Each description is the lower-cased code; for example, CORPORAL gives corporal.
    for (const char *rank : { "DEPUTY", "CORPORAL", "SERGEANT", "LIEUTENANT", "CAPTAIN" }) {
        cfg.ExecSQL(
            QStringLiteral("INSERT INTO CFGRANK (RANK, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"),
            { QString::fromLatin1(rank), QString::fromLatin1(rank).toLower(), NewUniqueKey() });
    }
    for (const char *position : { "JAILER", "BOOKING CLERK", "DISPATCHER", "PATROL DEPUTY" }) {
        cfg.ExecSQL(
            QStringLiteral("INSERT INTO CFGPOSIT (POSITION, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"),
            { QString::fromLatin1(position), QString::fromLatin1(position).toLower(),
                NewUniqueKey() });
    }
}

// Returns the key of the Detention division.
QString seedConfiguration(const SiteAdmin &admin, const QString &serverKey)
{
    // All configuration rows, the lookups included, go through this one transaction, and commit is
    // its last step.
    const std::unique_ptr<SqlConnection> cfg = admin.open(Db::Cfg);
    SqlTransaction transaction(*cfg);
    const QString agencyKey = NewUniqueKey();
    // The primary agency row. agencyKey links the logo below to it, and serverKey comes from the
    // site's ini file.
    cfg->ExecSQL(
        QStringLiteral(
            "INSERT INTO CFGAGNCY (ORG, ORG_ABBREV, ORG_COUNTY, ORG_STATE, ORG_STATEA, ORG_HEAD, "
            "ORG_TITLE, ORG_ADD, ORG_CITY, ORG_ZIP, ORG_MADD, ORG_MCITY, ORG_MSTATE, ORG_MZIP, "
            "ORG_PHONE, ORI, Pop_Served, \"primary\", ServerKey, UseNIBRS, UNIQUEKEY) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, 1, ?)"),
        { QStringLiteral("Harrow County Sheriff's Office"), Agency, QStringLiteral("Harrow"),
            QStringLiteral("Westland"), QStringLiteral("WL"), QStringLiteral("Dana Whitlock"),
            QStringLiteral("Sheriff"), QStringLiteral("100 Courthouse Square"),
            QStringLiteral("Harrow"), QStringLiteral("55501"), QStringLiteral("PO Box 100"),
            QStringLiteral("Harrow"), QStringLiteral("WL"), QStringLiteral("55501"),
            QStringLiteral("555-0100"), QStringLiteral("WL0550000"), 84000, serverKey, agencyKey });
    cfg->ExecSQL(
        QStringLiteral(
            "INSERT INTO CFGLOGO (AGENCY, Description, AgencyLogo, UNIQUEKEY) VALUES (?, ?, ?, ?)"),
        { agencyKey, QStringLiteral("Badge"), demoLogo(), NewUniqueKey() });
    // Booking numbers for the primary agency start at 2000, with prefix 26- and width 5.
    cfg->ExecSQL(
        QStringLiteral(
            "INSERT INTO CfgNextNumber (TYPE, AGENCY, DESCRIPT, PREFIX, NEXTNUMBER, WIDTH, "
            "UNIQUEKEY) VALUES ('BKN', ?, 'Booking numbers', '26-', 2000, 5, ?)"),
        { Agency, NewUniqueKey() });
    // Writes the value 18 for three ids of the JuvenileAges group. ON CONFLICT DO NOTHING leaves
    // any existing value in place.
    for (const char *id : { "General", "S", "V" }) {
        cfg->ExecSQL(
            QStringLiteral(
                "INSERT INTO SHAREDINI (VariableGroup, VariableId, VariableValue, UniqueKey) "
                "VALUES ('JuvenileAges', ?, '18', ?) ON CONFLICT DO NOTHING"),
            { QString::fromLatin1(id), NewUniqueKey() });
    }
    // The Detention key is kept because seedDemo later assigns the demo employees to that
    // division.
    const QString detention = NewUniqueKey();
    // Inserts two divisions in one statement; only Detention's key is returned.
    cfg->ExecSQL(QStringLiteral("INSERT INTO CFGDIVISIONS (DIVISION, ORG_ABBREV, UNIQUEKEY) VALUES "
                                "('Detention', ?, ?), ('Patrol', ?, ?)"),
        { Agency, detention, Agency, NewUniqueKey() });
    seedLookups(*cfg);
    transaction.commit();
    return detention;
}

// The names of the area levels (the view vwqx_CfgGeoAreaNames reads
// CFG_CAD), the zones and a few streets.
void seedGeography(const SiteAdmin &admin)
{
    const std::unique_ptr<SqlConnection> cad = admin.open(Db::Cad);
    SqlTransaction transaction(*cad);
    // Deleting first leaves exactly one CFG_CAD row holding the level names.
    cad->ExecSQL(QStringLiteral("DELETE FROM CFG_CAD"));
    cad->ExecSQL(
        QStringLiteral("INSERT INTO CFG_CAD (GEO_PRIMARY_NAME, GEO_LAW_SUB1_NAME, "
                       "GEO_LAW_SUB2_NAME, GEO_LAW_SUB3_NAME, GEO_FIRE_SUB1_NAME, "
                       "GEO_FIRE_SUB2_NAME, GEO_EMS_SUB1_NAME, UNIQUEKEY) VALUES ('ZONE', 'DIST', "
                       "'GRID', 'BEAT', 'FIRE DIST', 'STATION', 'EMS ZONE', ?)"),
        { NewUniqueKey() });
    // Each zone description drops the Z, so Z2 becomes Zone 2.
    for (const char *zone : { "Z1", "Z2", "Z3" }) {
        cad->ExecSQL(
            QStringLiteral(
                "INSERT INTO CFG_PGEO (GEO_PRIMARY_AREA, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"),
            { QString::fromLatin1(zone), QStringLiteral("Zone ") + QLatin1String(zone).mid(1),
                NewUniqueKey() });
    }
    const QList<std::pair<const char *, const char *>> streets { { "COURTHOUSE SQ", "Z1" },
        { "MAIN ST", "Z1" }, { "MILL RD", "Z2" }, { "RIVER DR", "Z3" } };
    // Each street covers house numbers 1 to 999 within its zone.
    for (const auto &[street, zone] : streets) {
        cad->ExecSQL(
            QStringLiteral("INSERT INTO CADGEO (STREET, LOW_ADDR, HIGH_ADDR, CITY, ZIP, "
                           "GEO_PRIMARY_AREA, UNIQUEKEY) VALUES (?, 1, 999, 'Harrow', '55501', ?, "
                           "?)"),
            { QString::fromLatin1(street), QString::fromLatin1(zone), NewUniqueKey() });
    }
    transaction.commit();
}

struct Person {
    QString first;
    QString middle;
    QString last;
    QString sex;
};

Person randomPerson(QRandomGenerator &random)
{
    static const QStringList male
        = words("JAMES,ROBERT,MICHAEL,DAVID,CARLOS,KEVIN,ANDRE,TYLER,LUIS,BRANDON,OMAR,SEAN");
    static const QStringList female
        = words("MARIA,JESSICA,ASHLEY,TANYA,KAYLA,LINDA,ROSA,BRITTANY,NICOLE,DENISE");
    static const QStringList last
        = words("ANDERSON,BAKER,CASTILLO,DAWSON,ELLIS,FOWLER,GRANT,HAYES,IBARRA,JENSEN,KOWALSKI,"
                "LANE,MORALES,NGUYEN,OWENS,PRICE,QUINN,REYES,SULLIVAN,TRAN,VAUGHN,WALSH");
    // About 78 in 100 persons are male, and the first-name list follows that choice.
    const bool isMale = random.bounded(100) < 78;
    const QStringList &firsts = isMale ? male : female;
    // A braced list evaluates left to right, so the draws happen in this order. The middle name is
    // empty one time in three and otherwise may repeat the first name.
    return { firsts.at(random.bounded(int(firsts.size()))),
        random.bounded(3) == 0 ? QString() : firsts.at(random.bounded(int(firsts.size()))),
        last.at(random.bounded(int(last.size()))),
        isMale ? QStringLiteral("M") : QStringLiteral("F") };
}

// What later steps need from a booking: its numbers, facility, book date and whether it is a
// juvenile's.
struct Booking {
    QString bookNo;
    QString mni;
    QString facility;
    QDate bookDate;
    bool juvenile = false;
};

// A height as booking screens write it, in feet and inches (5'10"), from
// 4'10" to 6'5". Two draws, as the demo's fixed sequence has always made.
QString demoHeight(QRandomGenerator &random)
{
    // spread picks one of three 5-inch bands, and the second draw adds 0 to 9 inches, so inches
    // runs from 58 to 77. For example, spread 1 and a draw of 7 give 70 inches, written 5'10".
    const int spread = int(random.bounded(3));
    const int inches = 58 + spread * 5 + int(random.bounded(10));
    return QStringLiteral("%1'%2\"").arg(inches / 12).arg(inches % 12);
}

// Inserts count bookings into JailBook through the given connection and returns them in insert
// order.
QList<Booking> seedBookings(
    SqlConnection &jail, int count, const QDate &today, QRandomGenerator &random)
{
    static const QStringList races = words("W,B,H,A,I");
    static const QStringList hair = words("BLK,BRO,BLN,RED,GRY");
    static const QStringList eyes = words("BRO,BLU,GRN,HAZ");
    static const QStringList cells = words("A,B,C");
    QList<Booking> bookings;
    for (int i = 0; i < count; ++i) {
        const Person person = randomPerson(random);
        // About one in twelve is a juvenile.
        const bool juvenile = random.bounded(12) == 0;
        // Juveniles are 14 to 17 years old and adults 18 to 67.
        const int age = juvenile ? 14 + random.bounded(4) : 18 + random.bounded(50);
        // Subtracting up to 359 extra days keeps the person exactly age years old today.
        const QDate dob = today.addYears(-age).addDays(-random.bounded(360));
        // Each booking is dated today or up to 119 days before.
        const QDate bookDate = today.addDays(-random.bounded(120));
        const QTime bookTime(random.bounded(24), random.bounded(60));
        // A person over 55 always has grey hair. Otherwise the colour is one of the first four,
        // because bounded(4) never reaches GRY at index 4.
        const QString hairColour = age > 55 ? QStringLiteral("GRY") : hair.at(random.bounded(4));
        // Book numbers are zero-padded to five digits, so i = 7 gives 26-01007. MNI numbers step
        // by 7 from 300000, so i = 2 gives MNI300014. One booking in five is at ANNEX.
        const Booking booking { QStringLiteral("26-%1").arg(1000 + i, 5, 10, QLatin1Char('0')),
            QStringLiteral("MNI%1").arg(300000 + i * 7),
            random.bounded(5) == 0 ? QStringLiteral("ANNEX") : QStringLiteral("MAIN"), bookDate,
            juvenile };
        // The cell letter is drawn once and feeds the CellNo text below.
        const QString cell = cells.at(random.bounded(3));
        // The values form a braced list evaluated left to right, so the random draws inside it
        // keep a fixed order. CellNo reads, for example, CELL BLOCK B - B117: the two-argument arg
        // fills %1 and %2 with the letter, and the next arg fills %3 with 100 to 139. Trusty is
        // never set for a juvenile, and the photograph takes its own seed from a single draw.
        jail.ExecSQL(
            QStringLiteral(
                "INSERT INTO JailBook (KIVID, BookNo, LName, FName, MName, Title, DOB, Race, Sex, "
                "Age, Height, Weight, Hair, Eyes, CellNo, Bed, EscapeRisk, HighProf, SuicideW, "
                "Isolation, Trusty, BookDate, BookTime, InmPicture, Juvenile, FacilityID, "
                "UNIQUEKEY) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?, ?)"),
            { booking.mni, booking.bookNo, person.last, person.first, person.middle,
                random.bounded(20) == 0 ? QStringLiteral("JR") : QString(), storedDate(dob),
                races.at(random.bounded(int(races.size()))), person.sex, age, demoHeight(random),
                120 + random.bounded(130), hairColour, eyes.at(random.bounded(int(eyes.size()))),
                QStringLiteral("CELL BLOCK %1 - %2%3")
                    .arg(cell, cell)
                    .arg(100 + random.bounded(40)),
                QString::number(1 + random.bounded(4)), int(random.bounded(10) == 0),
                int(random.bounded(25) == 0), int(random.bounded(20) == 0),
                int(random.bounded(30) == 0), int(!juvenile && random.bounded(8) == 0),
                storedDate(bookDate), storedTime(bookTime),
                demoPhotograph(random.generate(), hairColour), int(juvenile), booking.facility,
                NewUniqueKey() });
        bookings << booking;
    }
    return bookings;
}

// Movement history that keeps the table's rule: closed rows are status 3
// and inactive, the last row of a booking is the one active row. Inmates
// move between the locations of their facility; the last stays end in the
// last hour, so the roll shows inmates en route now, some of them overdue.
// Most bookings never tracked are released ones; the rest are in custody
// and not yet placed.
void seedMovements(SqlConnection &jail, audit::Writer &writer, const QList<Booking> &bookings,
    const QDateTime &now, QRandomGenerator &random)
{
    const QString insert
        = QStringLiteral("INSERT INTO Movelog (Status, MNINo, BookNo, CheckInDate, CheckInTime, "
                         "CheckOutDate, CheckOutTime, "
                         "Location, NextLocation, Exception, CheckInOfficerNo, CheckInOfficerName, "
                         "CheckOutOfficerNo, "
                         "CheckOutOfficerName, Comments, Active, UNIQUEKEY) VALUES (?, ?, ?, ?, ?, "
                         "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString officerNo = QStringLiteral("1001");
    const QString officer = QStringLiteral("OFFICER");
    // The audit description of Movelog, passed with each insert so the writer can record the row
    // under its key.
    const audit::AuditedTable &movelog = audit::auditedTable(QStringLiteral("Movelog"));
    for (int b = 0; b < bookings.size(); ++b) {
        const Booking &booking = bookings.at(b);
        // Three in five bookings have been tracked, and every juvenile's, so
        // the demo shows the masking.
        if (!booking.juvenile && random.bounded(5) >= 3) {
            // For untracked adults, seven in eight get a release date; the rest stay in custody
            // without a placement.
            if (random.bounded(8) != 0) {
                // The release falls between the book date and the day before today. max(1, …)
                // keeps the bound above zero for a booking made today, which then releases on its
                // book date. For a booking 10 days old, the offset is 0 to 9 days.
                const QDate released = booking.bookDate.addDays(
                    random.bounded(int(std::max<qint64>(1, booking.bookDate.daysTo(now.date())))));
                jail.ExecSQL(QStringLiteral("UPDATE JailBook SET ReleaseDate = ? WHERE BookNo = ?"),
                    { storedDate(released), booking.bookNo });
            }
            continue;
        }
        const QStringList places = locationsOf(booking.facility);
        // Each tracked booking gets one to five stays, starting at BOOKING between 24 and 503
        // hours before now.
        const int stays = 1 + random.bounded(5);
        QDateTime arrival = now.addSecs(-3600 * (24 + random.bounded(24 * 20)));
        QString location = QStringLiteral("BOOKING");
        for (int stay = 0; stay < stays; ++stay) {
            // A stay lasts from 10 minutes to just under 8 hours 10 minutes, and the move to the
            // next place takes from 5 minutes to just under 35.
            QDateTime departure = arrival.addSecs(600 + random.bounded(3600 * 8));
            const QDateTime nextArrival = departure.addSecs(300 + random.bounded(1800));
            // No stay reaches into the last hour but the last one.
            const bool last = stay == stays - 1 || nextArrival > now.addSecs(-3600);
            // The last stay may be under way towards its next location.
            const bool outbound = !last || random.bounded(4) == 0;
            // An outbound last stay departs 2 to 26 minutes before now, but never less than five
            // minutes after its arrival. With BOOKING's transit time of 5 minutes, a departure 20
            // minutes ago is already past its transit time.
            if (last && outbound)
                departure
                    = std::max(arrival.addSecs(300), now.addSecs(-60 * (2 + random.bounded(25))));
            QString next;
            // The next place is drawn again until it differs from the current one, and every
            // facility's list holds several distinct names, so the loop ends. It is drawn even for
            // a stay that does not move on, so the sequence of draws stays the same.
            do
                next = places.at(random.bounded(int(places.size())));
            while (next == location);
            // Earlier stays are closed (3); a last stay is 2 when it is under way and 1 when it is
            // still checked in.
            const int status = last ? (outbound ? 2 : 1) : 3;
            const int exception = stay == 0 ? 2 : 0;
            const QString key = NewUniqueKey();
            const QVariant comments
                = random.bounded(6) == 0 ? QVariant(QStringLiteral("Demo note.")) : QVariant();
            // The insert runs inside writer.recordChange with the row's table and new key, within
            // seedDemo's jail transaction.
            writer.recordChange(movelog, key, [&] {
                // Check-out date, time, next location and check-out officer are null unless the
                // stay is outbound, and Active is 1 only on the last stay.
                jail.ExecSQL(insert,
                    { status, booking.mni, booking.bookNo, storedDate(arrival.date()),
                        storedTime(arrival.time()),
                        outbound ? QVariant(storedDate(departure.date())) : QVariant(),
                        outbound ? QVariant(storedTime(departure.time())) : QVariant(), location,
                        outbound ? QVariant(next) : QVariant(), exception, officerNo, officer,
                        outbound ? QVariant(officerNo) : QVariant(),
                        outbound ? QVariant(officer) : QVariant(), comments, int(last), key });
            });
            // The last stay ends the booking's history, even when more stays were drawn.
            if (last)
                break;
            // The next stay begins where and when this stay's move ends.
            arrival = nextArrival;
            location = next;
        }
    }
}

} // namespace

QByteArray demoPhotograph(quint32 seed, const QString &hair)
{
    // A private generator from the given seed makes each photograph repeatable without advancing
    // the caller's generator.
    QRandomGenerator random(seed);
    QImage image(240, 300, QImage::Format_RGB32);
    image.fill(QColor(196, 204, 214));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Height chart behind the head.
    painter.setPen(QPen(QColor(150, 160, 175), 2));
    // Draws horizontal lines every 30 pixels, starting at y = 20.
    for (int y = 20; y < 300; y += 30)
        painter.drawLine(0, y, 240, y);

    static const QList<QColor> skins { { 255, 219, 172 }, { 241, 194, 125 }, { 224, 172, 105 },
        { 198, 134, 66 }, { 141, 85, 36 }, { 92, 56, 30 } };
    const QColor skin = skins.at(random.bounded(int(skins.size())));
    // Hair codes other than BLN, RED, GRY and BRO, BLK included, paint near-black.
    const QColor hairColour = hair == QLatin1String("BLN") ? QColor(220, 190, 110)
        : hair == QLatin1String("RED")                     ? QColor(165, 60, 30)
        : hair == QLatin1String("GRY")                     ? QColor(170, 170, 170)
        : hair == QLatin1String("BRO")                     ? QColor(95, 60, 35)
                                                           : QColor(25, 20, 20);
    // The face is 100 to 129 pixels wide and 125 to 149 high, centred on x = 120 with its top at y
    // = 60.
    const int faceWidth = 100 + random.bounded(30);
    const int faceHeight = 125 + random.bounded(25);
    const QRectF face(120 - faceWidth / 2.0, 60, faceWidth, faceHeight);

    // The jumpsuit ellipse runs past the bottom edge, so only its top shows, as shoulders.
    // Painting order matters because each shape covers the ones before it: neck, hair behind the
    // head, face, then fringe.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 110, 30)); // jumpsuit
    painter.drawEllipse(QRectF(20, 215, 200, 170));
    painter.setBrush(skin.darker(110));
    painter.drawRect(QRectF(100, 170, 40, 55));
    painter.setBrush(hairColour);
    // The back hair spans the face's width plus 6 pixels on each side, rises 14 to 25 pixels above
    // the face and ends halfway down it.
    painter.drawEllipse(face.adjusted(-6, -14 - random.bounded(12), 6, -faceHeight / 2.0));
    painter.setBrush(skin);
    painter.drawEllipse(face);
    painter.setBrush(hairColour);
    // A chord from 0 to 180 degrees (Qt counts in sixteenths of a degree) paints the top half of
    // the shortened rectangle as a fringe over the face.
    painter.drawChord(face.adjusted(0, -4, 0, -faceHeight * 0.55), 0, 180 * 16);

    // The eyes sit at 45% of the face height, a fifth of its width either side of centre, and the
    // pupils are drawn after the whites.
    const qreal eyeY = face.top() + faceHeight * 0.45;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(120 - faceWidth * 0.2, eyeY), 9, 5);
    painter.drawEllipse(QPointF(120 + faceWidth * 0.2, eyeY), 9, 5);
    painter.setBrush(QColor(40, 30, 25));
    painter.drawEllipse(QPointF(120 - faceWidth * 0.2, eyeY), 4, 4);
    painter.drawEllipse(QPointF(120 + faceWidth * 0.2, eyeY), 4, 4);
    // Round-capped lines in a darker skin tone form the nose, just below the eyes, and the mouth,
    // 80% of the way down the face.
    painter.setPen(QPen(skin.darker(140), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(120, eyeY + 10), QPointF(116, eyeY + 30));
    painter.drawLine(
        QPointF(106, face.top() + faceHeight * 0.8), QPointF(134, face.top() + faceHeight * 0.8));
    // The painter is ended before encoding, so the image is no longer being painted when it is
    // saved.
    painter.end();
    return jpeg(image);
}

QByteArray demoLogo()
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath star;
    // Fourteen points alternate between radius 92 and 52 around (100, 100), stepping by pi/7 from
    // straight up, so the path outlines a seven-pointed star; i = 0 is (100, 8).
    for (int i = 0; i < 14; ++i) {
        const qreal radius = i % 2 == 0 ? 92 : 52;
        const qreal angle = M_PI * i / 7 - M_PI / 2;
        const QPointF point(100 + radius * qCos(angle), 100 + radius * qSin(angle));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    painter.setPen(QPen(QColor(120, 90, 20), 4));
    painter.setBrush(QColor(212, 175, 55));
    painter.drawPath(star);
    painter.setBrush(QColor(30, 50, 100));
    // A blue disc of radius 36 covers the star's centre.
    painter.drawEllipse(QPointF(100, 100), 36, 36);
    painter.end();
    return jpeg(image);
}

QList<DemoAccount> seedDemo(SiteAdmin &admin, const DemoOptions &options, const IClock &clock)
{
    {
        // Each count opens a connection only for its own statement.
        const int agencies = count(*admin.open(Db::Cfg), QStringLiteral("CFGAGNCY"));
        const int bookings = count(*admin.open(Db::Jail), QStringLiteral("JailBook"));
        // Any agency or booking means the site is not new. The message names the site root and
        // both counts.
        if (agencies > 0 || bookings > 0) {
            throw Exception(
                QStringLiteral("The site in %1 already holds data (%2 agencies, %3 bookings); demo "
                               "data goes only into a new site")
                    .arg(admin.layout().root)
                    .arg(agencies)
                    .arg(bookings));
        }
    }
    // Each demo user name is also refused if it already exists, and this check runs before
    // anything is written.
    for (const char *user : { "OFFICER", "CLERK", "SUPERVISOR" }) {
        if (admin.hasUser(QString::fromLatin1(user)))
            throw Exception(
                QStringLiteral("The site in %1 already has a user %2; demo data goes only into a "
                               "new site")
                    .arg(admin.layout().root, QString::fromLatin1(user)));
    }
    // The primary agency's ServerKey is read from the site's ini file.
    const QString serverKey = SiteIni::value(
        admin.layout().orvikIni, QStringLiteral("Server"), QStringLiteral("ServerKey"));
    // Configuration and geography commit in their own transactions before the jail data starts.
    const QString detention = seedConfiguration(admin, serverKey);
    seedGeography(admin);

    // A fixed seed: every demo site looks the same, which helps when
    // describing a problem seen on one.
    QRandomGenerator random(20261213);
    {
        const std::unique_ptr<SqlConnection> jail = admin.open(Db::Jail);
        SqlTransaction transaction(*jail);
        // These facility ids match the ones used by the bookings and the location rules.
        jail->ExecSQL(
            QStringLiteral(
                "INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES "
                "('MAIN', 'Harrow County Jail', ?), ('ANNEX', 'Minimum Security Annex', ?)"),
            { NewUniqueKey(), NewUniqueKey() });
        // Writes one CFGMOVE row per location in the table.
        for (const Location &location : locations()) {
            jail->ExecSQL(
                QStringLiteral(
                    "INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"),
                { QString::fromLatin1(location.movement), QString::fromLatin1(location.description),
                    NewUniqueKey() });
        }
        // One reading: bookings and their movements date from the same moment.
        QDateTime now = clock.now();
        // Drops the milliseconds, so stored times are whole seconds.
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        // Bookings are dated from the truncated now, and the same value bounds the movement times.
        const QList<Booking> bookings = seedBookings(*jail, options.bookings, now.date(), random);
        // The audit writer works on the jail connection inside this transaction and names the
        // local user, the computer and this tool as the source.
        audit::Writer writer(AuditSessionOn(*jail),
            { SystemInfo::userName(), {}, SystemInfo::computerName(),
                QStringLiteral("movelog-admin seed-demo") });
        seedMovements(*jail, writer, bookings, now, random);
        transaction.commit();
    }
    // Rules and separations are written after the commit, because seedSeparations selects from
    // Movelog through a connection of its own.
    seedLocationRules(admin);
    // Separation dates use a fresh clock reading, not the truncated one.
    seedSeparations(admin, clock.now());

    // An empty option password is replaced with a generated one, so every returned account carries
    // the password that was actually set.
    const auto passwordOr = [](const QString &given) {
        return given.isEmpty() ? SiteAdmin::generatePassword() : given;
    };
    const QList<DemoAccount> accounts {
        { QStringLiteral("OFFICER"), passwordOr(options.officerPassword),
            QStringLiteral("runs the scan station; logs in as the operating-system account %1")
                .arg(options.windowsUserName) },
        { QStringLiteral("CLERK"), passwordOr(options.clerkPassword),
            QStringLiteral("may not run the scan station") },
        { QStringLiteral("SUPERVISOR"), passwordOr(options.supervisorPassword),
            QStringLiteral("runs the scan station, sees juvenile records and opens the reports") },
    };
    // The officer is tied to the operating-system account name, cut to 30 characters; the other
    // two accounts have none.
    admin.addUser({ accounts[0].userName, QStringLiteral("1001"), QStringLiteral("PAT"),
        QStringLiteral("MORGAN"), Agency, options.windowsUserName.left(30), accounts[0].password,
        false });
    admin.addUser({ accounts[1].userName, QStringLiteral("1002"), QStringLiteral("JORDAN"),
        QStringLiteral("BLAKE"), Agency, QString(), accounts[1].password, false });
    admin.addUser({ accounts[2].userName, QStringLiteral("1003"), QStringLiteral("ALEX"),
        QStringLiteral("RIVERA"), Agency, QString(), accounts[2].password, false });
    // All grants use level FA. OFFICER may run tracking and CLERK gets no grant. SUPERVISOR may
    // run tracking, see juveniles in JAIL and RMS, and open the reports section.
    const QString fa = QStringLiteral("FA");
    admin.grant(accounts[0].userName, QStringLiteral("JAIL"), QStringLiteral("TRACKING"),
        QStringLiteral("RUN"), fa);
    admin.grant(accounts[2].userName, QStringLiteral("JAIL"), QStringLiteral("TRACKING"),
        QStringLiteral("RUN"), fa);
    admin.grant(accounts[2].userName, QStringLiteral("JAIL"), QStringLiteral("ALL_APPS"),
        QStringLiteral("VIEWJUV"), fa);
    const reports::AccessSection &reports = reports::ReportsSection;
    admin.grant(accounts[2].userName, reports.suite, reports.module, reports.section, fa);
    admin.grant(accounts[2].userName, QStringLiteral("RMS"), QStringLiteral("ALL_APPS"),
        QStringLiteral("VIEWJUV"), fa);

    // Unit, rank, call number and division of the demo employees.
    {
        // CALLNO drops the first digit of PERNO, so 1001 becomes 001. DIVISION is the Detention
        // key returned by seedConfiguration.
        admin.open(Db::EmpMast)
            ->ExecSQL(
                QStringLiteral("UPDATE EmpMast SET UNIT = 'DETENT', RANK = 'DEPUTY', DIVISION = ?, "
                               "CALLNO = substr(PERNO, 2) WHERE PERNO IN ('1001', '1002', '1003')"),
                { detention });
    }

    // The demo officer's account logs in without the dialog.
    if (!options.windowsUserName.isEmpty())
        SiteIni::setValue(admin.layout().orvikIni, QStringLiteral("UserAccess"),
            QStringLiteral("UseWindowsAuthentication"), QStringLiteral("1"));
    // Returns the three accounts with the passwords that were set.
    return accounts;
}
