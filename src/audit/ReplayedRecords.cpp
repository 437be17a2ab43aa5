/*
 * Collects one audited table's audit rows into records, each a run of consecutive rows with one
 * key, so rows must come grouped by key. Their texts are kept as byte spans in one arena, and each
 * record's Changes JSON can be replayed to its last column values, so a table row can be compared
 * with them cheaply. A row whose texts are not all plain UTF-8 is kept as a whole Entry instead
 * and leaves its record to the exact replay. For one record, replay() fills its values, bind()
 * maps a table's columns to slots, holds() compares a table row, and entries() rebuilds the audit
 * rows.
 */
#include "ReplayedRecords.h"

#include <cstring>

namespace audit {

namespace {

    bool isHexDigit(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Encodes one UTF-16 unit, never a surrogate here, as one to three UTF-8 bytes; for example
    // U+00E9 gives 0xC3 0xA9.
    void appendUtf8(QByteArray &out, char16_t unit)
    {
        if (unit < 0x80) {
            out.append(char(unit));
        } else if (unit < 0x800) {
            out.append(char(0xc0 | (unit >> 6)));
            out.append(char(0x80 | (unit & 0x3f)));
        } else {
            out.append(char(0xe0 | (unit >> 12)));
            out.append(char(0x80 | ((unit >> 6) & 0x3f)));
            out.append(char(0x80 | (unit & 0x3f)));
        }
    }

    // A Changes text read as AuditChanges' reader reads it, on its UTF-8
    // bytes; it refuses a \u escape of a surrogate, which has no UTF-8.
    class ChangesBytes {
    public:
        // Strings holding escapes are written to `unescaped`, which outlives the reader, so spans
        // into it stay usable after parsing.
        ChangesBytes(QByteArrayView text, QByteArray &unescaped)
            : m_text(text)
            , m_unescaped(unescaped)
        {
        }

        bool atEnd()
        {
            skipSpace();
            return m_at == m_text.size();
        }

        bool take(char expected)
        {
            skipSpace();
            if (m_at == m_text.size() || m_text.at(m_at) != expected)
                return false;
            ++m_at;
            return true;
        }

        bool takeNull()
        {
            skipSpace();
            if (!m_text.sliced(m_at).startsWith("null"))
                return false;
            m_at += 4;
            return true;
        }

        // A string: where its text stands in the Changes text (`offset`
        // on from the text's start), or, when it holds escapes, where its
        // unescaped bytes stand in the unescaped buffer.
        bool string(qsizetype &at, qsizetype &size, bool &unescaped)
        {
            if (!take('"'))
                return false;
            const qsizetype start = m_at;
            const qsizetype out = m_unescaped.size();
            // Start of the escape-free run not yet copied to the unescaped buffer.
            qsizetype plain = m_at;
            unescaped = false;
            while (m_at < m_text.size()) {
                const char c = m_text.at(m_at);
                if (c == '"') {
                    // For "a\nb" the buffer gets "a" at the escape, then a newline, then "b" here
                    // at the closing quote, so size is 3.
                    if (unescaped) {
                        m_unescaped.append(m_text.sliced(plain, m_at - plain));
                        at = out;
                        size = m_unescaped.size() - out;
                    } else {
                        at = start;
                        size = m_at - start;
                    }
                    ++m_at;
                    return true;
                }
                // Raw control bytes are refused; JSON text carries them only as escapes.
                if (static_cast<unsigned char>(c) < 0x20)
                    return false;
                if (c != '\\') {
                    ++m_at;
                    continue;
                }
                unescaped = true;
                m_unescaped.append(m_text.sliced(plain, m_at - plain));
                if (++m_at == m_text.size())
                    return false;
                const char escaped = m_text.at(m_at++);
                switch (escaped) {
                case '"':
                case '\\':
                case '/':
                    m_unescaped.append(escaped);
                    break;
                case 'b':
                    m_unescaped.append('\b');
                    break;
                case 'f':
                    m_unescaped.append('\f');
                    break;
                case 'n':
                    m_unescaped.append('\n');
                    break;
                case 'r':
                    m_unescaped.append('\r');
                    break;
                case 't':
                    m_unescaped.append('\t');
                    break;
                case 'u': {
                    if (m_text.size() - m_at < 4)
                        return false;
                    char16_t unit = 0;
                    for (qsizetype i = m_at; i < m_at + 4; ++i) {
                        const char digit = m_text.at(i);
                        if (!isHexDigit(digit))
                            return false;
                        unit = char16_t(
                            unit * 16 + (digit <= '9' ? digit - '0' : (digit | 0x20) - 'a' + 10));
                    }
                    if (unit >= 0xd800 && unit <= 0xdfff)
                        return false;
                    appendUtf8(m_unescaped, unit);
                    m_at += 4;
                    break;
                }
                default:
                    return false;
                }
                plain = m_at;
            }
            // The text ended before the closing quote.
            return false;
        }

    private:
        void skipSpace()
        {
            while (m_at < m_text.size()) {
                const char c = m_text.at(m_at);
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    return;
                ++m_at;
            }
        }

        QByteArrayView m_text;
        QByteArray &m_unescaped;
        qsizetype m_at = 0;
    };

    // A null view gives a null QString, keeping a null column apart from an empty one.
    QString textOfSpan(QByteArrayView bytes)
    {
        return bytes.isNull() ? QString() : QString::fromUtf8(bytes);
    }

} // namespace

// Slot names, state slots, bound columns and the table name are left as they are, so slots found
// earlier keep their numbers.
void ReplayedRecords::clear()
{
    m_arena.resize(0);
    m_unescaped.resize(0);
    m_rows.clear();
    m_records.clear();
    m_values.clear();
    m_exact.clear();
    m_lastKey.clear();
    m_lastKeyBytes.reset();
    m_lastSkipped = false;
}

// A null view becomes a default span. A span holds offsets, not pointers, so later appends that
// move the arena leave it usable.
ReplayedRecords::Span ReplayedRecords::store(QByteArrayView bytes)
{
    if (bytes.isNull())
        return {};
    const Span span { m_arena.size(), bytes.size(), false };
    m_arena.append(bytes);
    return span;
}

QByteArrayView ReplayedRecords::bytes(const Span &span) const
{
    if (span.size < 0)
        return {};
    // Strings that held escapes point into m_unescaped, all other spans into the arena.
    const QByteArray &buffer = span.unescaped ? m_unescaped : m_arena;
    return QByteArrayView(buffer.constData() + span.at, span.size);
}

// Columns 0 to 4 of `rows` are the sequence number, time, record key, action and Changes text.
void ReplayedRecords::add(
    const SqlRows &rows, const QString &tableName, const std::optional<QString> &skipped)
{
    m_tableName = tableName;
    const auto changedAt = rows.utf8(1);
    const auto key = rows.utf8(2);
    const auto action = rows.utf8(3);
    const auto changes = rows.utf8(4);
    // Only when all four are text and isPlainUtf8 accepts them are bytes stored; otherwise the
    // row's QString texts go to m_exact and row.exact indexes them.
    const bool plain = changedAt && key && action && changes && isPlainUtf8(*changedAt)
        && isPlainUtf8(*key) && isPlainUtf8(*action) && isPlainUtf8(*changes);
    Row row;
    row.seqNo = rows.value(0).toLongLong();
    if (!plain) {
        // As the rows were read before: each text as the backend gives it.
        Entry entry;
        entry.seqNo = row.seqNo;
        entry.changedAt = textOf(rows.value(1));
        entry.tableName = tableName;
        entry.recordKey = textOf(rows.value(2));
        entry.action = textOf(rows.value(3));
        entry.changes = textOf(rows.value(4));
        row.exact = m_exact.size();
        m_exact << std::move(entry);
    }
    // The same bytes are the same key; other bytes may still be the same text.
    bool sameKey = plain && m_lastKeyBytes && bytes(*m_lastKeyBytes) == *key;
    if (!sameKey) {
        const QString text = plain ? textOfSpan(*key) : m_exact.last().recordKey;
        // The first row never joins an earlier record.
        sameKey = !m_records.empty() && text == m_lastKey;
        if (!sameKey)
            m_lastSkipped = skipped && text == *skipped;
        m_lastKey = text;
        // The key bytes are stored once per new key, for the byte compare of the rows after it.
        m_lastKeyBytes = plain ? std::optional(store(*key)) : std::nullopt;
    }
    if (m_lastSkipped)
        return;
    if (plain) {
        row.changedAt = store(*changedAt);
        row.action = store(*action);
        row.changes = store(*changes);
    }
    if (!sameKey) {
        Record record;
        record.key = m_lastKey;
        record.firstRow = record.endRow = qsizetype(m_rows.size());
        m_records.push_back(std::move(record));
    }
    m_rows.push_back(row);
    // endRow is one past the record's last row.
    m_records.back().endRow = qsizetype(m_rows.size());
}

// Only the record goes; its rows stay in m_rows.
void ReplayedRecords::dropLast()
{
    if (!m_records.empty())
        m_records.pop_back();
}

qsizetype ReplayedRecords::rowCount(qsizetype record) const
{
    return m_records.at(record).endRow - m_records.at(record).firstRow;
}

// With slots Location 0 and Note 1 and the last found 0, Note is tried first and found in one
// step.
int ReplayedRecords::slotOf(QByteArrayView name)
{
    // Changes name their columns in one order: the next slot is the likely one.
    const int count = int(m_slotNames.size());
    for (int tried = 0; tried < count; ++tried) {
        const int slot = (m_lastSlot + 1 + tried) % count;
        if (m_slotNames.at(slot) == name)
            return m_lastSlot = slot;
    }
    // A new name gets a new null state slot, keeping m_state as long as m_slotNames.
    m_slotNames << name.toByteArray();
    m_state.push_back({});
    return m_lastSlot = count;
}

bool ReplayedRecords::applyRow(const Row &row, bool &deleted)
{
    // A row kept as an Entry has no spans to parse.
    if (row.exact >= 0)
        return false;
    // What is read replaces the state whole but for an update; a failure
    // leaves the record to the exact replay, so nothing needs undoing.
    const QByteArrayView action = bytes(row.action);
    if (action != "UPDATE") {
        for (Span &value : m_state)
            value = {};
    }
    // Each row sets `deleted`, so the last row of a record decides it.
    deleted = action == "DELETE";
    if (deleted)
        return true;
    const QByteArrayView changes = bytes(row.changes);
    // Escape-free strings come back as offsets within the Changes text; adding the Changes span's
    // own arena offset turns them into arena spans.
    const qsizetype base = row.changes.at;
    ChangesBytes reader(changes, m_unescaped);
    // A string of the text: a range of the arena or of the unescaped bytes.
    const auto string = [&](Span &span) {
        bool unescaped = false;
        if (!reader.string(span.at, span.size, unescaped))
            return false;
        span.unescaped = unescaped;
        if (!unescaped)
            span.at += base;
        return true;
    };
    const auto value = [&](Span &span) {
        if (reader.takeNull()) {
            span = {};
            return true;
        }
        return string(span);
    };
    if (!reader.take('{'))
        return false;
    if (!reader.take('}')) {
        do {
            Span name;
            if (!string(name) || !reader.take(':'))
                return false;
            Span after;
            // A [before, after] pair: only the after value is kept.
            // {"Location":["Booking","Court"]} sets the Location slot to the span of Court.
            if (reader.take('[')) {
                Span before;
                if (!value(before) || !reader.take(',') || !value(after) || !reader.take(']'))
                    return false;
            } else if (!value(after)) {
                return false;
            }
            m_state[slotOf(bytes(name))] = after;
        } while (reader.take(','));
        if (!reader.take('}'))
            return false;
    }
    // Anything after the closing brace fails the row.
    return reader.atEnd();
}

bool ReplayedRecords::replay(qsizetype index)
{
    // Replayed into m_state, then kept as the record's run of values.
    Record &record = m_records.at(index);
    record.sure = true;
    // Replay stops at the first row applyRow refuses, leaving the record unsure.
    for (qsizetype r = record.firstRow; r < record.endRow && record.sure; ++r)
        record.sure = applyRow(m_rows.at(r), record.deleted);
    record.firstValue = qsizetype(m_values.size());
    for (int slot = 0; slot < int(m_state.size()); ++slot) {
        // An unsure record keeps no values, so its firstValue equals its endValue.
        if (m_state.at(slot).size >= 0 && record.sure)
            m_values.push_back({ slot, m_state.at(slot) });
        // Every state slot is left null for the next record.
        m_state[slot] = {};
    }
    record.endValue = qsizetype(m_values.size());
    return record.sure;
}

// A column whose name no Changes text gave keeps slot -1.
void ReplayedRecords::bind(const SqlRows &rows, const AuditedTable &table)
{
    m_columns.clear();
    const AuditedColumns audited(table, rows);
    for (const AuditedColumns::Column &column : audited.columns()) {
        const QByteArray name = column.name.toUtf8();
        int slot = -1;
        for (int s = 0; s < int(m_slotNames.size()); ++s) {
            if (m_slotNames.at(s) == name)
                slot = s;
        }
        m_columns.push_back({ column.index, slot, column.secret });
    }
}

bool ReplayedRecords::holds(qsizetype index, const SqlRows &row)
{
    const Record &record = m_records.at(index);
    if (!record.sure || record.deleted)
        return false;
    // The record's values are loaded back into m_state for the comparison and cleared after it.
    for (qsizetype v = record.firstValue; v < record.endValue; ++v)
        m_state[m_values.at(v).slot] = m_values.at(v).text;
    bool same = true;
    qsizetype present = 0;
    for (const Column &column : m_columns) {
        const std::optional<QByteArrayView> text = row.utf8(column.index);
        if (!text) {
            same = false; // not a text: only value() says what it is
        } else if (text->isNull()) {
            // A null column matches only when nothing was replayed for it.
            same = column.slot < 0 || m_state.at(column.slot).size < 0;
        } else {
            // A secret is kept as its digest, which the exact way takes.
            same = !column.secret && column.slot >= 0 && m_state.at(column.slot).size >= 0
                && bytes(m_state.at(column.slot)) == *text && isPlainUtf8(*text);
            // Counts the non-null columns that matched a replayed value.
            ++present;
        }
        if (!same)
            break;
    }
    for (qsizetype v = record.firstValue; v < record.endValue; ++v)
        m_state[m_values.at(v).slot] = {};
    // Every replayed value must meet a non-null column: with values for Location and Note but only
    // Location bound, 1 differs from 2 and the row does not hold.
    return same && present == record.endValue - record.firstValue;
}

// Rows kept exact come back as stored; the others are rebuilt from their spans with the record's
// key and the table name of the last add().
QList<Entry> ReplayedRecords::entries(qsizetype index) const
{
    const Record &record = m_records.at(index);
    QList<Entry> entries;
    for (qsizetype r = record.firstRow; r < record.endRow; ++r) {
        const Row &row = m_rows.at(r);
        if (row.exact >= 0) {
            entries << m_exact.at(row.exact);
            continue;
        }
        Entry entry;
        entry.seqNo = row.seqNo;
        entry.changedAt = textOfSpan(bytes(row.changedAt));
        entry.tableName = m_tableName;
        entry.recordKey = record.key;
        entry.action = textOfSpan(bytes(row.action));
        entry.changes = textOfSpan(bytes(row.changes));
        entries << std::move(entry);
    }
    return entries;
}

} // namespace audit
