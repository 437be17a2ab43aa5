#include "AuditTrail.h"

#include "platform/json/CompactJson.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/QtSqlCursor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace audit {

namespace {

    Entry entryOf(const SqlRows &query)
    {
        Entry e;
        e.seqNo = query.value(0).toLongLong();
        e.changedAt = query.value(1).toString();
        e.loginName = query.value(2).toString();
        e.officerNo = query.value(3).toString();
        e.computerName = query.value(4).toString();
        e.programName = query.value(5).toString();
        e.tableName = query.value(6).toString();
        e.recordKey = query.value(7).toString();
        e.action = query.value(8).toString();
        e.changes = query.value(9).toString();
        e.scanSource = query.value(10).toString();
        e.prevHash = query.value(11).toString();
        e.rowHash = query.value(12).toString();
        return e;
    }

    // Runs `sql`, lets `take` read its rows, then hands them back so that
    // the statement stays prepared for the next run.
    template <typename Take>
    auto read(const Session &session, const QString &sql, const QVariantList &values, Take take)
    {
        SqlRows rows = session.run(sql, values);
        auto taken = take(rows);
        session.recycle(sql, std::move(rows));
        return taken;
    }

    void execute(const Session &session, const DialectSql &statement, const QVariantList &values)
    {
        const QString &sql = statement.text(session.dialect());
        session.recycle(sql, session.run(sql, values));
    }

    // The last row of the chain, read under the writer's lock.
    std::optional<Entry> tailEntry(const Session &session)
    {
        if (session.dialect() == SqlDialect::PostgreSql)
            session.run(AuditSql::LockLog, {});
        return read(session, AuditSql::TailEntry.text(session.dialect()), {},
            [](SqlRows &query) -> std::optional<Entry> {
                if (!query.next())
                    return std::nullopt;
                return entryOf(query);
            });
    }

    QString serverTime(const Session &session)
    {
        return read(session, AuditSql::ServerTime.text(session.dialect()), {}, [](SqlRows &query) {
            if (!query.next())
                throw EDatabaseError(QStringLiteral("The database server did not give its time"));
            return query.value(0).toString();
        });
    }

    // The audited form of a stored value: none for null, else its text (a
    // digest for secrets).
    std::optional<QString> auditedText(
        const AuditedTable &table, const QString &column, const QVariant &value)
    {
        if (value.isNull() || !value.isValid())
            return std::nullopt;
        QString text;
        switch (value.typeId()) {
        case QMetaType::Bool:
            text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case QMetaType::QDateTime:
            text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            break;
        default:
            text = value.toString();
        }
        if (table.digestColumns.contains(column, Qt::CaseInsensitive)) {
            return QStringLiteral("sha256:")
                + QString::fromLatin1(
                    QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
        }
        return text;
    }

    void writeAudited(CompactJson &json, const std::optional<QString> &value)
    {
        if (value)
            json.string(*value);
        else
            json.null();
    }

} // namespace

Session sessionOn(const QSqlDatabase &db, SqlDialect dialect)
{
    return { [db](const QString &sql, const QVariantList &values) {
                auto cursor
                    = std::make_unique<QtSqlCursor>(db, sql, QtSqlCursor::Preparing::Prepared);
                if (!cursor->exec(values)) {
                    throw EDatabaseError(
                        QStringLiteral("%1\nStatement: %2").arg(cursor->errorText(), sql));
                }
                return SqlRows(std::move(cursor), 0);
            },
        [dialect] { return dialect; } };
}

QString scanSourceText(ScanSource source)
{
    switch (source) {
    case ScanSource::Typed:
        return QStringLiteral("typed");
    case ScanSource::Scanned:
        return QStringLiteral("scanned");
    case ScanSource::Pasted:
        return QStringLiteral("pasted");
    case ScanSource::Offline:
        return QStringLiteral("offline");
    case ScanSource::Unknown:
        break;
    }
    return {};
}

const QList<AuditedTable> &auditedTables()
{
    static const QList<AuditedTable> tables {
        { QStringLiteral("JAIL"), QStringLiteral("Movelog"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("BookNo") }, {}, {} },
        { QStringLiteral("JAIL"), QStringLiteral("OfflineReplays"), QStringLiteral("JournalId"),
            { QStringLiteral("BookNo") }, {}, {} },
        { QStringLiteral("EMPMAST"), QStringLiteral("Users"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("UserName") },
            { QStringLiteral("FailedLogins"), QStringLiteral("LockedUntil") },
            { QStringLiteral("EncryptedPassword") } },
        { QStringLiteral("USERACCESS"), QStringLiteral("ACCESSv4"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("PERNO"), QStringLiteral("SUITE"), QStringLiteral("MODULE"),
                QStringLiteral("SECTION") },
            {}, {} },
    };
    return tables;
}

const AuditedTable &auditedTable(const QString &name)
{
    for (const AuditedTable &table : auditedTables()) {
        if (table.name.compare(name, Qt::CaseInsensitive) == 0)
            return table;
    }
    throw EDatabaseError(QStringLiteral("Table %1 is not audited").arg(name));
}

QList<AuditedTable> auditedTablesOf(const QString &database)
{
    QList<AuditedTable> found;
    for (const AuditedTable &table : auditedTables()) {
        if (table.database.compare(database, Qt::CaseInsensitive) == 0)
            found << table;
    }
    return found;
}

QVariant rowValue(const Row &row, const QString &column)
{
    const auto exact = row.constFind(column);
    if (exact != row.cend())
        return *exact;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (it.key().compare(column, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return {};
}

Row currentRow(const SqlRows &rows)
{
    Row row;
    for (int i = 0; i < rows.columnCount(); ++i)
        row.insert(rows.columnName(i), rows.value(i));
    return row;
}

Row readRow(const Session &session, const AuditedTable &table, const QString &key)
{
    return read(session, AuditSql::RowByKey(table.name, table.keyColumn), { key },
        [](SqlRows &query) { return query.next() ? currentRow(query) : Row(); });
}

QJsonValue auditedValue(const AuditedTable &table, const QString &column, const QVariant &value)
{
    const std::optional<QString> text = auditedText(table, column, value);
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonObject auditedState(const AuditedTable &table, const Row &row)
{
    QJsonObject state;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (table.ignoredColumns.contains(it.key(), Qt::CaseInsensitive))
            continue;
        const QJsonValue value = auditedValue(table, it.key(), it.value());
        if (!value.isNull())
            state.insert(it.key(), value);
    }
    return state;
}

QString changedColumns(const AuditedTable &table, const Row &before, const Row &after)
{
    CompactJson changes;
    changes.beginObject();
    // `old` or `now` is null where the row has no such column.
    auto note = [&](const QString &column, const QVariant *old, const QVariant *now) {
        if (table.ignoredColumns.contains(column, Qt::CaseInsensitive))
            return;
        // Equal values have equal audited forms: only differing ones are
        // converted.
        if (old && now && *old == *now)
            return;
        const std::optional<QString> oldText
            = old ? auditedText(table, column, *old) : std::nullopt;
        const std::optional<QString> newText
            = now ? auditedText(table, column, *now) : std::nullopt;
        if (oldText == newText)
            return;
        changes.key(column).beginArray();
        writeAudited(changes, oldText);
        writeAudited(changes, newText);
        changes.endArray();
    };
    // Both rows are in QString's order of column names, the order of the
    // object's keys: one walk through both writes them in turn.
    auto old = before.cbegin();
    auto now = after.cbegin();
    while (old != before.cend() || now != after.cend()) {
        if (now == after.cend() || (old != before.cend() && old.key() < now.key())) {
            note(old.key(), &old.value(), nullptr);
            ++old;
        } else if (old == before.cend() || now.key() < old.key()) {
            note(now.key(), nullptr, &now.value());
            ++now;
        } else {
            note(old.key(), &old.value(), &now.value());
            ++old;
            ++now;
        }
    }
    changes.endObject();
    return changes.toString();
}

QString chainHash(const Entry &entry)
{
    // A JSON array of fixed order: no two contents share one text.
    CompactJson content;
    content.beginArray().integer(entry.seqNo);
    for (const QString *field : { &entry.changedAt, &entry.loginName, &entry.officerNo,
             &entry.computerName, &entry.programName, &entry.tableName, &entry.recordKey,
             &entry.action, &entry.changes, &entry.scanSource })
        content.string(*field);
    content.endArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(entry.prevHash.toLatin1());
    hash.addData(QByteArrayView("\n"));
    hash.addData(content.text());
    return QString::fromLatin1(hash.result().toHex());
}

QList<Entry> readEntries(const Session &session, const QString &tableName, const QString &recordKey)
{
    const auto [statement, values] = tableName.isEmpty()
        ? std::pair { &AuditSql::AllEntries, QVariantList {} }
        : recordKey.isEmpty()
        ? std::pair { &AuditSql::TableEntries, QVariantList { tableName } }
        : std::pair { &AuditSql::RecordEntries, QVariantList { tableName, recordKey } };
    return read(session, statement->text(session.dialect()), values, [](SqlRows &query) {
        QList<Entry> entries;
        while (query.next())
            entries << entryOf(query);
        return entries;
    });
}

Writer::Writer(Session session, Actor actor)
    : m_session(std::move(session))
    , m_actor(std::move(actor))
{
}

Writer::ChainBreak Writer::record(const AuditedTable &table, const QString &key, const Row &before,
    const Row &after, ScanSource source)
{
    if (before.isEmpty() && after.isEmpty())
        return std::nullopt; // no such row, then or now
    const QString changes = changedColumns(table, before, after);
    if (changes == QLatin1String("{}") && !before.isEmpty() && !after.isEmpty())
        return std::nullopt;
    Entry entry;
    entry.tableName = table.name;
    entry.recordKey = key;
    entry.action = before.isEmpty() ? QStringLiteral("INSERT")
        : after.isEmpty()           ? QStringLiteral("DELETE")
                                    : QStringLiteral("UPDATE");
    entry.changes = changes;
    entry.scanSource = scanSourceText(source);
    return append(entry);
}

Writer::ChainBreak Writer::recordChange(const AuditedTable &table, const QString &key,
    const std::function<void()> &change, ScanSource source)
{
    return recordChanges(table, { key }, change, source);
}

Writer::ChainBreak Writer::recordChanges(const AuditedTable &table, const QStringList &keys,
    const std::function<void()> &change, ScanSource source)
{
    QList<Row> before;
    for (const QString &key : keys)
        before << readRow(m_session, table, key);
    change();
    ChainBreak found;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        ChainBreak broken = record(
            table, keys.at(i), before.at(i), readRow(m_session, table, keys.at(i)), source);
        if (!found)
            found = std::move(broken);
    }
    return found;
}

Writer::ChainBreak Writer::append(Entry entry)
{
    const quint64 transaction = m_session.lockedTransaction();
    const bool chainsOn = transaction != 0 && m_appended && m_appended->transaction == transaction;
    // No other writer can have appended since this one did.
    const std::optional<Entry> tail
        = chainsOn ? std::optional<Entry>(m_appended->entry) : tailEntry(m_session);
    const QString now = chainsOn ? m_appended->entry.changedAt : serverTime(m_session);
    auto stamp = [&](Entry &e) {
        e.changedAt = now;
        e.loginName = m_actor.loginName;
        e.officerNo = m_actor.officerNo;
        e.computerName = m_actor.computerName;
        e.programName = m_actor.programName;
    };
    qint64 next = tail ? tail->seqNo + 1 : 1;
    QString previous = tail ? tail->rowHash : QString();
    ChainBreak found;
    // The row this writer appended and hashed last is still the tail unless
    // another writer came since or its transaction was undone: it needs no
    // second hashing.
    const bool ownTail = tail && m_appended && *tail == m_appended->entry;
    if (tail && !ownTail && chainHash(*tail) != tail->rowHash) {
        // The change is never blocked: a new segment starts with a row that
        // says what was found, and the change chains on from there.
        const QString finding = QStringLiteral("audit row %1 (%2) does not match its hash")
                                    .arg(tail->seqNo)
                                    .arg(tail->changedAt);
        Entry mark;
        stamp(mark);
        mark.seqNo = next++;
        mark.tableName = LogTable;
        mark.action = QStringLiteral("BREAK");
        mark.changes
            = CompactJson().beginObject().key(u"found").string(finding).endObject().toString();
        insert(mark);
        previous = mark.rowHash;
        found = finding;
    }
    stamp(entry);
    entry.seqNo = next;
    entry.prevHash = previous;
    m_appended.reset();
    insert(entry);
    m_appended = Appended { transaction, entry };
    return found;
}

void Writer::insert(Entry &entry)
{
    entry.rowHash = chainHash(entry);
    execute(m_session, AuditSql::InsertEntry,
        { entry.seqNo, entry.changedAt, entry.loginName, entry.officerNo, entry.computerName,
            entry.programName, entry.tableName, entry.recordKey, entry.action, entry.changes,
            entry.scanSource, entry.prevHash, entry.rowHash });
}

int Writer::adoptUnrecorded(const AuditedTable &table)
{
    const QHash<QString, RecordState> states
        = replay(readEntries(m_session, table.name), table.name);
    QList<Row> rows;
    {
        SqlRows query = m_session.run(AuditSql::AllRows(table.name, table.keyColumn), {});
        while (query.next())
            rows << currentRow(query);
    }
    int adopted = 0;
    for (const Row &row : rows) {
        const QString key = rowValue(row, table.keyColumn).toString();
        if (states.contains(key))
            continue; // edits made outside the program stay visible
        Entry entry;
        entry.tableName = table.name;
        entry.recordKey = key;
        entry.action = QStringLiteral("BASELINE");
        entry.changes = changedColumns(table, {}, row);
        append(entry);
        ++adopted;
    }
    return adopted;
}

QHash<QString, RecordState> replay(const QList<Entry> &entries, const QString &tableName)
{
    QHash<QString, RecordState> states;
    for (const Entry &entry : entries) {
        if (entry.tableName.compare(tableName, Qt::CaseInsensitive) != 0)
            continue;
        RecordState &state = states[entry.recordKey];
        state.last = entry;
        if (entry.action == QLatin1String("DELETE")) {
            state.deleted = true;
            state.values = {};
            continue;
        }
        if (entry.action != QLatin1String("UPDATE"))
            state.values = {};
        state.deleted = false;
        const QJsonObject changes = QJsonDocument::fromJson(entry.changes.toUtf8()).object();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            const QJsonValue now = it.value().toArray().at(1);
            if (now.isNull())
                state.values.remove(it.key());
            else
                state.values.insert(it.key(), now);
        }
    }
    return states;
}

} // namespace audit
