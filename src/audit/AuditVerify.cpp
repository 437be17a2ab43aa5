#include "AuditVerify.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace audit {

namespace {

    QString shown(
        const QJsonValue &value, const QString &column = {}, const ValueText &valueText = {})
    {
        if (value.isNull() || value.isUndefined())
            return QStringLiteral("(empty)");
        return u'"' + (valueText ? valueText(column, value.toString()) : value.toString()) + u'"';
    }

    // A column of an audited state, whatever case the backend gave its name in.
    QJsonValue field(const QJsonObject &values, const QString &column)
    {
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return it.value();
        }
        return QJsonValue::Undefined;
    }

    QString labelOf(const AuditedTable &table, const QJsonObject &values)
    {
        QStringList parts;
        for (const QString &column : table.labelColumns)
            parts << QStringLiteral("%1 %2").arg(column, field(values, column).toString());
        return parts.join(QStringLiteral(", "));
    }

    QString recordName(const AuditedTable &table, const QString &key, const QJsonObject &values)
    {
        return QStringLiteral("%1 row %2 (%3)").arg(table.name, key, labelOf(table, values));
    }

    void checkChain(const QList<Entry> &entries, QStringList &findings)
    {
        const Entry *previous = nullptr;
        for (const Entry &entry : entries) {
            const qint64 expected = previous ? previous->seqNo + 1 : 1;
            if (entry.seqNo != expected) {
                const QString rows = entry.seqNo - 1 == expected
                    ? QStringLiteral("audit row %1 was").arg(expected)
                    : QStringLiteral("audit rows %1 to %2 were").arg(expected).arg(entry.seqNo - 1);
                findings << QStringLiteral("%1 removed (after %2, before %3)")
                                .arg(rows,
                                    previous ? previous->changedAt : QStringLiteral("the start"),
                                    entry.changedAt);
            }
            if (chainHash(entry) != entry.rowHash) {
                findings << QStringLiteral(
                    "audit row %1 (%2 %3 %4, %5) was altered: it does not match its hash")
                                .arg(entry.seqNo)
                                .arg(entry.action, entry.tableName, entry.recordKey,
                                    entry.changedAt);
            }
            if (entry.action == QLatin1String("BREAK")) {
                const QJsonObject found = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
                findings << QStringLiteral(
                    "audit row %1: chain break recorded at %2 by %3 (%4): %5")
                                .arg(entry.seqNo)
                                .arg(entry.changedAt, entry.computerName, entry.programName,
                                    found.value(QStringLiteral("found")).toString());
            } else if (entry.prevHash != (previous ? previous->rowHash : QString())
                && entry.seqNo == expected) {
                findings << QStringLiteral("audit row %1 (%2) does not follow row %3: the chain "
                                           "was cut")
                                .arg(entry.seqNo)
                                .arg(entry.changedAt)
                                .arg(expected - 1);
            }
            previous = &entry;
        }
    }

    void checkTable(const Session &session, const AuditedTable &table, const QList<Entry> &entries,
        QStringList &findings)
    {
        QHash<QString, RecordState> states = replay(entries, table.name);
        SqlRows query = session.run(AuditSql::AllRows(table.name, table.keyColumn), {});
        while (query.next()) {
            const Row row = currentRow(query);
            const QString key = rowValue(row, table.keyColumn).toString();
            const QJsonObject now = auditedState(table, row);
            const auto found = states.constFind(key);
            if (found == states.cend() || found->deleted) {
                findings << QStringLiteral("%1 has no audit row: it was written outside the "
                                           "program")
                                .arg(recordName(table, key, now));
                continue;
            }
            QStringList columns = now.keys() + found->values.keys();
            columns.removeDuplicates();
            columns.sort(Qt::CaseInsensitive);
            for (const QString &column : columns) {
                if (now.value(column) == found->values.value(column))
                    continue;
                findings << QStringLiteral("%1: %2 is %3 but was last audited as %4 (audit row %5, "
                                           "%6)")
                                .arg(recordName(table, key, now), column, shown(now.value(column)),
                                    shown(found->values.value(column)))
                                .arg(found->last.seqNo)
                                .arg(found->last.changedAt);
            }
            states.remove(key);
        }
        for (auto it = states.cbegin(); it != states.cend(); ++it) {
            if (it->deleted)
                continue;
            findings << QStringLiteral("%1 was deleted outside the program (last audited in audit "
                                       "row %2, %3)")
                            .arg(recordName(table, it.key(), it->values))
                            .arg(it->last.seqNo)
                            .arg(it->last.changedAt);
        }
    }

} // namespace

QStringList verify(const Session &session, const QString &database)
{
    const QList<Entry> entries = readEntries(session);
    QStringList findings;
    checkChain(entries, findings);
    for (const AuditedTable &table : auditedTablesOf(database))
        checkTable(session, table, entries, findings);
    return findings;
}

QStringList changeLines(const Entry &entry, const ValueText &valueText)
{
    QStringList lines;
    const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        const QJsonArray pair = it.value().toArray();
        if (pair.size() == 2)
            lines << QStringLiteral("%1: %2 -> %3")
                         .arg(it.key(), shown(pair.at(0), it.key(), valueText),
                             shown(pair.at(1), it.key(), valueText));
        else
            lines << QStringLiteral("%1: %2").arg(it.key(), shown(it.value()));
    }
    return lines;
}

QStringList describe(const Entry &entry)
{
    QString who = entry.loginName.isEmpty() ? QStringLiteral("(unknown user)") : entry.loginName;
    if (!entry.officerNo.isEmpty())
        who += QStringLiteral(" (officer %1)").arg(entry.officerNo);
    QString head
        = QStringLiteral("%1  #%2  %3 %4 by %5 at %6 with %7")
              .arg(entry.changedAt)
              .arg(entry.seqNo)
              .arg(entry.action, entry.tableName, who, entry.computerName, entry.programName);
    if (!entry.scanSource.isEmpty())
        head += QStringLiteral(", booking number %1").arg(entry.scanSource);
    QStringList lines { head };
    for (const QString &line : changeLines(entry))
        lines << QStringLiteral("    ") + line;
    return lines;
}

QStringList bookingHistory(const Session &session, const QString &bookNo)
{
    const AuditedTable &movelog = auditedTable(QStringLiteral("Movelog"));
    const QList<Entry> entries = readEntries(session, movelog.name);
    // A record belongs to the booking when its audited state names it at
    // any point, so a record moved to another number shows on both.
    QSet<QString> keys;
    for (const Entry &entry : entries) {
        const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
        const QJsonArray pair = field(changes, QStringLiteral("BookNo")).toArray();
        if (pair.at(0).toString() == bookNo || pair.at(1).toString() == bookNo)
            keys.insert(entry.recordKey);
    }
    QStringList lines;
    for (const Entry &entry : entries) {
        if (keys.contains(entry.recordKey))
            lines << describe(entry);
    }
    return lines;
}

} // namespace audit
