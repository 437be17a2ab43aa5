/*
 * Registers SQL functions on an SQLite connection so the server's statements can call names the
 * suite uses on SQL Server: password checks and hashing, row keys from GUIDs, new GUIDs, offense
 * access, unit use and column widths. Each callback reads its arguments as UTF-8 text and returns
 * results through small helpers. Most callbacks run inside guarded, so a thrown error becomes the
 * statement's SQL error. Functions that need a data folder or database name get it as a heap
 * QString fixed at registration, which SQLite hands back through sqlite3_user_data and frees with
 * deleteText.
 */
#include "EmbeddedServer.h"
#include "EmbeddedSite.h"
#include "Passwords.h"
#include "Schema.h"
#include "ServerSql.h"
#include "ServerStatements.h"
#include "db/QxUniqueID.h"
#include "platform/Exception.h"
#include "platform/sql/EDatabaseError.h"

#include <QFileInfo>
#include <QUuid>

#include <sqlite3.h>

namespace server {

namespace {

    QString textArgument(sqlite3_value *value)
    {
        // sqlite3_value_text is called before sqlite3_value_bytes, so the byte count is that of
        // the UTF-8 text just produced; a NULL value gives an empty string.
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_value_text(value)), sqlite3_value_bytes(value));
    }

    void resultText(sqlite3_context *context, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, since utf8 is freed when this function
        // returns.
        sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

    void resultError(sqlite3_context *context, const QString &message)
    {
        const QByteArray utf8 = message.toUtf8();
        sqlite3_result_error(context, utf8.constData(), int(utf8.size()));
    }

    // Errors must not cross the C boundary of SQLite: they become SQL errors.
    template <typename Body> void guarded(sqlite3_context *context, Body body)
    {
        try {
            body();
        } catch (const Exception &error) {
            resultError(context, error.message());
        } catch (const std::exception &error) {
            resultError(context, QString::fromLocal8Bit(error.what()));
        }
    }

    // fnqx_CheckPassword(UserName, Password): 1 when the password is the user's.
    void checkPassword(sqlite3_context *context, int, sqlite3_value **argv)
    {
        guarded(context, [&] {
            // A NULL name or password answers 0 at once, without running Argon2.
            if (sqlite3_value_type(argv[0]) == SQLITE_NULL
                || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
                sqlite3_result_int(context, 0);
                return;
            }
            const QString password = textArgument(argv[1]);
            const auto row = sql::firstRow(sqlite3_context_db_handle(context),
                Sql::SelectUserPassword.text, { textArgument(argv[0]) });
            const QString stored = row ? row->value(0).toString() : QString();
            // An unknown name and a user with no stored password both pay for one Argon2 check, so
            // the refusal takes about as long as one for a known user.
            if (stored.isEmpty()) {
                passwords::spendVerificationTime(password);
                sqlite3_result_int(context, 0);
                return;
            }
            sqlite3_result_int(context, passwords::verify(stored, password) ? 1 : 0);
        });
    }

    // fnqx_EncryptPassword(Password): the stored form; NULL stays NULL.
    void encryptPassword(sqlite3_context *context, int, sqlite3_value **argv)
    {
        guarded(context, [&] {
            if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
                sqlite3_result_null(context);
            else
                resultText(context, passwords::hash(textArgument(argv[0])));
        });
    }

    // fnqx_GetUniqueID(guid): the 22-character key of a GUID.
    void getUniqueId(sqlite3_context *context, int, sqlite3_value **argv)
    {
        guarded(context, [&] {
            const QString guid = textArgument(argv[0]);
            const QString key = UniqueKeyFromGuidText(guid);
            if (key.isEmpty())
                resultError(
                    context, QStringLiteral("fnqx_GetUniqueID: '%1' is not a GUID").arg(guid));
            else
                resultText(context, key);
        });
    }

    // newid(): a new GUID, as SQL Server's NEWID() gives.
    void newId(sqlite3_context *context, int, sqlite3_value **)
    {
        resultText(context, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    }

    // fnqx_PersonHasOffenseAccess(OffenseNo, PerNo): 1 unless the offense is
    // restricted to a list of people that does not name PerNo.
    void personHasOffenseAccess(sqlite3_context *context, int, sqlite3_value **argv)
    {
        guarded(context, [&] {
            // The data folder was fixed when the function was registered; the offense's access
            // rows come from the site's Offense database file, not from this connection.
            const QString &dataFolder = *static_cast<const QString *>(sqlite3_user_data(context));
            const auto row = sql::firstRowOf(databaseFilePath(dataFolder, Db::Offense),
                Sql::SelectOffenseAccess.text,
                { textArgument(argv[1]).trimmed(), textArgument(argv[0]).trimmed() });
            // Column 0 is read as the number of access rows of the offense and column 1 as the
            // number naming PerNo. With no rows the answer is 1; with rows, none of which name
            // PerNo, it is 0.
            const bool restricted = row && row->value(0).toLongLong() > 0;
            sqlite3_result_int(context, !restricted || row->value(1).toLongLong() > 0 ? 1 : 0);
        });
    }

    // fnqx_UnitInUseByEmployee(OrgAbbrev, OrgUnit): 1 when a shown employee
    // of that agency works in that unit. The employees live in EMPMAST.
    void unitInUseByEmployee(sqlite3_context *context, int, sqlite3_value **argv)
    {
        guarded(context, [&] {
            const QString &dataFolder = *static_cast<const QString *>(sqlite3_user_data(context));
            const auto row = sql::firstRowOf(databaseFilePath(dataFolder, Db::EmpMast),
                Sql::CountEmployeesOfUnit.text, { textArgument(argv[0]), textArgument(argv[1]) });
            sqlite3_result_int(context, row && row->value(0).toLongLong() > 0 ? 1 : 0);
        });
    }

    // fnqx_ColumnLength(TableName, ColumnName): the declared width of a text
    // column of this connection's database, NULL for anything else; what
    // COLUMNPROPERTY(..., 'PRECISION') answers on SQL Server.
    void columnLength(sqlite3_context *context, int, sqlite3_value **argv)
    {
        // The user data is the connection's file name without its folder and last extension,
        // matched case-insensitively against the suite's database names. An unknown database,
        // table or column, or a column that is not text, gives NULL.
        const DatabaseDef *database
            = findDatabase(*static_cast<const QString *>(sqlite3_user_data(context)));
        const TableDef *table = database ? database->table(textArgument(argv[0])) : nullptr;
        const ColumnDef *column = table ? table->column(textArgument(argv[1])) : nullptr;
        if (column && column->type == ColumnType::Text)
            sqlite3_result_int(context, column->width);
        else
            sqlite3_result_null(context);
    }

    void deleteText(void *text)
    {
        delete static_cast<QString *>(text);
    }

    void registerFunction(sqlite3 *handle, const char *name, int argc, bool deterministic,
        void (*function)(sqlite3_context *, int, sqlite3_value **), void *userData = nullptr,
        void (*destroy)(void *) = nullptr)
    {
        // SQLITE_DETERMINISTIC lets SQLite reuse a result for equal arguments, so it is set only
        // for the GUID key and column-width functions, never for newid or the password functions.
        const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(
                handle, name, argc, flags, userData, function, nullptr, nullptr, destroy)
            != SQLITE_OK) {
            throw EDatabaseError(
                QStringLiteral("Could not register the server function %1: %2")
                    .arg(QLatin1String(name), QString::fromUtf8(sqlite3_errmsg(handle))));
        }
    }

} // namespace

void registerFunctions(QSqlDatabase &db)
{
    sqlite3 *handle = sql::handleOf(db);
    registerFunction(handle, "fnqx_CheckPassword", 2, false, checkPassword);
    registerFunction(handle, "fnqx_EncryptPassword", 1, false, encryptPassword);
    registerFunction(handle, "fnqx_GetUniqueID", 1, true, getUniqueId);
    registerFunction(handle, "newid", 0, false, newId);
    registerFunction(handle, "fnqx_PersonHasOffenseAccess", 2, false, personHasOffenseAccess,
        new QString(sql::dataFolderOf(db)), deleteText);
    registerFunction(handle, "fnqx_UnitInUseByEmployee", 2, false, unitInUseByEmployee,
        new QString(sql::dataFolderOf(db)), deleteText);
    registerFunction(handle, "fnqx_ColumnLength", 2, true, columnLength,
        new QString(QFileInfo(db.databaseName()).completeBaseName()), deleteText);
}

} // namespace server
