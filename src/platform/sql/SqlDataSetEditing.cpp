// Editing and posting: edit, insert, delete, post with bound values, and
// the re-reads by key around them.

#include "platform/sql/SqlDataSet.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlBackend.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDataSetStatements.h"

// --- editing ----------------------------------------------------------------

void SqlDataSet::checkWritable(const QString &operation) const
{
    // The active check comes first, so an inactive dataset reports that error and not the
    // read-only one.
    CheckActive();
    if (m_readOnly)
        Fail(QStringLiteral("Cannot %1: %2 is read-only").arg(operation, DisplayName()));
}

// The base returns only what SetUpdatingTable stored, which is empty when nothing was set.
QString SqlDataSet::UpdatingTable() const
{
    return m_updatingTable;
}

SqlParam &SqlDataSet::ParamByName(const QString &name)
{
    // An empty, shared parameter list: every lookup on it misses, so the base throws the not-found
    // error.
    static SqlParams none;
    return none.ParamByName(name);
}

QStringList SqlDataSet::keyColumns() const
{
    // "ID; Code" gives two keys. UniqueKey is used only when no keys are set and a field of that
    // name exists. Each key must name a field, so keyValues never reads index -1.
    QStringList keys = SqlDataSetStatements::splitNames(m_keyFields);
    if (keys.isEmpty() && FieldIndex(QStringLiteral("UniqueKey")) >= 0)
        keys << QStringLiteral("UniqueKey");
    if (keys.isEmpty()) {
        Fail(QStringLiteral("%1 has no key field (UniqueKey) to find its rows in table %2")
                 .arg(DisplayName(), UpdatingTable()));
    }
    for (const QString &key : keys) {
        if (FieldIndex(key) < 0)
            Fail(QStringLiteral("Key field '%1' not found in %2").arg(key, DisplayName()));
    }
    return keys;
}

QVariantList SqlDataSet::keyValues(const QVariantList &values, const QStringList &keys) const
{
    QVariantList result;
    for (const QString &key : keys) {
        const QVariant value = values.value(FieldIndex(key));
        // A NULL bound to "key = ?" matches no row, so an update or delete by it could never find
        // the record.
        if (value.isNull())
            Fail(QStringLiteral("The key field '%1' of %2 is empty").arg(key, DisplayName()));
        result << value;
    }
    return result;
}

QString SqlDataSet::keyText(const QStringList &keys, const QVariantList &values) const
{
    QStringList parts;
    for (int i = 0; i < keys.size(); ++i)
        parts << keys.at(i) + u' ' + values.value(i).toString();
    return parts.join(QStringLiteral(", "));
}

std::optional<QVariantList> SqlDataSet::readRowByKey(const QVariantList &values)
{
    SqlConnection &connection = CheckedConnection();
    const QStringList keys = keyColumns();
    const QVariantList key = keyValues(values, keys);
    // Runs the dataset's own select, unordered, narrowed to this key. Its values are bound before
    // the key values, as selectByKey requires. Only the first row is read, and only the physical
    // columns, converted as a normal read converts them. It returns nullopt when no row matches.
    Statement statement = SelectStatement(false);
    connection.Open();
    const SqlBackend &backend = connection.backend();
    const QString sql = SqlDataSetStatements::selectByKey(backend, statement.sql, keys);
    SqlRows rows = connection.runStatement(sql, statement.values + key);
    std::optional<QVariantList> row;
    if (rows.next()) {
        row.emplace();
        const int count = physicalCount();
        for (int i = 0; i < count; ++i)
            *row << readValue(rows.value(i), m_fieldDefs.at(i).type);
    }
    connection.recycle(sql, std::move(rows));
    return row;
}

void SqlDataSet::RefreshRecord()
{
    CheckActive();
    // Without a current row there is nothing to re-read.
    if (m_current < 0)
        return;
    beforeWrite();
    Row *row = m_view.at(m_current);
    const std::optional<QVariantList> fresh = readRowByKey(row->values);
    if (!fresh) {
        const QStringList keys = keyColumns();
        Fail(QStringLiteral("The record (%1) was not found in %2; another user may have deleted it")
                 .arg(keyText(keys, keyValues(row->values, keys)), UpdatingTable()));
    }
    // The row is replaced in place, and the filter is not applied again.
    row->values = *fresh;
    Q_EMIT rowChanged(m_current);
}

void SqlDataSet::Refresh()
{
    checkBrowseMode();
    std::optional<QVariantList> key;
    if (m_current >= 0) {
        // The key is taken before the reload, because LoadFrom replaces the rows it comes from.
        try {
            const QStringList keys = keyColumns();
            key = keyValues(m_view.at(m_current)->values, keys);
        } catch (const EDatabaseError &) {
            // No key: keep the position by number instead.
        }
    }
    const int oldRow = m_current;
    const Statement statement = openingStatement();
    LoadFrom(CheckedConnection().runStatement(statement.sql, statement.values), statement.sql);
    if (key && Locate(keyColumns(), *key))
        return;
    // Fallback by position: with oldRow 250, 200 rows loaded and FetchRows 200, one fetch loads
    // the row, and it becomes current. If only 230 rows exist, the current row becomes 229.
    if (oldRow >= 0 && !m_view.isEmpty()) {
        while (oldRow >= m_view.size() && CanFetchMore())
            fetch(m_fetchRows);
        m_current = qMin(oldRow, int(m_view.size()) - 1);
        m_bof = m_eof = false;
    }
    if (m_afterScroll && m_current >= 0)
        m_afterScroll(*this);
}

void SqlDataSet::Edit()
{
    CheckActive();
    // A second Edit while editing or inserting keeps the buffer and its changes.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    checkWritable(QStringLiteral("edit"));
    if (m_current < 0)
        Fail(QStringLiteral("Cannot edit: %1 has no current record").arg(DisplayName()));
    beforeWrite();
    // InternalEdit runs before the state changes, so a failed re-read leaves the dataset in browse
    // state.
    InternalEdit();
    m_state = DataSetState::Edit;
}

void SqlDataSet::InternalEdit()
{
    if (m_refreshOptions.beforeEdit)
        RefreshRecord();
    m_buffer = m_view.at(m_current)->values;
    // Each flag marks a column set since the edit began. postUpdate writes only the flagged
    // columns.
    m_modified = QList<bool>(m_buffer.size(), false);
}

void SqlDataSet::Insert()
{
    checkBrowseMode();
    checkWritable(QStringLiteral("insert"));
    m_buffer = QVariantList(physicalCount());
    m_modified = QList<bool>(m_buffer.size(), false);
    // The new row goes before the current row, or at 0 in an empty dataset.
    m_insertAt = m_current < 0 ? 0 : m_current;
    m_state = DataSetState::Insert;
    // The hook runs after the state is Insert, so it can set field values, such as defaults.
    if (m_afterInsert)
        m_afterInsert(*this);
}

void SqlDataSet::Append()
{
    checkBrowseMode();
    checkWritable(QStringLiteral("append"));
    // All pending rows are loaded first, so the appended row lands after the true last row.
    // m_insertAt -1 means the end.
    fetchAllPending();
    m_buffer = QVariantList(physicalCount());
    m_modified = QList<bool>(m_buffer.size(), false);
    m_insertAt = -1;
    m_state = DataSetState::Insert;
    if (m_afterInsert)
        m_afterInsert(*this);
}

bool SqlDataSet::Modified() const
{
    return m_modified.contains(true);
}

void SqlDataSet::Post()
{
    CheckActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        Fail(QStringLiteral("Cannot post: %1 is not in edit or insert mode").arg(DisplayName()));
    // The hook runs before anything is written, so a throw from it leaves the edit open.
    if (m_beforePost)
        m_beforePost(*this);
    beforeWrite();
    InternalPost();
    // The buffer is cleared only after InternalPost returns. A failed post keeps the edit open for
    // a retry or a Cancel.
    m_buffer.clear();
    m_modified.clear();
    m_state = DataSetState::Browse;
}

void SqlDataSet::InternalPost()
{
    if (m_state == DataSetState::Edit)
        postUpdate();
    else
        postInsert();
}

void SqlDataSet::postUpdate()
{
    SqlConnection &connection = CheckedConnection();
    connection.Open();
    const SqlBackend &backend = connection.backend();
    Row *row = m_view.at(m_current);
    QStringList columns;
    QVariantList values;
    // Only flagged columns go into SET, in field order, and their values are bound before the key
    // values.
    for (int i = 0; i < m_modified.size(); ++i) {
        if (!m_modified.at(i))
            continue;
        columns << m_fieldDefs.at(i).name;
        values << m_buffer.at(i);
    }
    if (!columns.isEmpty()) {
        const QStringList keys = keyColumns();
        // The key comes from the row's stored values, not the buffer, so an edit that changes a
        // key column still finds the row. A count of 0 from ExecSQL is treated as no row matched.
        const QVariantList key = keyValues(row->values, keys);
        const QString sql = SqlDataSetStatements::update(backend, UpdatingTable(), columns, keys);
        if (connection.ExecSQL(sql, values + key) == 0) {
            Fail(QStringLiteral("Update failed: the record (%1) was not found in %2; another user "
                                "may have deleted it")
                     .arg(keyText(keys, key), UpdatingTable()));
        }
    }
    // When no column changed, no statement runs, but the row still takes the buffer's values as
    // read. A re-read then uses the new key values.
    row->values = asRead(m_buffer);
    if (m_refreshOptions.afterUpdate) {
        if (const std::optional<QVariantList> fresh = readRowByKey(row->values))
            row->values = *fresh;
    }
    const int before = m_current;
    // The filter or order may move or hide the edited row, so a plain rowChanged is sent only when
    // the same row stays at the same position.
    rebuildView();
    if (m_current == before && m_view.value(m_current) == row)
        Q_EMIT rowChanged(m_current);
    else
        Q_EMIT rowsReset();
}

void SqlDataSet::postInsert()
{
    SqlConnection &connection = CheckedConnection();
    connection.Open();
    const SqlBackend &backend = connection.backend();
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_modified.size(); ++i) {
        // A column is sent when it was set, even to NULL, or when it is not NULL. With buffer
        // (NULL, "A", NULL) and only column 0 set, columns 0 and 1 are written. Leaving out unset
        // NULL columns lets the server's defaults apply.
        if (!m_modified.at(i) && m_buffer.at(i).isNull())
            continue;
        columns << m_fieldDefs.at(i).name;
        values << m_buffer.at(i);
    }
    const QString sql = SqlDataSetStatements::insert(backend, UpdatingTable(), columns);
    connection.ExecSQL(sql, values);

    Row row { asRead(m_buffer), false };
    if (m_refreshOptions.afterInsert) {
        if (const std::optional<QVariantList> fresh = readRowByKey(row.values))
            row.values = *fresh;
    }
    // push_back on a deque keeps earlier Row addresses valid, so the pointers in m_view survive.
    m_rows.push_back(std::move(row));
    Row *added = &m_rows.back();
    // A row the filter rejects stays stored but hidden, and the current row does not move.
    if (!passes(*added))
        return;
    // An insert position past the end of the view falls back to the end.
    const int at = m_insertAt < 0 || m_insertAt > m_view.size() ? int(m_view.size()) : m_insertAt;
    Q_EMIT rowAboutToBeInserted(at);
    m_view.insert(at, added);
    m_current = at;
    m_bof = m_eof = false;
    Q_EMIT rowInserted(at);
}

void SqlDataSet::Cancel()
{
    CheckActive();
    // Cancel outside edit or insert does nothing. A cancelled insert never reached m_rows, so
    // nothing has to be removed.
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    InternalCancel();
    m_state = DataSetState::Browse;
}

void SqlDataSet::InternalCancel()
{
    m_buffer.clear();
    m_modified.clear();
}

void SqlDataSet::Delete()
{
    CheckActive();
    // Deleting a row that is still being inserted only cancels it, and nothing is sent.
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    checkBrowseMode();
    checkWritable(QStringLiteral("delete"));
    if (m_current < 0)
        Fail(QStringLiteral("Cannot delete: %1 has no current record").arg(DisplayName()));
    beforeWrite();
    InternalDelete();
    m_state = DataSetState::Browse;
    if (m_afterScroll && m_current >= 0)
        m_afterScroll(*this);
}

void SqlDataSet::InternalDelete()
{
    SqlConnection &connection = CheckedConnection();
    connection.Open();
    const SqlBackend &backend = connection.backend();
    Row *row = m_view.at(m_current);
    const QStringList keys = keyColumns();
    const QVariantList key = keyValues(row->values, keys);
    const QString sql = SqlDataSetStatements::deleteByKey(backend, UpdatingTable(), keys);
    // A count of 0 from ExecSQL is treated as no row matched the key.
    if (connection.ExecSQL(sql, key) == 0) {
        Fail(QStringLiteral("Delete failed: the record (%1) was not found in %2; another user "
                            "may have deleted it")
                 .arg(keyText(keys, key), UpdatingTable()));
    }
    // The row stays in m_rows, flagged, because erasing it would invalidate other Row pointers.
    // Only its view entry goes.
    row->deleted = true;
    const int removed = m_current;
    Q_EMIT rowAboutToBeRemoved(removed);
    m_view.removeAt(removed);
    // The same index now holds the next row. Deleting the last of 3 rows makes row 1 current.
    // Deleting the only row leaves -1, with Eof set.
    if (m_current >= m_view.size())
        m_current = int(m_view.size()) - 1;
    m_eof = m_view.isEmpty();
    Q_EMIT rowRemoved(removed);
}
