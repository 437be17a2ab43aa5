/*
 * Writes and checks the hash-chained audit trail. To record a change, Writer reads the audited
 * rows before and after the caller's change, writes the differing columns as the Changes JSON
 * (changedColumns) and appends an Entry. Each entry's RowHash is SHA-256 over the previous row's
 * hash, a newline and a JSON array of its content. On PostgreSQL, Writer instead passes the actor
 * to the server's trigger, which writes the row. append reads the tail under the writers' lock
 * and, when the tail does not match its hash, first inserts a BREAK row. Readers rebuild each
 * record's audited values by replaying entries (applyEntry, replay) and check rows with chainHash,
 * or over raw UTF-8 with ChainHasher::holds.
 */
#include "AuditTrail.h"

#include "AuditChanges.h"

#include "platform/json/CompactJson.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/QtSqlCursor.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringDecoder>
#include <QVarLengthArray>

#include <array>
#include <cstring>
#include <type_traits>

namespace audit {

namespace {

    // Runs `sql`, lets `take` read its rows, then hands them back so that
    // the statement stays prepared for the next run.
    template <typename Take>
    auto read(const Session &session, const QString &sql, const QVariantList &values, Take take)
    {
        SqlRows rows = session.run(sql, values);
        // take must finish with the rows before they are recycled; only its result leaves this
        // function.
        auto taken = take(rows);
        session.recycle(sql, std::move(rows));
        return taken;
    }

    void execute(const Session &session, const DialectSql &statement, const QVariantList &values)
    {
        const QString &sql = statement.text(session.dialect());
        // For statements whose rows are not wanted: the result is handed back at once so the
        // prepared statement can run again.
        session.recycle(sql, session.run(sql, values));
    }

    // The last row of the chain, read under the writer's lock.
    std::optional<Entry> tailEntry(const Session &session)
    {
        // The lock is taken before the tail is read, so the tail read here and the row inserted
        // after it belong to one writer at a time.
        if (session.dialect() == SqlDialect::PostgreSql)
            session.run(AuditSql::LockLog, {});
        return read(session, AuditSql::TailEntry.text(session.dialect()), {},
            [](SqlRows &query) -> std::optional<Entry> {
                if (!query.next())
                    return std::nullopt;
                // An empty trail gives nothing, and append then starts at SeqNo 1.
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
    std::optional<QString> auditedText(const QVariant &value, bool secret)
    {
        // Both a null and an invalid QVariant count as null. changedColumns writes these as JSON
        // null, and AuditedColumns::values leaves them out.
        if (value.isNull() || !value.isValid())
            return std::nullopt;
        QString text;
        switch (value.typeId()) {
        case QMetaType::Bool:
            // A Bool is written as "1" or "0", so QVariant(true) and QVariant(1) have the same
            // audited form.
            text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            break;
        case QMetaType::QDateTime:
            // A date-time is written with milliseconds in the same yyyy-MM-dd HH:mm:ss.zzz shape
            // as ServerTime's text.
            text = value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            break;
        default:
            text = value.toString();
        }
        if (secret) {
            // A secret becomes "sha256:" followed by the lowercase hex SHA-256 of its UTF-8 text.
            // Equal values still give equal digests, so a change shows as changed without the
            // value being stored.
            return QStringLiteral("sha256:")
                + QString::fromLatin1(
                    QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
        }
        return text;
    }

    std::optional<QString> auditedText(
        const AuditedTable &table, const QString &column, const QVariant &value)
    {
        return auditedText(value, table.digestColumns.contains(column, Qt::CaseInsensitive));
    }

    void writeAudited(CompactJson &json, const std::optional<QString> &value)
    {
        if (value)
            json.string(*value);
        else
            json.null();
    }

    // Who acts, for the server's trigger: the settings last until the
    // transaction ends, so nothing carries over to the session's next one.
    const QString SetContext = QStringLiteral("SELECT auditlog_setcontext(?, ?, ?, ?, ?)");
    // The finding of a chain break the trigger met in this transaction, once.
    const QString TakeChainBreak = QStringLiteral("SELECT auditlog_takechainbreak()");

} // namespace

QString textOf(const QVariant &value)
{
    // PostgreSQL selections arrive as byte arrays from convert_to. ConvertInitialBom keeps a
    // leading byte-order mark as a character instead of dropping it, so the decoded text hashes as
    // written. Other values go through toString.
    if (value.typeId() != QMetaType::QByteArray)
        return value.toString();
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(value.toByteArray());
}

Entry entryOf(const SqlRows &query)
{
    Entry e;
    // The indexes follow columnList's order in AuditSql. A null HashVersion is taken as version 1.
    e.seqNo = query.value(0).toLongLong();
    e.changedAt = textOf(query.value(1));
    e.loginName = textOf(query.value(2));
    e.officerNo = textOf(query.value(3));
    e.computerName = textOf(query.value(4));
    e.programName = textOf(query.value(5));
    e.tableName = textOf(query.value(6));
    e.recordKey = textOf(query.value(7));
    e.action = textOf(query.value(8));
    e.changes = textOf(query.value(9));
    e.scanSource = textOf(query.value(10));
    e.prevHash = textOf(query.value(11));
    e.rowHash = textOf(query.value(12));
    const QVariant version = query.value(13);
    e.hashVersion = version.isNull() ? 1 : version.toInt();
    e.databaseLogin = textOf(query.value(14));
    return e;
}

bool serverWritesTrail(const Session &session)
{
    // Only on PostgreSQL does the server's trigger write rows; Writer then passes context instead
    // of appending.
    return session.dialect() == SqlDialect::PostgreSql;
}

Session sessionOn(const QSqlDatabase &db, SqlDialect dialect)
{
    return { [db](const QString &sql, const QVariantList &values) {
                // Each run prepares a new cursor on db. A failed exec throws EDatabaseError
                // carrying the driver's text and the statement.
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
    // ScanSource::Unknown, like any value outside the listed cases, gives an empty text.
    return {};
}

const QList<AuditedTable> &auditedTables()
{
    // A function-local static, built once on first use, so the references auditedTable returns
    // stay valid for the whole run.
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
        { QStringLiteral("JAIL"), QStringLiteral("LocationRules"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("MOVEMENT") }, {}, {} },
        { QStringLiteral("JAIL"), QStringLiteral("Counts"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("FacilityID"), QStringLiteral("Location") }, {}, {} },
        { QStringLiteral("JAIL"), QStringLiteral("CountLines"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("CountKey"), QStringLiteral("BookNo") }, {}, {} },
        { QStringLiteral("JAIL"), QStringLiteral("KeepSeparate"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("BookNo1"), QStringLiteral("BookNo2") }, {}, {} },
        { QStringLiteral("JAIL"), QStringLiteral("OverdueAcknowledgements"),
            QStringLiteral("UNIQUEKEY"), { QStringLiteral("RecordKey"), QStringLiteral("BookNo") },
            {}, {} },
        { QStringLiteral("JAIL"), QStringLiteral("ReportExports"), QStringLiteral("UNIQUEKEY"),
            { QStringLiteral("Report"), QStringLiteral("LoginName") }, {}, {} },
    };
    return tables;
}

const AuditedTable &auditedTable(const QString &name)
{
    // Names match without regard to case, and the first match is returned; a table not in the list
    // throws.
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
    // The exact name is tried first, then a case-insensitive scan. A missing column gives an
    // invalid QVariant, which auditedText treats as null.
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
    // Each column is keyed by the name the driver reports for it.
    for (int i = 0; i < rows.columnCount(); ++i)
        row.insert(rows.columnName(i), rows.value(i));
    return row;
}

Row readRow(const Session &session, const AuditedTable &table, const QString &key)
{
    return read(session, AuditSql::RowByKey(table.name, table.keyColumn), { key },
        [](SqlRows &query) { return query.next() ? currentRow(query) : Row(); });
}

// Column indexes and secret flags are worked out once from the result's names, so each row is then
// read by index. Ignored columns are left out. m_key stays unset when no column matches keyColumn,
// and key() then gives an empty text.
AuditedColumns::AuditedColumns(const AuditedTable &table, const SqlRows &rows)
{
    for (int i = 0; i < rows.columnCount(); ++i) {
        const QString name = rows.columnName(i);
        if (name.compare(table.keyColumn, Qt::CaseInsensitive) == 0)
            m_key = i;
        if (!table.ignoredColumns.contains(name, Qt::CaseInsensitive))
            m_columns.append({ i, name, table.digestColumns.contains(name, Qt::CaseInsensitive) });
    }
}

QString AuditedColumns::key(const SqlRows &rows) const
{
    return m_key < 0 ? QString() : rows.value(m_key).toString();
}

AuditedValues AuditedColumns::values(const SqlRows &rows) const
{
    AuditedValues state;
    for (const Column &column : m_columns) {
        if (std::optional<QString> text = auditedText(rows.value(column.index), column.secret))
            state.insert(column.name, std::move(*text));
    }
    return state;
}

bool AuditedColumns::holds(const SqlRows &rows, const AuditedValues &values) const
{
    // Holds only when every non-null audited column equals its entry in values and values has no
    // other names; present counts the matches to catch extras. Example: values {A:"1", B:"2"} with
    // A = "1" and B null fails at B.
    qsizetype present = 0;
    for (const Column &column : m_columns) {
        const std::optional<QString> text = auditedText(rows.value(column.index), column.secret);
        const auto audited = values.constFind(column.name);
        if (!text) {
            if (audited != values.cend())
                return false;
            continue;
        }
        if (audited == values.cend() || *audited != *text)
            return false;
        ++present;
    }
    return present == values.size();
}

// Builds the Changes text. For example, Location going from INTAKE to COURT gives
// {"Location":["INTAKE","COURT"]}. For an INSERT, before is empty and only the non-null columns
// appear, each as [null, value]; a DELETE gives [value, null].
QString changedColumns(const AuditedTable &table, const Row &before, const Row &after)
{
    CompactJson changes;
    changes.beginObject();
    // `old` or `now` is null where the row has no such column.
    auto note = [&](const QString &column, const QVariant *old, const QVariant *now) {
        if (table.ignoredColumns.contains(column, Qt::CaseInsensitive))
            return;
        // Equal values have equal audited forms: only differing ones are
        // converted. A null equals an empty text to QVariant, not here.
        if (old && now && old->isNull() == now->isNull() && *old == *now)
            return;
        const std::optional<QString> oldText
            = old ? auditedText(table, column, *old) : std::nullopt;
        const std::optional<QString> newText
            = now ? auditedText(table, column, *now) : std::nullopt;
        // Different values can share an audited form, for example true and 1 both become "1", and
        // are then not written.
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
        // A name only in before is written as [old, null], and a name only in after as [null,
        // new].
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

bool knownHashVersion(int version)
{
    // Any other version gives an empty text from hashedText and chainHash, and false from
    // ChainHasher::holds.
    return version == 1 || version == 2;
}

namespace {

    // The row's content as the JSON array its hash covers. A JSON array of
    // fixed order: no two contents share one text. Version 2 leads with its
    // number, so a row cannot pass for another version's. The texts come as
    // QStrings or as plain UTF-8, in EntryBytes' order.
    template <typename Text>
    void writeContent(
        CompactJson &content, int hashVersion, qint64 seqNo, const std::array<Text, 11> &texts)
    {
        // Version 1 is [seqNo, changedAt, …, scanSource], the first ten texts, so DatabaseLogin is
        // not covered. Version 2 is [2, seqNo, …, scanSource, databaseLogin], all eleven.
        content.beginArray();
        if (hashVersion >= 2)
            content.integer(hashVersion);
        content.integer(seqNo);
        for (qsizetype i = 0; i < (hashVersion >= 2 ? 11 : 10); ++i) {
            if constexpr (std::is_same_v<Text, QByteArrayView>)
                content.utf8String(texts[i]);
            else
                content.string(texts[i]);
        }
        content.endArray();
    }

    QByteArray contentOf(const Entry &entry)
    {
        CompactJson content;
        writeContent<QStringView>(content, entry.hashVersion, entry.seqNo,
            { entry.changedAt, entry.loginName, entry.officerNo, entry.computerName,
                entry.programName, entry.tableName, entry.recordKey, entry.action, entry.changes,
                entry.scanSource, entry.databaseLogin });
        return content.text();
    }

} // namespace

QByteArray hashedText(const Entry &entry)
{
    // The PrevHash hex, a newline, then the content array. For the first row PrevHash is empty, so
    // the text starts with the newline.
    if (!knownHashVersion(entry.hashVersion))
        return {};
    return entry.prevHash.toLatin1() + '\n' + contentOf(entry);
}

QString chainHash(const Entry &entry)
{
    if (!knownHashVersion(entry.hashVersion))
        return {};
    // The same bytes as hashedText, without joining them first.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(entry.prevHash.toLatin1());
    hash.addData(QByteArrayView("\n"));
    hash.addData(contentOf(entry));
    return QString::fromLatin1(hash.result().toHex());
}

// True only for well-formed UTF-8 that does not start with a byte-order mark. Stray continuation
// bytes, lead bytes above four-byte forms, cut-off sequences, overlong forms, surrogates and
// points past U+10FFFF all give false.
bool isPlainUtf8(QByteArrayView text)
{
    const auto *at = reinterpret_cast<const unsigned char *>(text.data());
    const auto *const end = at + text.size();
    // These three bytes are the UTF-8 encoding of U+FEFF, the byte-order mark.
    if (text.size() >= 3 && at[0] == 0xef && at[1] == 0xbb && at[2] == 0xbf)
        return false;
    while (at != end) {
        // Eight ASCII bytes at a time: most texts are nothing else.
        if (end - at >= 8) {
            quint64 word = 0;
            std::memcpy(&word, at, sizeof word);
            // The mask keeps the top bit of each of the eight bytes; zero means all eight are
            // ASCII.
            if ((word & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        int length = 0;
        char32_t point = 0;
        char32_t least = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            point = lead & 0x1f;
            least = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            point = lead & 0x0f;
            least = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text.
        if (end - at < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((at[i] & 0xc0) != 0x80)
                return false;
            point = (point << 6) | (at[i] & 0x3f);
        }
        // For example, C0 80 decodes to 0, below the 0x80 a two-byte form needs, so it is
        // overlong; ED A0 80 decodes to 0xD800, a surrogate.
        if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
            return false;
        at += length;
    }
    return true;
}

// The content writer and the hash are members reused from call to call. The row's texts go in as
// UTF-8 byte views through utf8String. The stored RowHash must be exactly twice the digest length,
// in lowercase hex, so uppercase hex fails.
bool ChainHasher::holds(const EntryBytes &entry)
{
    if (!knownHashVersion(entry.hashVersion))
        return false;
    m_content.clear();
    writeContent(m_content, entry.hashVersion, entry.seqNo, entry.texts);
    m_hash.reset();
    m_hash.addData(entry.prevHash);
    m_hash.addData(QByteArrayView("\n"));
    m_hash.addData(m_content.text());
    const QByteArrayView digest = m_hash.resultView();
    if (entry.rowHash.size() != 2 * digest.size())
        return false;
    constexpr char hexDigits[] = "0123456789abcdef";
    for (qsizetype i = 0; i < digest.size(); ++i) {
        const auto byte = static_cast<unsigned char>(digest.at(i));
        if (entry.rowHash.at(2 * i) != hexDigits[byte >> 4]
            || entry.rowHash.at(2 * i + 1) != hexDigits[byte & 0xf])
            return false;
    }
    return true;
}

QList<Entry> readEntries(const Session &session, const QString &tableName, const QString &recordKey)
{
    // An empty table name reads the whole trail, an empty key reads one table's rows, and
    // otherwise one record's rows are read, each in SeqNo order.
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
    // An absent row gives no entry. An UPDATE whose audited columns are all unchanged ("{}") gives
    // none either. An INSERT or DELETE is recorded even with "{}".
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

Writer::ChainBreak Writer::recordKnownChange(const AuditedTable &table, const QString &key,
    const Row &before, const Row &after, const std::function<void()> &change, ScanSource source)
{
    // On PostgreSQL, before and after go unused: the trigger works out the change itself.
    if (serverWritesTrail(m_session))
        return serverRecorded(change, source);
    change();
    return record(table, key, before, after, source);
}

Writer::ChainBreak Writer::recordInsert(const AuditedTable &table, const QString &key,
    const std::function<void()> &change, ScanSource source)
{
    if (serverWritesTrail(m_session))
        return serverRecorded(change, source);
    change();
    // The new row is read back after change, so the values the database filled in are recorded
    // too.
    return record(table, key, {}, readRow(m_session, table, key), source);
}

Writer::ChainBreak Writer::serverRecorded(const std::function<void()> &change, ScanSource source)
{
    // Outside a transaction the settings would end with this statement.
    if (m_session.transaction() == 0)
        throw EDatabaseError(
            QStringLiteral("An audited change on PostgreSQL was made outside a transaction"));
    m_session.recycle(SetContext,
        m_session.run(SetContext,
            { m_actor.loginName, m_actor.officerNo, m_actor.computerName, m_actor.programName,
                scanSourceText(source) }));
    change();
    const QString finding = read(m_session, TakeChainBreak, {},
        [](SqlRows &rows) { return rows.next() ? rows.value(0).toString() : QString(); });
    return finding.isEmpty() ? ChainBreak() : ChainBreak(finding);
}

Writer::ChainBreak Writer::recordChanges(const AuditedTable &table, const QStringList &keys,
    const std::function<void()> &change, ScanSource source)
{
    if (serverWritesTrail(m_session))
        return serverRecorded(change, source);
    // Rows are read in keys' order, so before.at(i) pairs with keys.at(i). Every key is recorded,
    // but only the first chain break found is returned.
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
    // A nonzero value that matches the last append's transaction means this writer still holds the
    // lock. Its last entry is then the tail, so neither the tail nor the time is read again.
    const quint64 transaction = m_session.lockedTransaction();
    const bool chainsOn = transaction != 0 && m_appended && m_appended->transaction == transaction;
    // No other writer can have appended since this one did.
    const std::optional<Entry> tail
        = chainsOn ? std::optional<Entry>(m_appended->entry) : tailEntry(m_session);
    // Every row appended under one locked transaction shares the first row's ChangedAt.
    const QString now = chainsOn ? m_appended->entry.changedAt : serverTime(m_session);
    auto stamp = [&](Entry &e) {
        e.changedAt = now;
        e.loginName = m_actor.loginName;
        e.officerNo = m_actor.officerNo;
        e.computerName = m_actor.computerName;
        e.programName = m_actor.programName;
    };
    // An empty trail starts at SeqNo 1 with an empty PrevHash.
    qint64 next = tail ? tail->seqNo + 1 : 1;
    QString previous = tail ? tail->rowHash : QString();
    ChainBreak found;
    // The row this writer appended and hashed last is still the tail unless
    // another writer came since or its transaction was undone: it needs no
    // second hashing.
    const bool ownTail = tail && m_appended && *tail == m_appended->entry;
    // Example: a tail at SeqNo 41 that fails its hash gives a BREAK row at 42 and the entry at 43.
    // The mark keeps an empty PrevHash, starting a segment as the first row does, and the entry
    // chains on the mark's hash.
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
    // Cleared before inserting, so that if insert throws, the next append reads the tail from the
    // table instead of trusting this entry.
    m_appended.reset();
    insert(entry);
    m_appended = Appended { transaction, entry };
    return found;
}

void Writer::insert(Entry &entry)
{
    // The hash covers the final SeqNo, PrevHash and stamp, so it is computed last. An empty
    // DatabaseLogin is stored as NULL.
    entry.rowHash = chainHash(entry);
    execute(m_session, AuditSql::InsertEntry,
        { entry.seqNo, entry.changedAt, entry.loginName, entry.officerNo, entry.computerName,
            entry.programName, entry.tableName, entry.recordKey, entry.action, entry.changes,
            entry.scanSource, entry.prevHash, entry.rowHash, entry.hashVersion,
            entry.databaseLogin.isEmpty() ? QVariant() : QVariant(entry.databaseLogin) });
}

int Writer::adoptUnrecorded(const AuditedTable &table)
{
    // The table's trail is replayed first so that keys already in it are skipped. Every other row
    // gets a BASELINE entry listing its non-null audited columns as [null, value]. Returns how
    // many rows were adopted.
    if (serverWritesTrail(m_session))
        throw EDatabaseError(QStringLiteral(
            "The server writes the audit trail of %1; the program adds no rows to it")
                                 .arg(table.name));
    const QHash<QString, RecordState> states
        = replay(readEntries(m_session, table.name), table.name);
    QList<Row> rows;
    {
        // All rows are read into memory first, so this select is done before the appends run on
        // the same session.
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

bool applyEntry(RecordState &state, const Entry &entry)
{
    // A DELETE clears the values and needs no Changes to be read. Any other action applies its
    // members: a member with an after value sets it, and a null after removes the column.
    if (entry.action == QLatin1String("DELETE")) {
        state.last = entry;
        state.deleted = true;
        state.values = {};
        return true;
    }
    // Read whole before any is applied: a text that cannot be read leaves
    // the state as it was.
    QVarLengthArray<ChangesMember, 32> changes;
    if (!readChanges(
            entry.changes, [&](ChangesMember &&change) { changes.append(std::move(change)); }))
        return false;
    state.last = entry;
    // Every action other than UPDATE (INSERT, BASELINE, BREAK) starts from empty values. Example:
    // {Location:"INTAKE"} with UPDATE {"Location":["INTAKE","COURT"]} gives {Location:"COURT"}.
    if (entry.action != QLatin1String("UPDATE"))
        state.values = {};
    state.deleted = false;
    for (ChangesMember &change : changes) {
        if (change.after)
            state.values.insert(std::move(change.name), std::move(*change.after));
        else
            state.values.remove(change.name);
    }
    return true;
}

QHash<QString, RecordState> replay(const QList<Entry> &entries, const QString &tableName)
{
    // Entries apply in the order given, which readEntries makes SeqNo order, and the table name
    // matches without regard to case. states[] creates a default state the first time a key is
    // seen. applyEntry's false result is ignored, so a row whose Changes cannot be read leaves its
    // record as it was.
    QHash<QString, RecordState> states;
    for (const Entry &entry : entries) {
        if (entry.tableName.compare(tableName, Qt::CaseInsensitive) == 0)
            applyEntry(states[entry.recordKey], entry);
    }
    return states;
}

} // namespace audit
