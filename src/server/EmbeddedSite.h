#pragma once

#include <QSqlDatabase>
#include <QString>

// Where the embedded backend keeps a site's databases, and how they are
// created, checked and upgraded.
namespace server {

// <data folder>/<DATABASE>.sqlite
QString databaseFilePath(const QString &dataFolder, const QString &database);

// The folder of the embedded backend's record-lock files.
QString lockFolderPath(const QString &dataFolder);

// The connection string the SQL layer opens an embedded database with.
QString embeddedConnectionString(const QString &dataFolder, const QString &database);

// Creates every suite database in `dataFolder` that is missing, brings older
// ones up to this release's schema and makes the lock folder. A file that is
// not one of this suite's databases (another program's, a corrupt one, a
// newer release's) stops it with an EDatabaseError naming the file; nothing
// is written to that file.
void installSchema(const QString &dataFolder);

// Throws EDatabaseError naming the file unless it holds `database` of this
// suite at this release's schema version.
void checkDatabaseFile(const QString &filePath, const QString &database);

// One open connection to an embedded database file, with the server's
// functions registered and a busy timeout set; removed again on destruction.
class EmbeddedConnection {
public:
    enum class Mode { ReadWrite, ReadOnly };

    // Opens an existing file; throws EDatabaseError naming it when it cannot.
    explicit EmbeddedConnection(const QString &filePath, Mode mode = Mode::ReadWrite);
    ~EmbeddedConnection();
    EmbeddedConnection(const EmbeddedConnection &) = delete;
    EmbeddedConnection &operator=(const EmbeddedConnection &) = delete;

    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace server
