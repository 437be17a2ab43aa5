#pragma once

#include "platform/sql/SqlRows.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class SqliteCursor;

// The statements run straight on one SQLite handle, without the Qt driver's
// per-run column records and UTF-16 round trips. The handle cannot close
// while one of them lives: all are finalized first.
class SqliteStatements : public std::enable_shared_from_this<SqliteStatements> {
public:
    explicit SqliteStatements(sqlite3 *db);

    std::unique_ptr<SqlCursor> cursor(const QString &sql);
    // Finalizes every statement still alive; they fail from then on.
    void close();

private:
    friend class SqliteCursor;

    sqlite3 *m_db;
    QSet<SqliteCursor *> m_live;
};

class SqliteCursor final : public SqlCursor {
public:
    SqliteCursor(std::shared_ptr<SqliteStatements> statements, const QString &sql);
    ~SqliteCursor() override;

    bool exec(const QVariantList &values) override;
    QString errorText() const override { return m_error; }

    bool next() override;
    QVariant value(int column) const override;
    // Texts, integers and blobs as SQLite holds or writes them; a real's
    // text is Qt's, not SQLite's.
    std::optional<QByteArrayView> utf8(int column) const override;
    QString text(int column) const override;
    int columnCount() const override { return int(m_columns.size()); }
    QString columnName(int column) const override { return m_columns.at(column).name; }
    QMetaType::Type columnType(int column) const override { return m_columns.at(column).type; }
    int rowsAffected() const override { return m_rowsAffected; }

    void finish() override;
    bool reusable() const override { return m_statement != nullptr; }

private:
    friend class SqliteStatements;

    // Short texts that repeat down a column in one run (locations,
    // facilities, codes) are made once and shared: a text costs an
    // allocation and a conversion, a lookup much less. A column with too
    // many different ones stops collecting them for the run.
    class RepeatedTexts {
    public:
        QString text(const char *utf8, int size);
        void forget();

    private:
        static constexpr int MaxLength = 32;
        static constexpr qsizetype MaxTexts = 128;
        QHash<QByteArray, QString> m_texts;
        bool m_collecting = true;
    };

    struct Column {
        QString name;
        QMetaType::Type type;
        RepeatedTexts texts;
    };

    bool prepare();
    bool bind(const QVariantList &values);
    void readColumns();
    // Takes the database's words for a failed call and ends the run.
    bool fail();
    void finalize();
    void forgetTexts();

    std::shared_ptr<SqliteStatements> m_statements;
    QByteArray m_sql;
    sqlite3_stmt *m_statement = nullptr;
    // Mutable: reading a value adds to its column's repeated texts.
    mutable QList<Column> m_columns;
    // The run's first row is stepped to at exec, as a write runs there.
    bool m_rowWaiting = false;
    bool m_onRow = false;
    bool m_done = true;
    int m_rowsAffected = -1;
    QString m_error;
};
