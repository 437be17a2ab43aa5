/*
 * Turns roll results and recorded counts into terminal text and, for rolls, into JSON. Every
 * inmate passes through shown before output, so juveniles appear masked in both forms. rollText
 * and rollJson walk the same Roll: the totals and whether they balance, one line per location, the
 * en-route list and the unaccounted list. countListText gives one row per recorded count, and
 * countText gives one count in detail with its lines.
 */
#include "RollReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A juvenile is replaced by its masked copy and anyone else is returned as is; each inmate printed
// or written here goes through this.
roll::Inmate shown(const roll::Inmate &inmate)
{
    return inmate.juvenile ? inmate.masked() : inmate;
}

// An invalid moment gives an empty string, so a missing time leaves a blank rather than text.
QString timeText(const QDateTime &moment)
{
    return moment.isValid() ? moment.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

// An absent value becomes JSON null; for example a location with no capacity writes "capacity":
// null.
QJsonValue number(const std::optional<int> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// bookNo, name, cell and bed are always written; since and minutes are added only when the entry
// has a where.
QJsonObject inmateJson(const roll::RollInmate &entry)
{
    const roll::Inmate inmate = shown(entry.inmate);
    QJsonObject json { { QStringLiteral("bookNo"), inmate.bookNo },
        { QStringLiteral("name"), inmate.name() }, { QStringLiteral("cell"), inmate.cellNo },
        { QStringLiteral("bed"), inmate.bed } };
    if (entry.where) {
        // The log's wall-clock time, which carries no zone.
        json.insert(QStringLiteral("since"),
            entry.where->since.isValid()
                ? QJsonValue(entry.where->since.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                : QJsonValue());
        json.insert(QStringLiteral("minutes"), entry.minutes);
    }
    return json;
}

QJsonObject totalsJson(const roll::RollTotals &totals)
{
    return { { QStringLiteral("inCustody"), totals.inCustody }, { QStringLiteral("in"), totals.in },
        { QStringLiteral("enRoute"), totals.enRoute },
        { QStringLiteral("unaccounted"), totals.unaccounted } };
}

// Each location carries its own in, enRoute and overdue counts alongside the inTotal, enRouteTotal
// and overdueTotal fields.
QJsonObject facilityJson(const roll::Roll &roll)
{
    QJsonArray locations;
    for (const roll::LocationCount &line : roll.locations) {
        QJsonArray inmates;
        for (const roll::RollInmate &inmate : line.present)
            inmates << inmateJson(inmate);
        locations << QJsonObject { { QStringLiteral("name"), line.name },
            { QStringLiteral("description"), line.description },
            { QStringLiteral("kind"), roll::kindName(line.kind) },
            { QStringLiteral("parent"), line.parent }, { QStringLiteral("depth"), line.depth },
            { QStringLiteral("capacity"), number(line.capacity) },
            { QStringLiteral("transitMinutes"), line.transitMinutes },
            { QStringLiteral("in"), line.in }, { QStringLiteral("enRoute"), line.enRoute },
            { QStringLiteral("overdue"), line.overdue },
            { QStringLiteral("inTotal"), line.inTotal },
            { QStringLiteral("enRouteTotal"), line.enRouteTotal },
            { QStringLiteral("overdueTotal"), line.overdueTotal },
            { QStringLiteral("overCapacity"), line.overCapacity() },
            { QStringLiteral("inmates"), inmates } };
    }
    QJsonArray enRoute;
    // Each en-route entry must carry a where, which supplies its from and to locations.
    for (const roll::RollInmate &inmate : roll.enRoute) {
        QJsonObject json = inmateJson(inmate);
        json.insert(QStringLiteral("from"), inmate.where->location);
        json.insert(QStringLiteral("to"), inmate.where->nextLocation);
        json.insert(QStringLiteral("overdue"), inmate.overdue);
        enRoute << json;
    }
    QJsonArray unaccounted;
    for (const roll::RollInmate &inmate : roll.unaccounted) {
        QJsonObject json = inmateJson(inmate);
        json.insert(QStringLiteral("reason"), inmate.reason);
        unaccounted << json;
    }
    // balanced and differences sit beside the totals, so a reader need not recompute them.
    return { { QStringLiteral("facility"), roll.facility },
        { QStringLiteral("description"), roll.facilityDescription },
        { QStringLiteral("totals"), totalsJson(roll.totals) },
        { QStringLiteral("balanced"), roll.totals.balanced() },
        { QStringLiteral("differences"), QJsonArray::fromStringList(roll.differences) },
        { QStringLiteral("locations"), locations }, { QStringLiteral("enRoute"), enRoute },
        { QStringLiteral("unaccounted"), unaccounted } };
}

// The sum reads, for example, in 7 + en route 2 + unaccounted 1; when the totals do not balance,
// the line also shows accountedFor() next to inCustody.
QString balanceLine(const roll::RollTotals &t)
{
    const QString sum = QStringLiteral("in %1 + en route %2 + unaccounted %3")
                            .arg(t.in)
                            .arg(t.enRoute)
                            .arg(t.unaccounted);
    if (t.balanced())
        return QStringLiteral("In custody %1 = %2: the totals add up.").arg(t.inCustody).arg(sum);
    return QStringLiteral("In custody %1, but %2 = %3: the totals do not add up.")
        .arg(t.inCustody)
        .arg(sum)
        .arg(t.accountedFor());
}

} // namespace

QString rollText(const QList<roll::Roll> &rolls)
{
    QString text;
    for (const roll::Roll &roll : rolls) {
        // A blank line separates one facility's roll from the next.
        if (!text.isEmpty())
            text += u'\n';
        const QString facility
            = roll.facility.isEmpty() ? QStringLiteral("(no facility)") : roll.facility;
        text += QStringLiteral("Roll of %1%2 at %3\n")
                    .arg(facility,
                        roll.facilityDescription.isEmpty()
                            ? QString()
                            : QStringLiteral(" (%1)").arg(roll.facilityDescription),
                        timeText(roll.moment));
        text += balanceLine(roll.totals) + u'\n';
        for (const QString &difference : roll.differences)
            text += QStringLiteral("  ") + difference + u'\n';
        // The header widths 32, 10, 13 and 10 match the padding of each row below; leftJustified
        // pads but never cuts, so a longer value pushes the columns after it to the right.
        text += QStringLiteral("%1%2%3%4%5\n")
                    .arg(QStringLiteral("LOCATION").leftJustified(32),
                        QStringLiteral("KIND").leftJustified(10),
                        QStringLiteral("IN/CAPACITY").leftJustified(13),
                        QStringLiteral("EN ROUTE").leftJustified(10), QStringLiteral("OVERDUE"));
        for (const roll::LocationCount &line : roll.locations) {
            // With inTotal 12 and capacity 10 the text reads 12/10, plus OVER when overCapacity()
            // holds; with no capacity it reads only 12.
            const QString in = QString::number(line.inTotal)
                + (line.capacity ? QStringLiteral("/%1").arg(*line.capacity) : QString())
                + (line.overCapacity() ? QStringLiteral(" OVER") : QString());
            // Names are indented two spaces per level of depth, so the location tree shows in the
            // first column.
            text += QStringLiteral("%1%2%3%4%5\n")
                        .arg((QString(line.depth * 2, u' ') + line.name).leftJustified(32),
                            roll::kindName(line.kind).leftJustified(10), in.leftJustified(13),
                            QString::number(line.enRouteTotal).leftJustified(10),
                            QString::number(line.overdueTotal));
        }
        text += QStringLiteral("En route: %1\n").arg(roll.enRoute.size());
        for (const roll::RollInmate &entry : roll.enRoute) {
            const roll::Inmate inmate = shown(entry.inmate);
            // The first arg call fills %1 to %4 with strings; the next two calls fill %5 with the
            // minutes and %6 with the overdue mark.
            text += QStringLiteral("  %1 %2 %3 -> %4, %5 min%6\n")
                        .arg(inmate.bookNo.leftJustified(15), inmate.name().leftJustified(30),
                            entry.where->location, entry.where->nextLocation)
                        .arg(entry.minutes)
                        .arg(entry.overdue ? QStringLiteral(", OVERDUE") : QString());
        }
        text += QStringLiteral("Unaccounted for: %1\n").arg(roll.unaccounted.size());
        for (const roll::RollInmate &entry : roll.unaccounted) {
            const roll::Inmate inmate = shown(entry.inmate);
            text += QStringLiteral("  %1 %2 %3\n")
                        .arg(inmate.bookNo.leftJustified(15), inmate.name().leftJustified(30),
                            entry.reason);
        }
    }
    return text;
}

QByteArray rollJson(const QList<roll::Roll> &rolls)
{
    QJsonArray facilities;
    for (const roll::Roll &roll : rolls)
        facilities << facilityJson(roll);
    // The document's moment is the first roll's moment; with no rolls it is an invalid QDateTime,
    // which gives an empty ISO string.
    const QDateTime moment = rolls.isEmpty() ? QDateTime() : rolls.first().moment;
    return QJsonDocument(QJsonObject { { QStringLiteral("moment"), moment.toString(Qt::ISODate) },
                             { QStringLiteral("facilities"), facilities } })
        .toJson(QJsonDocument::Indented);
}

QString countListText(const QList<roll::RecordedCount> &counts)
{
    // An empty list gives a single message line with no header.
    if (counts.isEmpty())
        return QStringLiteral("No counts recorded.\n");
    QString text
        = QStringLiteral("%1%2%3%4%5%6%7%8\n")
              .arg(QStringLiteral("CLOSED").leftJustified(18),
                  QStringLiteral("FACILITY").leftJustified(11),
                  QStringLiteral("LOCATION").leftJustified(31),
                  QStringLiteral("OFFICER").leftJustified(16),
                  QStringLiteral("EXPECTED").leftJustified(10),
                  QStringLiteral("COUNTED").leftJustified(9),
                  QStringLiteral("DISCREPANCIES").leftJustified(15), QStringLiteral("KEY"));
    for (const roll::RecordedCount &count : counts) {
        // (h) marks a count taken as a headcount.
        const QString counted = QString::number(count.counted)
            + (count.headcount ? QStringLiteral(" (h)") : QString());
        text += QStringLiteral("%1%2%3%4%5%6%7%8\n")
                    .arg(timeText(count.closed).leftJustified(18),
                        count.scope.facility.leftJustified(11),
                        (count.scope.wholeFacility() ? QStringLiteral("(whole facility)")
                                                     : count.scope.location)
                            .leftJustified(31),
                        count.officerName.leftJustified(16),
                        QString::number(count.expected).leftJustified(10), counted.leftJustified(9),
                        QString::number(count.discrepancies).leftJustified(15), count.key);
    }
    return text;
}

QString countText(const roll::RecordedCount &count)
{
    QString text = QStringLiteral("Count of %1, key %2\n").arg(count.scope.text(), count.key);
    text
        += QStringLiteral("Started %1, closed %2 by %3%4 at %5\n")
               .arg(timeText(count.started), timeText(count.closed), count.officerName,
                   count.officerNo.isEmpty() ? QString()
                                             : QStringLiteral(" (officer %1)").arg(count.officerNo),
                   count.computerName);
    text += QStringLiteral("Expected %1, counted %2%3, discrepancies %4\n")
                .arg(count.expected)
                .arg(count.counted)
                .arg(count.headcount ? QStringLiteral(" (a headcount)") : QString())
                .arg(count.discrepancies);
    if (!count.comments.isEmpty())
        text += QStringLiteral("Comments: %1\n").arg(count.comments);
    for (const roll::CountLine &line : count.lines) {
        const roll::Inmate inmate = shown(line.inmate);
        QString detail = line.loggedText();
        // Scanned lines add their source (counted when the source is empty) and the scan time,
        // plus the number of scans when there were more than one; for example: ; counted 14:03:10
        // (2 scans).
        if (line.scans > 0)
            detail += QStringLiteral("; %1 %2%3")
                          .arg(line.source.isEmpty() ? QStringLiteral("counted") : line.source,
                              line.scannedAt.toString(QStringLiteral("HH:mm:ss")),
                              line.scans > 1 ? QStringLiteral(" (%1 scans)").arg(line.scans)
                                             : QString());
        // An explanation, if any, is appended after the scan detail.
        if (!line.explanation.isEmpty())
            detail += QStringLiteral("; explained: %1").arg(line.explanation);
        text += QStringLiteral("  %1 %2 %3 %4\n")
                    .arg(inmate.bookNo.leftJustified(15), inmate.name().leftJustified(30),
                        roll::outcomeName(line.outcome).leftJustified(10), detail);
    }
    return text;
}
