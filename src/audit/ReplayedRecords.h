#pragma once

#include "audit/AuditTrail.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace audit {

// A chunk of records' audit rows, as read in record-key order, replayed
// straight from the rows' UTF-8 bytes: no QString, map or allocation per
// value. It owns one arena for the chunk's texts, reused from chunk to chunk,
// and per record a run of (column slot, byte range) values, a slot being a
// column name met in the changes. It only ever vouches that a table row
// holds its record's state byte for byte, where bytes and texts agree; a
// record it cannot vouch for (changes it cannot read, a lone surrogate
// escaped, text that is not plain UTF-8, a deleted record, a table row that
// differs) it leaves to the exact replay of its entries() by QStrings.
class ReplayedRecords {
public:
    // Forgets the chunk, keeping the memory.
    void clear();
    // The current row of a RecordOrderedChanges statement. Rows of record
    // `skipped` are left out (the chunk before compared it).
    void add(const SqlRows &rows, const QString &tableName, const std::optional<QString> &skipped);
    // Leaves out the last record (its rows may go on in the next chunk).
    void dropLast();

    qsizetype size() const { return qsizetype(m_records.size()); }
    qsizetype rowCount(qsizetype record) const;
    const QString &key(qsizetype record) const { return m_records.at(record).key; }

    // Replays one record's rows; false when it cannot vouch for the state.
    bool replay(qsizetype record);
    // Whether the record's replayed state is gone (its last row a DELETE).
    bool deleted(qsizetype record) const { return m_records.at(record).deleted; }
    // Finds the table's columns in a RecordStates statement over it, once
    // per run, before holds().
    void bind(const SqlRows &rows, const AuditedTable &table);
    // Whether the current row of that statement holds the record's replayed
    // state exactly.
    bool holds(qsizetype record, const SqlRows &row);

    // The record's audit rows, as read, for the exact replay.
    QList<Entry> entries(qsizetype record) const;

private:
    struct Span {
        qsizetype at = 0;
        qsizetype size = -1; // -1: null
        bool unescaped = false; // in m_unescaped, not m_arena
    };
    struct Row {
        qint64 seqNo = 0;
        Span changedAt, action, changes;
        qsizetype exact = -1; // its entry in m_exact, for a row not in plain UTF-8
    };
    struct Record {
        QString key;
        Span keyBytes;
        qsizetype firstRow = 0;
        qsizetype endRow = 0;
        qsizetype firstValue = 0;
        qsizetype endValue = 0;
        bool sure = false;
        bool deleted = false;
    };
    struct Value {
        int slot;
        Span text;
    };

    Span store(QByteArrayView bytes);
    QByteArrayView bytes(const Span &span) const;
    bool applyRow(const Row &row, bool &deleted);
    int slotOf(QByteArrayView name);

    QString m_tableName;
    QByteArray m_arena;
    QByteArray m_unescaped;
    std::vector<Row> m_rows;
    std::vector<Record> m_records;
    std::vector<Value> m_values;
    QList<Entry> m_exact;
    // The last row's key: its text, its bytes (when plain), whether skipped.
    QString m_lastKey;
    std::optional<Span> m_lastKeyBytes;
    bool m_lastSkipped = false;

    // Column names met in changes, kept from chunk to chunk.
    QList<QByteArray> m_slotNames;
    int m_lastSlot = -1;
    // The replay's working state, per slot.
    std::vector<Span> m_state;
    std::vector<int> m_touched;

    struct Column {
        int index;
        int slot; // -1: no change names it
        bool secret;
    };
    std::vector<Column> m_columns;
};

} // namespace audit
