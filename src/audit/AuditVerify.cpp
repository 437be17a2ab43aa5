#include "AuditVerify.h"

#include "AuditChanges.h"
#include "ReplayedRecords.h"

#include <QSet>

namespace audit {

namespace {

    // Rows between two progress reports.
    constexpr qint64 ProgressEvery = 16384;
    // Audit rows read per statement while replaying records.
    constexpr int ChunkRows = 8192;

    QString shown(const std::optional<QString> &value, const QString &column = {},
        const ValueText &valueText = {})
    {
        if (!value)
            return QStringLiteral("(empty)");
        return u'"' + (valueText ? valueText(column, *value) : *value) + u'"';
    }

    // A column of an audited state, whatever case the backend gave its name in.
    std::optional<QString> field(const AuditedValues &values, const QString &column)
    {
        const auto exact = values.constFind(column);
        if (exact != values.cend())
            return *exact;
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.key().compare(column, Qt::CaseInsensitive) == 0)
                return it.value();
        }
        return std::nullopt;
    }

    QString labelOf(const AuditedTable &table, const AuditedValues &values)
    {
        QStringList parts;
        for (const QString &column : table.labelColumns)
            parts << QStringLiteral("%1 %2").arg(column, field(values, column).value_or(QString()));
        return parts.join(QStringLiteral(", "));
    }

    QString recordName(const AuditedTable &table, const QString &key, const AuditedValues &values)
    {
        return QStringLiteral("%1 row %2 (%3)").arg(table.name, key, labelOf(table, values));
    }

    // "audit row N is" or "audit rows N..M are".
    QString rowsAre(qint64 first, qint64 last, const QString &between = {})
    {
        return first == last
            ? QStringLiteral("audit row %1%2 is").arg(first).arg(between)
            : QStringLiteral("audit rows %1..%2%3 are").arg(first).arg(last).arg(between);
    }

    // Runs a statement and reads all of its rows before anything else runs
    // on the session: PostgreSQL streams one statement's rows at a time.
    template <typename Each>
    void forEachRow(
        const Session &session, const QString &sql, const QVariantList &values, Each each)
    {
        SqlRows rows = session.run(sql, values);
        while (rows.next())
            each(rows);
        session.recycle(sql, std::move(rows));
    }

    // Code-point order, the order the statements sort keys in: UTF-16 code
    // units with the surrogates moved above the rest of the BMP.
    bool keyBefore(const QString &a, const QString &b)
    {
        const auto rank = [](QChar c) {
            const char16_t u = c.unicode();
            return u >= 0xe000 ? char16_t(u - 0x800) : u >= 0xd800 ? char16_t(u + 0x2000) : u;
        };
        return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
            [&](QChar x, QChar y) { return rank(x) < rank(y); });
    }

    // The chain in SeqNo order: every row's hash, its link to the row
    // before, gaps, and the rows the anchors signed.
    class ChainCheck {
    public:
        ChainCheck(const QList<AnchoredHead> &anchors, QStringList &findings)
            : m_anchors(anchors)
            , m_findings(findings)
            , m_status(anchors.size(), Status::Unseen)
        {
            for (qsizetype i = 0; i < m_anchors.size(); ++i)
                m_anchorsAt[m_anchors.at(i).seqNo] << i;
        }

        // The check starts after `row`, which an anchor vouches for.
        void startAfter(const Entry &row)
        {
            remember(row);
            m_startSeqNo = row.seqNo;
        }

        // The row `rows` is on, checked on its bytes when it is a plain link
        // of the chain: the next number, its texts plain UTF-8, its link and
        // hash holding, no break, no anchor on it, no change the server
        // recorded without a program's context. Returns its bytes; none,
        // taking nothing, for any other row, which add() takes as an Entry.
        const EntryBytes *addPlain(const SqlRows &rows)
        {
            // The texts' columns in EntryBytes' order.
            static constexpr int TextColumns[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14 };
            const qint64 seqNo = rows.value(0).toLongLong();
            if (!m_previous || !m_previous->plain || seqNo != m_previous->seqNo + 1
                || m_anchorsAt.contains(seqNo))
                return nullptr;
            for (qsizetype i = 0; i < qsizetype(m_row.texts.size()); ++i) {
                const std::optional<QByteArrayView> text = rows.utf8(TextColumns[i]);
                if (!text || !isPlainUtf8(*text))
                    return nullptr;
                m_row.texts[i] = *text;
            }
            const std::optional<QByteArrayView> prevHash = rows.utf8(11);
            const std::optional<QByteArrayView> rowHash = rows.utf8(12);
            // The previous hash is hashed as Latin-1: only ASCII is the same bytes.
            if (!prevHash || !rowHash || *prevHash != m_previous->rowHash || !isPlainUtf8(*rowHash)
                || std::any_of(prevHash->begin(), prevHash->end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                return nullptr;
            const QByteArrayView action = m_row.texts[7];
            const QByteArrayView programName = m_row.texts[4];
            const QByteArrayView databaseLogin = m_row.texts[10];
            if (action == "BREAK" || (!databaseLogin.isEmpty() && programName.isEmpty()))
                return nullptr;
            const QVariant version = rows.value(13);
            m_row.seqNo = seqNo;
            m_row.hashVersion = version.isNull() ? 1 : version.toInt();
            m_row.prevHash = *prevHash;
            m_row.rowHash = *rowHash;
            if (!m_hasher.holds(m_row))
                return nullptr;
            m_previous->seqNo = seqNo;
            // Copied into the memory they had: no allocation per row.
            m_previous->changedAt.resize(0);
            m_previous->changedAt.append(m_row.texts[0]);
            m_previous->rowHash.resize(0);
            m_previous->rowHash.append(*rowHash);
            return &m_row;
        }

        void add(const Entry &entry)
        {
            const qint64 expected = m_previous ? m_previous->seqNo + 1 : 1;
            if (entry.seqNo != expected) {
                const QString rows = entry.seqNo - 1 == expected
                    ? QStringLiteral("audit row %1 was").arg(expected)
                    : QStringLiteral("audit rows %1 to %2 were").arg(expected).arg(entry.seqNo - 1);
                m_findings << QStringLiteral("%1 removed (after %2, before %3)")
                                  .arg(rows,
                                      m_previous ? m_previous->changedAtText()
                                                 : QStringLiteral("the start"),
                                      entry.changedAt);
            }
            if (!knownHashVersion(entry.hashVersion)) {
                m_findings << QStringLiteral("audit row %1 (%2) has hash version %3, which this "
                                             "release does not know")
                                  .arg(entry.seqNo)
                                  .arg(entry.changedAt)
                                  .arg(entry.hashVersion);
            } else if (chainHash(entry) != entry.rowHash) {
                m_findings << QStringLiteral(
                    "audit row %1 (%2 %3 %4, %5) was altered: it does not match its hash")
                                  .arg(entry.seqNo)
                                  .arg(entry.action, entry.tableName, entry.recordKey,
                                      entry.changedAt);
            }
            if (entry.action == QLatin1String("BREAK")) {
                const auto members = readChanges(entry.changes);
                const QString found = members && !members->isEmpty()
                    ? members->first().after.value_or(QString())
                    : entry.changes;
                m_findings << QStringLiteral(
                    "audit row %1: chain break recorded at %2 by %3 (%4): %5")
                                  .arg(entry.seqNo)
                                  .arg(entry.changedAt, entry.computerName, entry.programName,
                                      found);
            } else if (entry.prevHash != (m_previous ? m_previous->rowHashText() : QString())
                && entry.seqNo == expected) {
                m_findings << QStringLiteral("audit row %1 (%2) does not follow row %3: the "
                                             "chain was cut")
                                  .arg(entry.seqNo)
                                  .arg(entry.changedAt)
                                  .arg(expected - 1);
            }
            checkContext(entry);
            const auto anchored = m_anchorsAt.constFind(entry.seqNo);
            if (anchored != m_anchorsAt.cend()) {
                for (const qsizetype i : *anchored)
                    m_status[i] = entry.rowHash == m_anchors.at(i).rowHash ? Status::Holds
                                                                           : Status::Rewritten;
                for (const qsizetype i : *anchored)
                    m_storedHash[i] = entry.rowHash;
            }
            remember(entry);
        }

        qint64 lastSeqNo() const { return m_previous ? m_previous->seqNo : 0; }

        // Whether rows an anchor signed are gone from the chain's end, once
        // every row has been added.
        bool cutShort() const
        {
            for (qsizetype i = 0; i < m_anchors.size(); ++i) {
                if (m_status.at(i) == Status::Unseen && m_anchors.at(i).seqNo > lastSeqNo()
                    && m_anchors.at(i).seqNo > m_startSeqNo)
                    return true;
            }
            return false;
        }

        // Findings of the anchors, once every row has been added;
        // `recordFindings` are those of the records, which a cut trail
        // explains.
        void finish(QStringList &recordFindings)
        {
            const qint64 last = lastSeqNo();
            std::optional<qsizetype> newestBeyond;
            QList<qsizetype> rewrittenAnchors;
            for (qsizetype i = 0; i < m_anchors.size(); ++i) {
                const AnchoredHead &head = m_anchors.at(i);
                if (m_status.at(i) == Status::Unseen
                    && (head.seqNo == 0 || head.seqNo <= m_startSeqNo))
                    m_status[i] = Status::Holds; // an empty trail then, or vouched for already
                switch (m_status.at(i)) {
                case Status::Holds:
                    break;
                case Status::Rewritten:
                    rewrittenAnchors << i;
                    break;
                case Status::Unseen:
                    if (head.seqNo > last) {
                        if (!newestBeyond || head.seqNo >= m_anchors.at(*newestBeyond).seqNo)
                            newestBeyond = i;
                    } else {
                        m_findings << QStringLiteral("audit row %1, which anchor %2 (%3) signed "
                                                     "as the chain's head, was removed")
                                          .arg(head.seqNo)
                                          .arg(head.anchor)
                                          .arg(head.takenAt);
                    }
                    break;
                }
            }
            if (!rewrittenAnchors.isEmpty())
                m_findings << rewritten(rewrittenAnchors);
            if (newestBeyond) {
                // The last anchor taken before it that still holds: the rows
                // went missing after that one.
                std::optional<qsizetype> holding;
                for (qsizetype i = 0; i < *newestBeyond; ++i) {
                    if (m_status.at(i) == Status::Holds
                        && (!holding || m_anchors.at(i).seqNo >= m_anchors.at(*holding).seqNo))
                        holding = i;
                }
                m_findings << cutShort(*newestBeyond, holding, recordFindings);
            }
        }

    private:
        enum class Status { Unseen, Holds, Rewritten };

        // What the next row is checked against: the row before it.
        struct Previous {
            qint64 seqNo = 0;
            // Its texts as UTF-8; `plain` when they are its texts exactly,
            // else the Entry's texts are kept too.
            QByteArray changedAt;
            QByteArray rowHash;
            bool plain = false;
            QString changedAtEntry;
            QString rowHashEntry;

            QString changedAtText() const
            {
                return plain ? QString::fromUtf8(changedAt) : changedAtEntry;
            }
            QString rowHashText() const
            {
                return plain ? QString::fromUtf8(rowHash) : rowHashEntry;
            }
        };

        void remember(const Entry &entry)
        {
            Previous &previous = m_previous.emplace();
            previous.seqNo = entry.seqNo;
            previous.changedAt = entry.changedAt.toUtf8();
            previous.rowHash = entry.rowHash.toUtf8();
            previous.plain = isPlainUtf8(previous.changedAt) && isPlainUtf8(previous.rowHash)
                && QString::fromUtf8(previous.changedAt) == entry.changedAt
                && QString::fromUtf8(previous.rowHash) == entry.rowHash;
            if (!previous.plain) {
                previous.changedAtEntry = entry.changedAt;
                previous.rowHashEntry = entry.rowHash;
            }
        }

        // A change the server recorded that no program announced: made with
        // the database's credentials from some other client.
        void checkContext(const Entry &entry)
        {
            if (entry.databaseLogin.isEmpty() || !entry.programName.isEmpty())
                return;
            if (entry.action != QLatin1String("INSERT") && entry.action != QLatin1String("UPDATE")
                && entry.action != QLatin1String("DELETE"))
                return;
            QString finding
                = QStringLiteral("audit row %1 (%2): %3 of %4 row %5 was made outside the program, "
                                 "by the database login %6 with no program's context")
                      .arg(entry.seqNo)
                      .arg(entry.changedAt, entry.action, entry.tableName, entry.recordKey,
                          entry.databaseLogin);
            const QStringList changes = changeLines(entry);
            if (!changes.isEmpty())
                finding += QStringLiteral(": ") + changes.join(QStringLiteral("; "));
            m_findings << finding;
        }

        // The oldest anchor whose row was rewritten names the cause; the
        // later ones follow from it.
        QString rewritten(QList<qsizetype> anchors) const
        {
            std::sort(anchors.begin(), anchors.end(), [this](qsizetype a, qsizetype b) {
                return m_anchors.at(a).seqNo < m_anchors.at(b).seqNo;
            });
            const qsizetype i = anchors.first();
            const AnchoredHead &head = m_anchors.at(i);
            QString finding = QStringLiteral("the chain was rewritten before anchor %1 at %2: "
                                             "audit row %3 now has hash %4, the anchor signed %5")
                                  .arg(head.anchor)
                                  .arg(head.takenAt)
                                  .arg(head.seqNo)
                                  .arg(m_storedHash.value(i), head.rowHash);
            // The newest earlier anchor that holds bounds where the rewrite began.
            std::optional<qsizetype> bound;
            for (qsizetype j = 0; j < m_anchors.size(); ++j) {
                if (m_status.at(j) == Status::Holds && m_anchors.at(j).seqNo < head.seqNo
                    && (!bound || m_anchors.at(j).seqNo >= m_anchors.at(*bound).seqNo))
                    bound = j;
            }
            if (bound && m_anchors.at(*bound).seqNo > 0)
                finding += QStringLiteral(" (anchor %1 still holds at row %2: the rewrite lies "
                                          "in rows %3..%4)")
                               .arg(m_anchors.at(*bound).anchor)
                               .arg(m_anchors.at(*bound).seqNo)
                               .arg(m_anchors.at(*bound).seqNo + 1)
                               .arg(head.seqNo);
            if (anchors.size() > 1) {
                QStringList later;
                for (qsizetype j = 1; j < anchors.size(); ++j)
                    later << QString::number(m_anchors.at(anchors.at(j)).anchor);
                finding += QStringLiteral("; so do not the later anchors %1")
                               .arg(later.join(QStringLiteral(", ")));
            }
            return finding;
        }

        // Rows the anchors signed are gone from the end of the chain: the
        // records then either still show the removed changes (the trail was
        // cut) or were put back as they were before them (the changes were
        // undone).
        QString cutShort(
            qsizetype beyond, std::optional<qsizetype> holding, QStringList &recordFindings) const
        {
            const AnchoredHead &head = m_anchors.at(beyond);
            const QString rows = rowsAre(lastSeqNo() + 1, head.seqNo,
                holding && m_anchors.at(*holding).seqNo > 0
                    ? QStringLiteral(" after anchor %1").arg(m_anchors.at(*holding).anchor)
                    : QString());
            if (recordFindings.isEmpty()) {
                return QStringLiteral("%1 missing, and the records match the trail without "
                                      "them: the changes anchor %2 (%3) had signed were undone")
                    .arg(rows)
                    .arg(head.anchor)
                    .arg(head.takenAt);
            }
            QString finding = QStringLiteral("%1 missing: the trail was cut short after anchor "
                                             "%2 (%3) had signed row %4; %5 record(s) no longer "
                                             "match the shortened trail: %6")
                                  .arg(rows)
                                  .arg(head.anchor)
                                  .arg(head.takenAt)
                                  .arg(head.seqNo)
                                  .arg(recordFindings.size())
                                  .arg(recordFindings.join(QStringLiteral("; ")));
            recordFindings.clear();
            return finding;
        }

        const QList<AnchoredHead> &m_anchors;
        QStringList &m_findings;
        QList<Status> m_status;
        QHash<qsizetype, QString> m_storedHash;
        QHash<qint64, QList<qsizetype>> m_anchorsAt;
        std::optional<Previous> m_previous;
        ChainHasher m_hasher;
        EntryBytes m_row; // the row addPlain() took last
        qint64 m_startSeqNo = 0;
    };

    // What the trail says of records against what the table holds.
    class RecordCheck {
    public:
        // `trailCut`: rows an anchor signed are gone from the trail's end,
        // so a record that differs from it shows what the trail lost, not a
        // change made outside the program.
        RecordCheck(const AuditedTable &table, QStringList &findings, bool trailCut)
            : m_table(table)
            , m_findings(findings)
            , m_trailCut(trailCut)
        {
        }

        // One record: its trail state (none when the trail never named it)
        // and its audited state in the table (none when the table has no
        // such row).
        void compare(
            const QString &key, const RecordState *state, const std::optional<AuditedValues> &now)
        {
            if (!now) {
                if (state && !state->deleted) {
                    m_findings << (m_trailCut
                            ? QStringLiteral("%1 is gone but the shortened trail still shows it "
                                             "(audit row %2, %3)")
                            : QStringLiteral("%1 was deleted outside the program (last audited in "
                                             "audit row %2, %3)"))
                                      .arg(recordName(m_table, key, state->values))
                                      .arg(state->last.seqNo)
                                      .arg(state->last.changedAt);
                }
                return;
            }
            if (!state || state->deleted) {
                m_findings << (m_trailCut
                        ? QStringLiteral("%1 has no audit row left")
                        : QStringLiteral("%1 has no audit row: it was written outside the program"))
                                  .arg(recordName(m_table, key, *now));
                return;
            }
            if (*now == state->values)
                return;
            QStringList columns = now->keys() + state->values.keys();
            columns.removeDuplicates();
            columns.sort(Qt::CaseInsensitive);
            for (const QString &column : std::as_const(columns)) {
                const auto stored = now->constFind(column);
                const auto audited = state->values.constFind(column);
                const std::optional<QString> storedValue
                    = stored == now->cend() ? std::nullopt : std::optional<QString>(*stored);
                const std::optional<QString> auditedValue = audited == state->values.cend()
                    ? std::nullopt
                    : std::optional<QString>(*audited);
                if (storedValue == auditedValue)
                    continue;
                m_findings << (m_trailCut
                        ? QStringLiteral("%1: %2 is %3 but the shortened trail last shows %4 "
                                         "(audit row %5, %6)")
                        : QStringLiteral("%1: %2 is %3 but was last audited as %4 (audit row %5, "
                                         "%6)"))
                                  .arg(recordName(m_table, key, *now), column, shown(storedValue),
                                      shown(auditedValue))
                                  .arg(state->last.seqNo)
                                  .arg(state->last.changedAt);
            }
        }

        // The state the record's audit rows (oldest first) leave.
        RecordState replayed(const QList<Entry> &entries)
        {
            RecordState state;
            for (const Entry &entry : entries) {
                if (!applyEntry(state, entry))
                    m_findings << QStringLiteral("audit row %1 (%2 %3 %4, %5): its changes "
                                                 "cannot be read")
                                      .arg(entry.seqNo)
                                      .arg(entry.action, entry.tableName, entry.recordKey,
                                          entry.changedAt);
            }
            return state;
        }

    private:
        const AuditedTable &m_table;
        QStringList &m_findings;
        bool m_trailCut = false;
    };

    class Progress {
    public:
        Progress(const VerifyOptions &options, QString step, qint64 total)
            : m_options(options)
            , m_step(std::move(step))
            , m_total(total)
        {
        }

        void advance()
        {
            if (++m_done % ProgressEvery == 0 && m_options.progress)
                m_options.progress(m_step, m_done, m_total);
        }

        qint64 done() const { return m_done; }

    private:
        const VerifyOptions &m_options;
        QString m_step;
        qint64 m_total = 0;
        qint64 m_done = 0;
    };

    AuditSql::RecordColumns recordColumns(const AuditedTable &table)
    {
        return { table.name, table.keyColumn, table.ignoredColumns, table.digestColumns };
    }

    // Records as the RecordStates statements read them: key and audited
    // state, worked out here or, on PostgreSQL, by the server.
    class RecordReader {
    public:
        RecordReader(const AuditedTable &table, SqlDialect dialect)
            : m_table(table)
            , m_dialect(dialect)
        {
        }

        QString key(const SqlRows &rows)
        {
            if (m_dialect == SqlDialect::PostgreSql)
                return rows.value(0).toString();
            if (!m_columns)
                m_columns.emplace(m_table, rows);
            return m_columns->key(rows);
        }

        // Whether the current row is the record `state` says, in short.
        bool holds(const SqlRows &rows, const RecordState &state)
        {
            if (state.deleted)
                return false;
            if (m_dialect != SqlDialect::PostgreSql) {
                if (!m_columns)
                    m_columns.emplace(m_table, rows);
                return m_columns->holds(rows, state.values);
            }
            return (*this)(rows).second == state.values;
        }

        std::pair<QString, AuditedValues> operator()(const SqlRows &rows)
        {
            if (m_dialect != SqlDialect::PostgreSql) {
                if (!m_columns)
                    m_columns.emplace(m_table, rows);
                return { m_columns->key(rows), m_columns->values(rows) };
            }
            AuditedValues values;
            if (const auto state = readChanges(textOf(rows.value(1)))) {
                for (const ChangesMember &column : *state)
                    values.insert(column.name, column.after.value_or(QString()));
            }
            return { rows.value(0).toString(), values };
        }

    private:
        const AuditedTable &m_table;
        SqlDialect m_dialect;
        std::optional<AuditedColumns> m_columns;
    };

    // Every record of one table against its trail, a chunk of records at a
    // time: the trail's rows in record-key order, then the table's rows of
    // the same keys, merged. A record is replayed from the rows' bytes;
    // one those cannot vouch for is replayed and compared by its texts.
    void checkAllRecords(
        const Session &session, const AuditedTable &table, RecordCheck &records, Progress &progress)
    {
        const SqlDialect dialect = session.dialect();
        // The server works out a PostgreSQL row's state; its texts are compared.
        const bool byBytes = dialect != SqlDialect::PostgreSql;
        // Every key from here on is still to be compared; empty, not null,
        // which would compare with nothing.
        QString from = QStringLiteral("");
        bool first = true;
        int limit = ChunkRows;
        // Kept from chunk to chunk: freeing and taking their memory again
        // cost more than the rest of a chunk.
        ReplayedRecords chunk;
        std::vector<char> sure;
        std::vector<std::optional<RecordState>> exact;
        for (;;) {
            chunk.clear();
            qsizetype fetched = 0;
            const std::optional<QString> skipped
                = first ? std::nullopt : std::optional<QString>(from);
            forEachRow(session, AuditSql::RecordOrderedChanges(limit).text(dialect),
                { table.name, from }, [&](SqlRows &rows) {
                    ++fetched;
                    chunk.add(rows, table.name, skipped);
                });
            const bool complete = fetched < limit;
            if (!complete && chunk.size() <= 1) {
                limit *= 2; // one record with more rows than a chunk holds
                continue;
            }
            // Records up to here are whole; the last of an incomplete chunk
            // may go on in the next.
            if (!complete)
                chunk.dropLast();
            const QString upTo = chunk.size() > 0 ? chunk.key(chunk.size() - 1) : QString();
            // The state the record's rows leave, by their texts.
            exact.assign(chunk.size(), std::nullopt);
            const auto exactState = [&](qsizetype r) -> const RecordState & {
                if (!exact[r])
                    exact[r] = records.replayed(chunk.entries(r));
                return *exact[r];
            };
            // Replayed in key order: findings of rows that cannot be read come
            // in that order.
            sure.assign(chunk.size(), 0);
            for (qsizetype r = 0; r < chunk.size(); ++r) {
                for (qsizetype row = 0; row < chunk.rowCount(r); ++row)
                    progress.advance();
                sure[r] = byBytes && chunk.replay(r);
                if (!sure[r])
                    exactState(r);
            }
            // A record the table has no row of.
            const auto gone = [&](qsizetype r) {
                if (!sure[r] || !chunk.deleted(r))
                    records.compare(chunk.key(r), &exactState(r), std::nullopt);
            };
            // The table's rows of the same keys, each met with its state.
            qsizetype s = 0;
            RecordReader reader(table, dialect);
            bool bound = false;
            const auto takeRow = [&](SqlRows &query) {
                const QString key = reader.key(query);
                if (!first && key == from)
                    return; // compared with the chunk before
                for (; s < chunk.size() && keyBefore(chunk.key(s), key); ++s)
                    gone(s);
                const bool audited = s < chunk.size() && chunk.key(s) == key;
                if (audited && sure[s] && !bound) {
                    chunk.bind(query, table);
                    bound = true;
                }
                if (audited
                    && (sure[s] ? chunk.holds(s, query) : reader.holds(query, exactState(s)))) {
                    ++s;
                    return;
                }
                records.compare(key, audited ? &exactState(s++) : nullptr, reader(query).second);
            };
            if (complete) {
                forEachRow(session,
                    AuditSql::RecordStates(recordColumns(table), QStringLiteral(" WHERE %key >= ?"))
                        .text(dialect),
                    { from }, takeRow);
            } else {
                forEachRow(session,
                    AuditSql::RecordStates(
                        recordColumns(table), QStringLiteral(" WHERE %key >= ? AND %key <= ?"))
                        .text(dialect),
                    { from, upTo }, takeRow);
            }
            for (; s < chunk.size(); ++s)
                gone(s);
            if (complete)
                return;
            from = upTo;
            first = false;
            limit = ChunkRows;
        }
    }

    // The records the chain's rows since the anchor changed, each against
    // its whole trail.
    void checkChangedRecords(const Session &session, const AuditedTable &table,
        const QStringList &keys, RecordCheck &records)
    {
        const SqlDialect dialect = session.dialect();
        const QString sql
            = AuditSql::RecordStates(recordColumns(table), QStringLiteral(" WHERE %key = ?"))
                  .text(dialect);
        for (const QString &key : keys) {
            const RecordState state = records.replayed(readEntries(session, table.name, key));
            std::optional<AuditedValues> now;
            RecordReader recordOf(table, dialect);
            forEachRow(session, sql, { key }, [&](SqlRows &rows) { now = recordOf(rows).second; });
            records.compare(key, &state, now);
        }
    }

    std::optional<Entry> entryAt(const Session &session, qint64 seqNo)
    {
        std::optional<Entry> found;
        forEachRow(session, AuditSql::EntryAt.text(session.dialect()), { seqNo },
            [&](SqlRows &rows) { found = entryOf(rows); });
        return found;
    }

    // The newest anchored head that still holds: its row is there,
    // unchanged, or the trail was empty then (no row to start after).
    std::optional<std::pair<AnchoredHead, std::optional<Entry>>> newestHolding(
        const Session &session, const QList<AnchoredHead> &anchors)
    {
        for (auto it = anchors.crbegin(); it != anchors.crend(); ++it) {
            if (it->seqNo == 0)
                return std::pair { *it, std::optional<Entry>() };
            const std::optional<Entry> row = entryAt(session, it->seqNo);
            if (row && row->rowHash == it->rowHash && chainHash(*row) == row->rowHash)
                return std::pair { *it, row };
        }
        return std::nullopt;
    }

    qint64 rowsAfter(const Session &session, qint64 seqNo)
    {
        qint64 count = 0;
        forEachRow(session, AuditSql::SeqNoRange.text(session.dialect()), {}, [&](SqlRows &rows) {
            if (!rows.value(1).isNull())
                count
                    = rows.value(1).toLongLong() - std::max(seqNo, rows.value(0).toLongLong() - 1);
        });
        return count;
    }

} // namespace

Verification verifyTrail(
    const Session &session, const QString &database, const VerifyOptions &options)
{
    Verification result;
    QStringList recordFindings;
    // The trail is read twice, in two orders: mapped into memory, SQLite
    // reads its pages without a copy each.
    if (session.dialect() == SqlDialect::Sqlite)
        session.run(AuditSql::MapForReading, {});
    ChainCheck chain(options.anchors, result.findings);
    qint64 after = 0;
    if (options.sinceAnchor) {
        if (const auto start = newestHolding(session, options.anchors)) {
            result.startedFrom = start->first;
            if (start->second) {
                chain.startAfter(*start->second);
                after = start->second->seqNo;
            }
        }
    }
    const bool sinceStart = result.startedFrom.has_value();
    // Record keys the rows after the start changed, per table.
    QHash<QString, QSet<QString>> changed;
    {
        Progress progress(
            options, QStringLiteral("chain of %1").arg(database), rowsAfter(session, after));
        forEachRow(
            session, AuditSql::EntriesAfter.text(session.dialect()), { after }, [&](SqlRows &rows) {
                if (const EntryBytes *row = chain.addPlain(rows)) {
                    if (sinceStart)
                        changed[QString::fromUtf8(row->texts[5])].insert(
                            QString::fromUtf8(row->texts[6]));
                } else {
                    const Entry entry = entryOf(rows);
                    chain.add(entry);
                    if (sinceStart)
                        changed[entry.tableName].insert(entry.recordKey);
                }
                progress.advance();
            });
        result.rowsChecked = progress.done();
    }
    for (const AuditedTable &table : auditedTablesOf(database)) {
        RecordCheck records(table, recordFindings, chain.cutShort());
        if (sinceStart) {
            QStringList keys = changed.value(table.name).values();
            std::sort(keys.begin(), keys.end(), keyBefore);
            checkChangedRecords(session, table, keys, records);
        } else {
            Progress progress(
                options, QStringLiteral("records of %1").arg(table.name), result.rowsChecked);
            checkAllRecords(session, table, records, progress);
        }
    }
    chain.finish(recordFindings);
    result.findings << recordFindings;
    return result;
}

QStringList verify(const Session &session, const QString &database)
{
    return verifyTrail(session, database, {}).findings;
}

QStringList changeLines(const Entry &entry, const ValueText &valueText)
{
    const std::optional<QList<ChangesMember>> changes = readChanges(entry.changes);
    if (!changes)
        return { QStringLiteral("(changes that cannot be read: %1)").arg(entry.changes) };
    QStringList lines;
    for (const ChangesMember &change : *changes) {
        if (change.pair)
            lines << QStringLiteral("%1: %2 -> %3")
                         .arg(change.name, shown(change.before, change.name, valueText),
                             shown(change.after, change.name, valueText));
        else
            lines << QStringLiteral("%1: %2").arg(change.name, shown(change.after));
    }
    return lines;
}

QStringList describe(const Entry &entry)
{
    const auto known = [](const QString &text, const char *unknown) {
        return text.isEmpty() ? QString::fromLatin1(unknown) : text;
    };
    QString who = known(entry.loginName, "(unknown user)");
    if (!entry.officerNo.isEmpty())
        who += QStringLiteral(" (officer %1)").arg(entry.officerNo);
    QString head = QStringLiteral("%1  #%2  %3 %4 by %5 at %6 with %7")
                       .arg(entry.changedAt)
                       .arg(entry.seqNo)
                       .arg(entry.action, entry.tableName, who,
                           known(entry.computerName, "(unknown computer)"),
                           known(entry.programName, "(unknown program)"));
    if (!entry.scanSource.isEmpty())
        head += QStringLiteral(", booking number %1").arg(entry.scanSource);
    if (!entry.databaseLogin.isEmpty())
        head += QStringLiteral(", database login %1").arg(entry.databaseLogin);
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
        const std::optional<QList<ChangesMember>> changes = readChanges(entry.changes);
        if (!changes)
            continue;
        for (const ChangesMember &change : *changes) {
            if (change.name.compare(QLatin1String("BookNo"), Qt::CaseInsensitive) == 0
                && (change.before == bookNo || change.after == bookNo))
                keys.insert(entry.recordKey);
        }
    }
    QStringList lines;
    for (const Entry &entry : entries) {
        if (keys.contains(entry.recordKey))
            lines << describe(entry);
    }
    return lines;
}

} // namespace audit
