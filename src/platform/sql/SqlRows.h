#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

// One statement of a connection: run with values bound to its `?` in order,
// then read front to back. A backend keeps it prepared between runs when it
// can.
class SqlCursor {
public:
    virtual ~SqlCursor() = default;

    // False on failure, with the database's words in errorText().
    virtual bool exec(const QVariantList &values) = 0;
    virtual QString errorText() const = 0;

    // Moves to the next row; false after the last one.
    virtual bool next() = 0;
    // A column of the current row as the driver reads it.
    virtual QVariant value(int column) const = 0;
    // A text column of the current row as UTF-8, without a copy where the
    // backend keeps it so; valid until the next move or the next call for
    // the column. A null data pointer for NULL; nothing for a value that is
    // not text (read it with value()).
    virtual std::optional<QByteArrayView> utf8(int column) const
    {
        const QVariant text = value(column);
        if (text.isNull())
            return QByteArrayView();
        if (m_utf8.size() <= column)
            m_utf8.resize(column + 1);
        QByteArray &bytes = m_utf8[column];
        if (text.typeId() == QMetaType::QByteArray) {
            bytes = text.toByteArray();
        } else if (text.typeId() == QMetaType::QString) {
            const QString string = text.toString();
            if (!string.isValidUtf16())
                return std::nullopt; // a lone surrogate has no UTF-8
            bytes = string.toUtf8();
        } else {
            return std::nullopt;
        }
        return QByteArrayView(bytes.isNull() ? "" : bytes.constData(), bytes.size());
    }
    // The same as text: value(column).toString(), which a backend may give
    // without making the QVariant.
    virtual QString text(int column) const { return value(column).toString(); }
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // The type the column's values take: the declared type where the
    // database keeps one.
    virtual QMetaType::Type columnType(int column) const = 0;
    // Rows the statement changed; -1 when the driver cannot tell.
    virtual int rowsAffected() const = 0;
    // A batch that answers several results moves to the next one.
    virtual bool nextResult() { return false; }

    // Ends reading: no rows (nor a read snapshot) are held until the next run.
    virtual void finish() = 0;
    // Whether it can run again without being prepared anew.
    virtual bool reusable() const = 0;

private:
    mutable QList<QByteArray> m_utf8; // what utf8() converted, per column
};

// The rows of one run of a statement (SqlConnection::runStatement), read
// once, front to back.
class SqlRows {
public:
    SqlRows(std::unique_ptr<SqlCursor> cursor, quint64 session, std::size_t statementHash = 0)
        : m_cursor(std::move(cursor))
        , m_session(session)
        , m_statementHash(statementHash)
    {
    }

    bool next() { return m_cursor->next(); }
    QVariant value(int column) const { return m_cursor->value(column); }
    std::optional<QByteArrayView> utf8(int column) const { return m_cursor->utf8(column); }
    // value(column).toString(), made straight where the backend can.
    QString text(int column) const { return m_cursor->text(column); }
    int columnCount() const { return m_cursor->columnCount(); }
    QString columnName(int column) const { return m_cursor->columnName(column); }
    QMetaType::Type columnType(int column) const { return m_cursor->columnType(column); }
    int numRowsAffected() const { return m_cursor->rowsAffected(); }
    bool nextResult() { return m_cursor->nextResult(); }

    // For the connection that ran it: which of its sessions, the hash of
    // the statement's text (taken once, when it ran), and the statement to
    // keep for the next run.
    quint64 session() const { return m_session; }
    std::size_t statementHash() const { return m_statementHash; }
    std::unique_ptr<SqlCursor> takeCursor() { return std::move(m_cursor); }

private:
    std::unique_ptr<SqlCursor> m_cursor;
    quint64 m_session = 0;
    std::size_t m_statementHash = 0;
};
