#pragma once

#include "platform/sql/SqlParams.h"
#include "platform/sql/SqlRows.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <functional>
#include <optional>

class SqlConnection;
class SqlDataSet;

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct SqlFieldDef {
    QString name;
    QMetaType::Type type = QMetaType::QString;
    bool calculated = false;
};

// A field of the current row: a light handle, valid while its dataset is
// open. Reads see the edit buffer in edit and insert state.
class SqlField {
public:
    SqlField(SqlDataSet *dataSet, int index)
        : m_dataSet(dataSet)
        , m_index(index)
    {
    }

    int Index() const { return m_index; }
    QString FieldName() const;
    QMetaType::Type DataType() const;
    bool Calculated() const;

    QVariant Value() const;
    bool IsNull() const;
    QString AsString() const;
    int AsInteger() const;
    double AsFloat() const;
    bool AsBoolean() const;
    QDateTime AsDateTime() const;
    QByteArray AsBytes() const;

    // Only in edit or insert state; the value is converted to the field's
    // type where it converts.
    void SetValue(const QVariant &value);
    void Clear() { SetValue(QVariant()); }

private:
    SqlDataSet *m_dataSet;
    int m_index;
};

// One row as a filter predicate or a calculated field sees it.
class SqlRowView {
public:
    SqlRowView(const SqlDataSet &dataSet, const QVariantList &values)
        : m_dataSet(dataSet)
        , m_values(values)
    {
    }
    // Throws EDatabaseError for an unknown field name.
    QVariant Value(const QString &fieldName) const;
    QVariant Value(int index) const;

private:
    const SqlDataSet &m_dataSet;
    const QVariantList &m_values;
};

// The base of every dataset: the rows of one statement held in memory, a
// current row, and the edit/insert/delete cycle posted back as UPDATE,
// INSERT and DELETE by the key with bound values. States: inactive, browse,
// edit, insert.
//
// Subclasses that lock rows (or do other work around the cycle) override the
// protected Internal... steps and call the base; Edit, Post, Cancel and
// Delete run them before the state changes, Close before the rows go.
// Moving to another row while editing posts the edit first. A subclass that
// overrides InternalClose closes the dataset in its own destructor.
class SqlDataSet : public QObject {
    Q_OBJECT
public:
    using Hook = std::function<void(SqlDataSet &)>;
    using FilterPredicate = std::function<bool(const SqlRowView &)>;
    using CalcFieldHandler = std::function<QVariant(const SqlRowView &, const QString &fieldName)>;

    struct RefreshOptions {
        bool beforeEdit = false; // re-read the row when an edit begins
        bool afterInsert = false; // re-read a posted insert (server defaults)
        bool afterUpdate = false; // re-read a posted update
    };

    explicit SqlDataSet(QObject *parent = nullptr);
    ~SqlDataSet() override;

    SqlConnection *Connection() const;
    void SetConnection(SqlConnection *connection);

    // --- opening -------------------------------------------------------
    void Open();
    void Close();
    bool Active() const { return m_state != DataSetState::Inactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    DataSetState State() const { return m_state; }

    // Fetch every row at open (default), or FetchRows at a time as the
    // dataset or a grid model moves forward. Rows fetched in chunks come in
    // the order of ChunkOrder and then the key fields (NULL first), each
    // chunk from a statement of its own that continues after the last row
    // read and is finished at once: no statement stays open while the rows
    // are shown, as an open read would pin the shared write-ahead log.
    bool FetchAll() const { return m_fetchAll; }
    void SetFetchAll(bool on) { m_fetchAll = on; }
    int FetchRows() const { return m_fetchRows; }
    void SetFetchRows(int rows) { m_fetchRows = rows > 0 ? rows : 1; }
    // Fields of the rows, ascending; the key fields follow to tell rows
    // with equal values apart. Takes effect at the next open.
    virtual QStringList ChunkOrder() const { return m_chunkOrder; }
    void SetChunkOrder(const QStringList &fields) { m_chunkOrder = fields; }
    bool CanFetchMore() const;
    // Fetches up to `rows` more rows; returns how many became visible.
    int FetchMore(int rows);

    // --- options -------------------------------------------------------
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on) { m_readOnly = on; }
    // Trailing blanks of text values are cut when read (default on).
    bool TrimVarChar() const { return m_trimVarChar; }
    void SetTrimVarChar(bool on) { m_trimVarChar = on; }
    RefreshOptions Refreshing() const { return m_refreshOptions; }
    void SetRefreshing(RefreshOptions options) { m_refreshOptions = options; }

    // The columns that identify a row for UPDATE and DELETE, separated by
    // ";" or ","; empty means the UniqueKey column.
    QString KeyFields() const { return m_keyFields; }
    void SetKeyFields(const QString &fields) { m_keyFields = fields; }

    // The table that edits post to. A table names its own; a query takes
    // the one set here, else the first table after FROM in its statement.
    virtual QString UpdatingTable() const;
    void SetUpdatingTable(const QString &table) { m_updatingTable = table; }

    // The parameter of that name: queries and stored procedures have them.
    // Throws EDatabaseError "Parameter '<name>' not found" when missing, as
    // it always is on a dataset without parameters.
    virtual SqlParam &ParamByName(const QString &name);

    // --- fields --------------------------------------------------------
    int FieldCount() const { return int(m_fieldDefs.size()); }
    const QList<SqlFieldDef> &FieldDefs() const { return m_fieldDefs; }
    SqlField Fields(int index);
    // Without regard to letter case; throws EDatabaseError naming the field
    // and the dataset when there is none.
    SqlField FieldByName(const QString &name);
    std::optional<SqlField> FindField(const QString &name);
    int FieldIndex(const QString &name) const; // -1 when none

    // A calculated field is declared before Open and its value comes from
    // the calc-field handler each time it is read.
    void AddCalculatedField(const QString &name, QMetaType::Type type);
    void SetOnCalcField(CalcFieldHandler handler) { m_onCalcField = std::move(handler); }

    // --- navigation ----------------------------------------------------
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty();
    // Every visible row; fetches what is still pending.
    int RecordCount();
    // 0-based position of the current row among the visible rows, -1 if none.
    int RecNo() const { return m_current; }
    void SetRecNo(int row);

    // Moves to the first row whose fields (";" or "," separated) equal
    // the values as whole values; a single field takes one value.
    bool Locate(const QString &fields, const QVariant &values);
    bool Locate(const QStringList &fields, const QVariantList &values);

    // Rows that fail the predicate are hidden; null clears the filter.
    void SetFilter(FilterPredicate predicate);
    bool Filtered() const { return bool(m_filter); }

    // Loaded visible rows, for grid models: values without moving the
    // current row.
    int LoadedCount() const { return int(m_view.size()); }
    QVariant ValueAt(int row, int field) const;

    // --- editing -------------------------------------------------------
    void Edit();
    void Insert(); // a new row before the current one
    void Append(); // a new row at the end
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const;

    // Re-reads the current row from the database by its key.
    void RefreshRecord();
    // Runs the statement again and returns to the row with the same key.
    void Refresh();

    // --- hooks ---------------------------------------------------------
    void SetAfterInsert(Hook hook) { m_afterInsert = std::move(hook); }
    void SetAfterScroll(Hook hook) { m_afterScroll = std::move(hook); }
    void SetBeforePost(Hook hook) { m_beforePost = std::move(hook); }

    // The name this dataset goes by in messages (its objectName, else its
    // class).
    QString DisplayName() const;

Q_SIGNALS:
    // Rows appeared, vanished or changed wholesale; grid models follow it.
    void rowsReset();
    void rowsFetched(int first, int last);
    void rowChanged(int row);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);

protected:
    struct Statement {
        QString sql;
        QVariantList values;
    };
    // The SELECT that fills the dataset; `ordered` adds its ORDER BY.
    virtual Statement SelectStatement(bool ordered) const = 0;

    // The steps behind Open, Edit, Post, Cancel, Delete and Close.
    virtual void InternalOpen();
    virtual void InternalEdit();
    virtual void InternalPost();
    virtual void InternalCancel();
    virtual void InternalDelete();
    virtual void InternalClose();

    // Fills the dataset from the rows of `sql`, which go back to the
    // connection once read.
    void LoadFrom(SqlRows &&rows, const QString &sql);
    void CheckActive() const;
    SqlConnection &CheckedConnection() const;
    [[noreturn]] void Fail(const QString &message) const;

private:
    friend class SqlField;
    friend class SqlRowView;

    struct Row {
        QVariantList values;
        bool deleted = false;
    };

    QVariant readValue(const QVariant &raw, QMetaType::Type type) const;
    // A value as a read gives it back: posted rows hold what a re-read
    // would show.
    QVariant asRead(const QVariant &value) const;
    QVariantList asRead(QVariantList values) const;
    QVariant fieldValue(int field) const;
    QVariant rowValue(const QVariantList &values, int field) const;
    void setFieldValue(int field, const QVariant &value);
    int fetch(int rows);
    // The statement that opens the dataset: all its rows in its order, or
    // the first chunk.
    Statement openingStatement() const;
    // ChunkOrder, then the key fields not in it.
    QStringList chunkKeys() const;
    // Up to `rows` rows after the chunk key values `last`, or from the start.
    Statement chunkStatement(const std::optional<QVariantList> &last, int rows) const;
    void releaseCursor();
    void fetchAllPending();
    void rebuildView();
    bool passes(const Row &row) const;
    void moveTo(int row, bool scrolled);
    void checkBrowseMode();
    void checkWritable(const QString &operation) const;
    int physicalCount() const { return int(m_fieldDefs.size() - m_calcDefs.size()); }
    void beforeWrite();
    QStringList keyColumns() const;
    QVariantList keyValues(const QVariantList &values, const QStringList &keys) const;
    std::optional<QVariantList> readRowByKey(const QVariantList &values);
    QString keyText(const QStringList &keys, const QVariantList &values) const;
    void postUpdate();
    void postInsert();

    QPointer<SqlConnection> m_connection;
    DataSetState m_state = DataSetState::Inactive;
    QList<SqlFieldDef> m_fieldDefs;
    QList<SqlFieldDef> m_calcDefs;
    std::deque<Row> m_rows;
    QList<Row *> m_view;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    QVariantList m_buffer;
    QList<bool> m_modified;
    int m_insertAt = -1;
    std::optional<SqlRows> m_cursor;
    QString m_cursorSql;
    QStringList m_chunkOrder;
    // Fetching in chunks: the chunk keys' columns, and their values in the
    // last row read while more rows follow it.
    QList<int> m_chunkKeyColumns;
    std::optional<QVariantList> m_nextChunkAfter;
    bool m_loading = false;
    bool m_fetchAll = true;
    int m_fetchRows = 200;
    bool m_readOnly = false;
    bool m_trimVarChar = true;
    RefreshOptions m_refreshOptions;
    QString m_keyFields;
    QString m_updatingTable;
    FilterPredicate m_filter;
    CalcFieldHandler m_onCalcField;
    Hook m_afterInsert;
    Hook m_afterScroll;
    Hook m_beforePost;
};
