// Reading: open, fetch, field access, navigation, Locate and filters.
// Editing and posting are in SqlDataSetEditing.cpp, the statement text
// in SqlDataSetStatements.cpp.

#include "platform/sql/SqlDataSet.h"

#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlBackend.h"
#include "platform/sql/SqlConnection.h"
#include "platform/sql/SqlDataSetStatements.h"
#include "platform/sql/SqlDateTime.h"

namespace {

// A value set into a field takes the field's type where it converts.
QVariant toFieldType(const QVariant &value, QMetaType::Type type)
{
    // A null value, a field of unknown type, or a value already of the field's type passes through
    // unchanged, so a NULL stays NULL in any field.
    if (value.isNull() || type == QMetaType::UnknownType || value.metaType().id() == int(type))
        return value;
    // A bare time put into a date-time field keeps its time of day and takes 1899-12-30 as its
    // day.
    if (type == QMetaType::QDateTime && value.metaType().id() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), value.toTime());
    // A bare date put into a date-time field becomes midnight at the start of that day.
    if (type == QMetaType::QDateTime && value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    // The conversion works on a copy: when it fails, the value goes in as it came. For an int
    // field, "12" is stored as 12, but "abc" stays the string "abc".
    QVariant converted = value;
    return converted.convert(QMetaType(type)) ? converted : value;
}

// Whole-value equality as Locate sees it: NULL equals only NULL, otherwise
// the wanted value is taken in the stored value's type.
bool sameValue(const QVariant &stored, const QVariant &wanted)
{
    // One NULL side matches only when the other side is NULL too, never on conversion.
    if (stored.isNull() || wanted.isNull())
        return stored.isNull() && wanted.isNull();
    if (stored.metaType() == wanted.metaType())
        return stored == wanted;
    // The match needs the wanted value to reach the stored value's type. With a stored int 5, the
    // wanted "5" becomes 5 and matches; "x" stays a string and fails the type check.
    QVariant converted = toFieldType(wanted, QMetaType::Type(stored.metaType().id()));
    return converted.metaType() == stored.metaType() && converted == stored;
}

QString trimTrailingBlanks(const QString &text)
{
    qsizetype end = text.size();
    // Only spaces are stripped, not tabs or other whitespace; an unchanged text is returned as it
    // is rather than cut.
    while (end > 0 && text.at(end - 1) == u' ')
        --end;
    return end == text.size() ? text : text.left(end);
}

} // namespace

// --- SqlField ------------------------------------------------------------

QString SqlField::FieldName() const
{
    // Each accessor looks the definition up again at every call, so a field handle reads whatever
    // definitions the dataset holds at that moment.
    return m_dataSet->m_fieldDefs.at(m_index).name;
}
QMetaType::Type SqlField::DataType() const
{
    return m_dataSet->m_fieldDefs.at(m_index).type;
}
bool SqlField::Calculated() const
{
    return m_dataSet->m_fieldDefs.at(m_index).calculated;
}
QVariant SqlField::Value() const
{
    // fieldValue reads the edit buffer while editing or inserting, otherwise the current visible
    // row.
    return m_dataSet->fieldValue(m_index);
}
bool SqlField::IsNull() const
{
    return Value().isNull();
}
QString SqlField::AsString() const
{
    return Value().toString();
}
int SqlField::AsInteger() const
{
    return Value().toInt();
}
double SqlField::AsFloat() const
{
    return Value().toDouble();
}
bool SqlField::AsBoolean() const
{
    return Value().toBool();
}
QByteArray SqlField::AsBytes() const
{
    return Value().toByteArray();
}

// A date gives its start of day, and a string goes through SqlDateTime's text parser, for backends
// that return dates as text.
QDateTime SqlField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.metaType().id() == QMetaType::QString)
        return SqlDateTime::fromText(v.toString());
    return v.toDateTime();
}

void SqlField::SetValue(const QVariant &value)
{
    // setFieldValue throws outside Edit and Insert and for calculated fields; otherwise it
    // converts the value to the field's type and marks the field modified.
    m_dataSet->setFieldValue(m_index, value);
}

// --- SqlRowView ----------------------------------------------------------

QVariant SqlRowView::Value(const QString &fieldName) const
{
    const int index = m_dataSet.FieldIndex(fieldName);
    // Fail always throws, so a missing name never reaches the index overload with -1.
    if (index < 0)
        m_dataSet.Fail(
            QStringLiteral("Field '%1' not found in %2").arg(fieldName, m_dataSet.DisplayName()));
    return Value(index);
}

QVariant SqlRowView::Value(int index) const
{
    // Reading through rowValue means calculated fields are worked out on these values too, so
    // filters and calculation callbacks can read them.
    return m_dataSet.rowValue(m_values, index);
}

// --- SqlDataSet: opening ---------------------------------------------------

SqlDataSet::SqlDataSet(QObject *parent)
    : QObject(parent)
{
}

// Virtual calls made from a destructor do not reach subclasses, so only the cursor is handed back
// here.
SqlDataSet::~SqlDataSet()
{
    // Only the base close step can run here; subclasses close first.
    releaseCursor();
}

SqlConnection *SqlDataSet::Connection() const
{
    return m_connection;
}

void SqlDataSet::SetConnection(SqlConnection *connection)
{
    // Setting the same connection again is a no-op. Otherwise the dataset closes first, so it
    // holds no cursor from the old connection, and drops every signal link to the old one.
    if (connection == m_connection)
        return;
    Close();
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (connection) {
        // Close is wrapped so that a dataset failing to close cannot stop the connection from
        // disconnecting.
        connect(connection, &SqlConnection::disconnecting, this, [this] {
            try {
                Close();
            } catch (const Exception &) {
                // The connection goes anyway.
            }
        });
    }
}

QString SqlDataSet::DisplayName() const
{
    return objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName();
}

void SqlDataSet::Fail(const QString &message) const
{
    // Every check in this class relies on this throwing; nothing after a Fail call runs.
    throw EDatabaseError(message);
}

void SqlDataSet::CheckActive() const
{
    if (!Active())
        Fail(QStringLiteral("Cannot perform this operation on a closed dataset: %1")
                 .arg(DisplayName()));
}

SqlConnection &SqlDataSet::CheckedConnection() const
{
    if (!m_connection)
        Fail(QStringLiteral("%1 has no connection").arg(DisplayName()));
    return *m_connection;
}

void SqlDataSet::Open()
{
    // Opening an open dataset does nothing. The after-scroll callback runs only when the first
    // visible row exists.
    if (Active())
        return;
    InternalOpen();
    if (m_afterScroll && !m_view.isEmpty())
        m_afterScroll(*this);
}

void SqlDataSet::InternalOpen()
{
    // With fetch-all this is the full select; otherwise it is the first chunk.
    const Statement statement = openingStatement();
    SqlRows rows = CheckedConnection().runStatement(statement.sql, statement.values);
    // A SQL Server batch that writes before it selects answers the row count
    // of the write first; the rows come in a later result.
    while (rows.columnCount() == 0 && rows.nextResult()) { }
    LoadFrom(std::move(rows), statement.sql);
}

void SqlDataSet::LoadFrom(SqlRows &&rows, const QString &sql)
{
    // Every trace of the previous result is dropped, including a pending resume key, so a reopen
    // never mixes old and new rows.
    releaseCursor();
    m_rows.clear();
    m_view.clear();
    m_buffer.clear();
    m_modified.clear();
    m_fieldDefs.clear();
    m_nextChunkAfter.reset();
    m_chunkKeyColumns.clear();
    const int columns = rows.columnCount();
    for (int i = 0; i < columns; ++i)
        m_fieldDefs.append(SqlFieldDef { rows.columnName(i), rows.columnType(i), false });
    // Calculated definitions go after the result's columns, so column i of the cursor is field i
    // for every physical field.
    m_fieldDefs.append(m_calcDefs);
    if (!m_fetchAll) {
        // Chunk keys are resolved to column positions once per load; a key the result lacks fails
        // the open here.
        for (const QString &key : chunkKeys()) {
            const int column = FieldIndex(key);
            if (column < 0)
                Fail(QStringLiteral("%1 reads its rows in chunks by the field '%2', which its rows "
                                    "do not have")
                         .arg(DisplayName(), key));
            m_chunkKeyColumns << column;
        }
    }
    // A result without columns, from a statement that only writes, keeps no cursor: the dataset
    // opens in Browse with no rows.
    if (columns > 0) {
        m_cursor = std::move(rows);
        m_cursorSql = sql;
    }
    m_state = DataSetState::Browse;
    // The first rows are part of the reset, not an addition to old rows.
    m_loading = true;
    // m_loading is cleared on both paths, so a failed first fetch does not silence rowsFetched for
    // later fetches.
    try {
        if (m_fetchAll)
            fetchAllPending();
        else
            fetch(m_fetchRows);
    } catch (...) {
        m_loading = false;
        throw;
    }
    m_loading = false;
    // After loading, the position is the first visible row, or -1 with EOF set when no row passed
    // the filter.
    m_current = m_view.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.isEmpty();
    Q_EMIT rowsReset();
}

void SqlDataSet::Close()
{
    if (!Active())
        return;
    InternalClose();
    m_state = DataSetState::Inactive;
}

void SqlDataSet::InternalClose()
{
    releaseCursor();
    m_nextChunkAfter.reset();
    m_rows.clear();
    m_view.clear();
    m_buffer.clear();
    m_modified.clear();
    m_fieldDefs.clear();
    m_current = -1;
    m_bof = m_eof = true;
    Q_EMIT rowsReset();
}

// --- fetching ---------------------------------------------------------------

QVariant SqlDataSet::readValue(const QVariant &raw, QMetaType::Type type) const
{
    // Reads convert through the open session's backend first, then trim when trimming is enabled.
    return asRead(m_connection->backend().fromDatabase(raw, type));
}

QVariant SqlDataSet::asRead(const QVariant &value) const
{
    // Trimming touches only non-null strings and only when m_trimVarChar is set.
    if (m_trimVarChar && !value.isNull() && value.metaType().id() == QMetaType::QString)
        return trimTrailingBlanks(value.toString());
    return value;
}

QVariantList SqlDataSet::asRead(QVariantList values) const
{
    for (QVariant &value : values)
        value = asRead(value);
    return values;
}

SqlDataSet::Statement SqlDataSet::openingStatement() const
{
    return m_fetchAll ? SelectStatement(true) : chunkStatement(std::nullopt, m_fetchRows);
}

QStringList SqlDataSet::chunkKeys() const
{
    // The chunk order comes first, then any key field it lacks, compared without case; with no key
    // fields, "UniqueKey" is used. With ChunkOrder ["Name"] and key fields Name and ID, the keys
    // are ["Name", "ID"].
    QStringList keys = ChunkOrder();
    QStringList unique = SqlDataSetStatements::splitNames(m_keyFields);
    if (unique.isEmpty())
        unique << QStringLiteral("UniqueKey");
    for (const QString &key : std::as_const(unique)) {
        if (!keys.contains(key, Qt::CaseInsensitive))
            keys << key;
    }
    return keys;
}

SqlDataSet::Statement SqlDataSet::chunkStatement(
    const std::optional<QVariantList> &last, int rows) const
{
    SqlConnection &connection = CheckedConnection();
    // The connection is opened here because the chunk text depends on the open session's backend.
    connection.Open();
    Statement statement = SelectStatement(false);
    // One row more than asked tells whether another chunk follows.
    const SqlDataSetStatements::Chunk chunk = SqlDataSetStatements::chunk(
        connection.backend(), statement.sql, chunkKeys(), last, rows + 1);
    // The select's own bound values come first, then those of the chunk's resume condition,
    // matching the order of the placeholders.
    return { chunk.sql, statement.values + chunk.values };
}

int SqlDataSet::fetch(int rows)
{
    // The next chunk's statement runs only when rows are asked for, from the key saved at the end
    // of the previous chunk.
    if (!m_cursor && m_nextChunkAfter) {
        const Statement statement = chunkStatement(m_nextChunkAfter, rows);
        m_cursor = CheckedConnection().runStatement(statement.sql, statement.values);
        m_cursorSql = statement.sql;
        m_nextChunkAfter.reset();
    }
    if (!m_cursor)
        return 0;
    // Counting in m_view means added counts only rows that pass the filter, so it can be less than
    // the rows read.
    const int first = int(m_view.size());
    const int count = physicalCount();
    const SqlBackend &backend = m_connection->backend();
    QVariantList lastKey;
    for (int n = 0; n < rows; ++n) {
        // An exhausted cursor is handed back at once. Fetching then continues only if a resume key
        // is pending.
        if (!m_cursor->next()) {
            releaseCursor();
            break;
        }
        Row row;
        row.values.reserve(count);
        // Only physical columns are stored; calculated values are worked out on each read.
        for (int i = 0; i < count; ++i)
            row.values << readValue(m_cursor->value(i), m_fieldDefs.at(i).type);
        // The view holds pointers to the stored rows; a row that fails the filter is kept but not
        // shown.
        m_rows.push_back(std::move(row));
        if (passes(m_rows.back()))
            m_view.append(&m_rows.back());
        // The resume key comes from the last row the chunk asked for, bound again in the backend's
        // form so the next chunk statement can use it.
        if (n + 1 == rows && !m_fetchAll) {
            for (const int column : std::as_const(m_chunkKeyColumns))
                lastKey << backend.boundAgain(m_cursor->value(column), m_fieldDefs.at(column).type);
        }
    }
    // For a chunk of 50 the statement asked for 51. If the 51st exists, the next chunk starts
    // after the 50th row's key, and that row is read again there. If there are only 50, nothing
    // follows.
    if (!m_fetchAll && m_cursor) {
        // The chunk is read: its statement ends now, and the row past it
        // says whether the next chunk has any.
        if (m_cursor->next())
            m_nextChunkAfter = lastKey;
        releaseCursor();
    }
    const int added = int(m_view.size()) - first;
    // During a load rowsReset covers the first rows, so no rowsFetched is sent for them.
    if (added > 0 && !m_loading)
        Q_EMIT rowsFetched(first, first + added - 1);
    return added;
}

void SqlDataSet::releaseCursor()
{
    // A cursor goes back to the connection for reuse only when its SQL text is known and a
    // connection is set.
    if (m_cursor && m_connection && !m_cursorSql.isEmpty())
        m_connection->recycle(m_cursorSql, std::move(*m_cursor));
    m_cursor.reset();
    m_cursorSql.clear();
}

void SqlDataSet::fetchAllPending()
{
    // Each pass either reads rows or clears the cursor and resume key, so the loop ends.
    while (CanFetchMore())
        fetch(m_fetchRows);
}

bool SqlDataSet::CanFetchMore() const
{
    return m_cursor.has_value() || m_nextChunkAfter.has_value();
}

int SqlDataSet::FetchMore(int rows)
{
    // A closed dataset reports no rows added instead of failing.
    return Active() ? fetch(rows) : 0;
}

// A SQL Server session runs one statement at a time: finish reading before
// anything else goes to the server. SQLite reads and writes side by side.
void SqlDataSet::beforeWrite()
{
    // This only matters while a cursor is still open.
    if (m_cursor && CheckedConnection().Dialect() == SqlDialect::SqlServer)
        fetchAllPending();
}

// --- fields -----------------------------------------------------------------

int SqlDataSet::FieldIndex(const QString &name) const
{
    // Callers mostly spell names as declared; the case-blind pass is the
    // fallback.
    for (int i = 0; i < m_fieldDefs.size(); ++i) {
        if (m_fieldDefs.at(i).name == name)
            return i;
    }
    for (int i = 0; i < m_fieldDefs.size(); ++i) {
        if (m_fieldDefs.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    // -1 means no field of that name, matched with or without case.
    return -1;
}

SqlField SqlDataSet::Fields(int index)
{
    if (index < 0 || index >= m_fieldDefs.size())
        Fail(QStringLiteral("Field index %1 out of range in %2").arg(index).arg(DisplayName()));
    return SqlField(this, index);
}

SqlField SqlDataSet::FieldByName(const QString &name)
{
    const int index = FieldIndex(name);
    if (index < 0)
        Fail(QStringLiteral("Field '%1' not found in %2").arg(name, DisplayName()));
    return SqlField(this, index);
}

std::optional<SqlField> SqlDataSet::FindField(const QString &name)
{
    const int index = FieldIndex(name);
    if (index < 0)
        return std::nullopt;
    return SqlField(this, index);
}

void SqlDataSet::AddCalculatedField(const QString &name, QMetaType::Type type)
{
    // Calculated fields are fixed while closed, because each load appends them to the field list.
    if (Active())
        Fail(QStringLiteral("Cannot add field '%1' to the open dataset %2")
                 .arg(name, DisplayName()));
    m_calcDefs.append(SqlFieldDef { name, type, true });
}

QVariant SqlDataSet::rowValue(const QVariantList &values, int field) const
{
    if (field < 0 || field >= m_fieldDefs.size())
        Fail(QStringLiteral("Field index %1 out of range in %2").arg(field).arg(DisplayName()));
    // A physical field reads its slot. value() gives a null variant past the end of the list.
    if (!m_fieldDefs.at(field).calculated)
        return values.value(field);
    // Without a calculation handler, a calculated field reads as NULL.
    if (!m_onCalcField)
        return {};
    return toFieldType(m_onCalcField(SqlRowView(*this, values), m_fieldDefs.at(field).name),
        m_fieldDefs.at(field).type);
}

QVariant SqlDataSet::fieldValue(int field) const
{
    // Any field of the buffer is readable while editing, including calculated fields worked out
    // from the buffer.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return rowValue(m_buffer, field);
    // With no current row every valid field reads as NULL, but a bad index still throws.
    if (m_current < 0) {
        if (field < 0 || field >= m_fieldDefs.size())
            Fail(QStringLiteral("Field index %1 out of range in %2").arg(field).arg(DisplayName()));
        return {};
    }
    return rowValue(m_view.at(m_current)->values, field);
}

void SqlDataSet::setFieldValue(int field, const QVariant &value)
{
    const SqlFieldDef &def = m_fieldDefs.at(field);
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        Fail(QStringLiteral("%1 is not in edit or insert mode: cannot set field '%2'")
                 .arg(DisplayName(), def.name));
    if (def.calculated)
        Fail(QStringLiteral("Field '%1' of %2 is calculated and cannot be modified")
                 .arg(def.name, DisplayName()));
    // The converted value replaces the buffer slot, and the modified flag is what lets
    // checkBrowseMode post instead of cancel.
    m_buffer[field] = toFieldType(value, def.type);
    m_modified[field] = true;
}

QVariant SqlDataSet::ValueAt(int row, int field) const
{
    // A row outside the view reads as NULL without fetching, while a bad field index still throws
    // through rowValue.
    if (row < 0 || row >= m_view.size())
        return {};
    return rowValue(m_view.at(row)->values, field);
}

// --- navigation -------------------------------------------------------------

// Leaving a row that is being edited saves it when something changed and
// abandons it otherwise.
void SqlDataSet::checkBrowseMode()
{
    CheckActive();
    // Any move first settles a pending edit: it is posted when modified, cancelled otherwise.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        Modified() ? Post() : Cancel();
}

void SqlDataSet::moveTo(int row, bool scrolled)
{
    m_current = row;
    // Callers pass scrolled=true after each successful move, so the callback sees the new
    // position.
    if (scrolled && m_afterScroll)
        m_afterScroll(*this);
}

void SqlDataSet::First()
{
    checkBrowseMode();
    m_bof = true;
    m_eof = m_view.isEmpty();
    // First fetches nothing more; it only needs the rows already loaded.
    moveTo(m_view.isEmpty() ? -1 : 0, true);
}

void SqlDataSet::Last()
{
    checkBrowseMode();
    // Reaching the true last row needs every pending chunk fetched first.
    fetchAllPending();
    m_eof = true;
    m_bof = m_view.isEmpty();
    moveTo(int(m_view.size()) - 1, true);
}

void SqlDataSet::Next()
{
    checkBrowseMode();
    // Chunks are fetched until a row past the current one is visible. At the end only EOF is set,
    // and the position stays.
    while (m_current + 1 >= m_view.size() && CanFetchMore())
        fetch(m_fetchRows);
    if (m_current + 1 < m_view.size()) {
        m_bof = m_eof = false;
        moveTo(m_current + 1, true);
    } else {
        m_eof = true;
    }
}

void SqlDataSet::Prior()
{
    checkBrowseMode();
    // At the first row or with no rows, Prior only sets BOF.
    if (m_current > 0) {
        m_bof = m_eof = false;
        moveTo(m_current - 1, true);
    } else {
        m_bof = true;
    }
}

bool SqlDataSet::IsEmpty()
{
    CheckActive();
    // Fetching stops at the first visible row, so a large filtered result is not read whole.
    while (m_view.isEmpty() && CanFetchMore())
        fetch(m_fetchRows);
    return m_view.isEmpty();
}

int SqlDataSet::RecordCount()
{
    CheckActive();
    // The count is of visible rows only, after fetching everything, so a filter lowers it.
    fetchAllPending();
    return int(m_view.size());
}

void SqlDataSet::SetRecNo(int row)
{
    checkBrowseMode();
    // Rows past those loaded are fetched as needed; a row still beyond the end throws.
    while (row >= m_view.size() && CanFetchMore())
        fetch(m_fetchRows);
    if (row < 0 || row >= m_view.size())
        Fail(QStringLiteral("Row %1 out of range in %2").arg(row).arg(DisplayName()));
    m_bof = m_eof = false;
    moveTo(row, true);
}

bool SqlDataSet::Locate(const QString &fields, const QVariant &values)
{
    const QStringList names = SqlDataSetStatements::splitNames(fields);
    QVariantList list;
    // A single name with a plain value is wrapped in a list. Otherwise the value must be a list
    // with one entry per name, and the other overload rejects a count mismatch.
    if (names.size() == 1 && values.metaType().id() != QMetaType::QVariantList)
        list << values;
    else
        list = values.toList();
    return Locate(names, list);
}

bool SqlDataSet::Locate(const QStringList &fields, const QVariantList &values)
{
    checkBrowseMode();
    if (fields.isEmpty() || fields.size() != values.size())
        Fail(QStringLiteral("Locate on %1: %2 fields but %3 values")
                 .arg(DisplayName())
                 .arg(fields.size())
                 .arg(values.size()));
    QList<int> indexes;
    for (const QString &name : fields)
        indexes << FieldByName(name).Index();
    // Pending rows are fetched only as far as the search needs them.
    for (int row = 0;; ++row) {
        while (row >= m_view.size() && CanFetchMore())
            fetch(m_fetchRows);
        if (row >= m_view.size())
            return false;
        bool match = true;
        for (int i = 0; match && i < indexes.size(); ++i)
            match = sameValue(rowValue(m_view.at(row)->values, indexes.at(i)), values.at(i));
        if (match) {
            m_bof = m_eof = false;
            moveTo(row, true);
            return true;
        }
    }
}

bool SqlDataSet::passes(const Row &row) const
{
    return !m_filter || m_filter(SqlRowView(*this, row.values));
}

void SqlDataSet::rebuildView()
{
    // The current row is remembered by address so it can be found again in the rebuilt view.
    Row *current = m_current >= 0 && m_current < m_view.size() ? m_view.at(m_current) : nullptr;
    m_view.clear();
    for (Row &row : m_rows) {
        if (!row.deleted && passes(row))
            m_view.append(&row);
    }
    const int at = int(m_view.indexOf(current));
    // A current row that is gone is replaced by the row at the old index, clamped to the view. If
    // it was at 5 and the view now has 3 rows, it moves to 2.
    m_current
        = at >= 0 ? at : (m_view.isEmpty() ? -1 : qMin(qMax(m_current, 0), int(m_view.size()) - 1));
    m_eof = m_view.isEmpty();
    // BOF holds at the first row or with no rows.
    m_bof = m_current <= 0;
}

void SqlDataSet::SetFilter(FilterPredicate predicate)
{
    // A pending edit is settled before the predicate changes. While closed, the predicate is only
    // stored and is applied by passes() as rows are fetched.
    if (Active())
        checkBrowseMode();
    m_filter = std::move(predicate);
    if (!Active())
        return;
    rebuildView();
    Q_EMIT rowsReset();
    // The callback runs even when the current row is unchanged, since it may now stand at another
    // index.
    if (m_afterScroll && m_current >= 0)
        m_afterScroll(*this);
}
