#include "Passwords.h"
#include "Routines.h"
#include "ServerSql.h"
#include "ServerStatements.h"
#include "db/QxUniqueID.h"
#include "platform/clock/Clock.h"
#include "platform/sql/SqlDateTime.h"
#include "platform/sysinfo/SystemInfo.h"

#include <optional>

namespace server::detail {

namespace {

    using D = ParamDirection;

    const QString InvalidLogin = QStringLiteral("Invalid user name or password.");

    QString lockedMessage(qint64 minutes)
    {
        return minutes == 1
            ? QStringLiteral("Too many failed login attempts. Try again in 1 minute.")
            : QStringLiteral("Too many failed login attempts. Try again in %1 minutes.")
                  .arg(minutes);
    }

    struct Attempt {
        QString userName;
        bool success = false;
        bool primaryLogin = false;
        QString moduleName;
        QString moduleVersion;
        QString sessionKey;
    };

    // Opens a session row for a primary login and writes the history row of
    // the attempt, in one transaction. Gives the session key, or empty text.
    QString recordAttempt(RoutineCall &call, Attempt attempt)
    {
        const QString now = SqlDateTime::toText(call.clock().now());
        QSqlDatabase &db = call.db();
        sql::WriteTransaction transaction(db);
        if (attempt.success && attempt.primaryLogin) {
            attempt.sessionKey = NewUniqueKey();
            sql::run(db, Sql::InsertLoginSession.text,
                { attempt.userName, attempt.moduleName, attempt.moduleVersion,
                    SystemInfo::computerName().left(64), now, attempt.sessionKey });
        }
        sql::run(db, Sql::InsertLoginHistory.text,
            { attempt.userName, now, int(attempt.success), int(attempt.primaryLogin),
                attempt.moduleName, attempt.moduleVersion,
                attempt.sessionKey.isEmpty() ? QVariant() : QVariant(attempt.sessionKey),
                SystemInfo::computerName().left(64), SystemInfo::userName().left(30),
                NewUniqueKey() });
        transaction.commit();
        return attempt.sessionKey;
    }

    // A name is locked while its last `lockoutThreshold` attempts all failed
    // and the latest of them is less than `lockoutMinutes` old. It is judged
    // from the history alone, so a name nobody has behaves like a real one.
    std::optional<QDateTime> lockedUntil(
        RoutineCall &call, const QString &userName, const PasswordPolicy &policy)
    {
        if (policy.lockoutThreshold <= 0)
            return std::nullopt;
        QSqlQuery attempts = sql::run(
            call.db(), Sql::SelectRecentAttempts.text, { userName, policy.lockoutThreshold });
        int failures = 0;
        QDateTime latest;
        while (attempts.next()) {
            if (attempts.value(0).toBool())
                return std::nullopt;
            if (failures++ == 0)
                latest = SqlDateTime::fromText(attempts.value(1).toString());
        }
        if (failures < policy.lockoutThreshold || !latest.isValid())
            return std::nullopt;
        const QDateTime end = latest.addSecs(qint64(policy.lockoutMinutes) * 60);
        if (end <= call.clock().now())
            return std::nullopt;
        return end;
    }

    struct StoredPassword {
        QString hash;
        bool changeNow = false;
        QDateTime lastChanged;
    };

    std::optional<StoredPassword> storedPassword(RoutineCall &call, const QString &userName)
    {
        QSqlQuery query = sql::run(call.db(), Sql::SelectUserPassword.text, { userName });
        if (!query.next())
            return std::nullopt;
        return StoredPassword { query.value(0).toString(), query.value(1).toBool(),
            SqlDateTime::fromText(query.value(2).toString()) };
    }

    void login(RoutineCall &call)
    {
        const PasswordPolicy policy = PasswordPolicy::read(sql::dataFolderOf(call.db()));
        Attempt attempt { call.text("UserName"), false, call.flag("PrimaryLogin"),
            call.text("ModuleName"), call.text("ModuleVersion"), {} };
        const QString password = call.text("Password");

        auto refuse = [&](const QString &message) {
            recordAttempt(call, attempt);
            call.set("PasswordExpired", false);
            call.set("ErrorMessage", message);
            call.set("LoginSessionKey", QString());
            call.setResult(0);
        };

        if (const auto until = lockedUntil(call, attempt.userName, policy)) {
            const qint64 seconds = call.clock().now().secsTo(*until);
            refuse(lockedMessage((seconds + 59) / 60));
            return;
        }

        const std::optional<StoredPassword> stored = storedPassword(call, attempt.userName);
        if (!stored || stored->hash.isEmpty()) {
            passwords::spendVerificationTime(password);
            refuse(InvalidLogin);
            return;
        }
        if (!passwords::verify(stored->hash, password)) {
            refuse(InvalidLogin);
            return;
        }

        // A password without a change date has never been chosen by its user.
        const QDateTime now = call.clock().now();
        const bool expired = stored->changeNow || !stored->lastChanged.isValid()
            || (policy.maximumAgeDays > 0
                && stored->lastChanged.addDays(policy.maximumAgeDays) <= now);

        attempt.success = true;
        const QString sessionKey = recordAttempt(call, attempt);
        call.set("PasswordExpired", expired);
        call.set("ErrorMessage", QString());
        call.set("LoginSessionKey", sessionKey);
        call.setResult(1);
    }

    void writeLoginHistory(RoutineCall &call)
    {
        const Attempt attempt { call.text("UserName"), call.flag("Success"),
            call.flag("PrimaryLogin"), call.text("ModuleName"), call.text("ModuleVersion"), {} };
        call.set("LoginSessionKey", recordAttempt(call, attempt));
        call.setResult(0);
    }

    void logout(RoutineCall &call)
    {
        const QString key = call.text("LoginSessionKey");
        QSqlQuery closed = sql::run(call.db(), Sql::CloseLoginSession.text,
            { SqlDateTime::toText(call.clock().now()), key });
        // 0: the session was closed; 1: no open session had that key.
        call.setResult(closed.numRowsAffected() > 0 ? 0 : 1);
    }

    void checkPasswordStrength(RoutineCall &call)
    {
        const PasswordPolicy policy = PasswordPolicy::read(sql::dataFolderOf(call.db()));
        const QString userName = call.text("UserName");
        const QString password = call.text("Password");

        QString problem;
        const bool hasLetter
            = std::any_of(password.begin(), password.end(), [](QChar c) { return c.isLetter(); });
        const bool hasDigit
            = std::any_of(password.begin(), password.end(), [](QChar c) { return c.isDigit(); });
        if (password.size() < policy.minimumLength) {
            problem = QStringLiteral("The password must be at least %1 characters long.")
                          .arg(policy.minimumLength);
        } else if (!hasLetter || !hasDigit) {
            problem = QStringLiteral("The password must contain both letters and digits.");
        } else if (password.trimmed().compare(userName.trimmed(), Qt::CaseInsensitive) == 0) {
            problem = QStringLiteral("The password must not be the same as the user name.");
        } else if (const auto stored = storedPassword(call, userName);
                   stored && passwords::verify(stored->hash, password)) {
            problem
                = QStringLiteral("The new password must be different from the current password.");
        }
        call.set("ErrorMessage", problem);
        call.setResult(problem.isEmpty());
    }

    constexpr auto Str = QMetaType::QString;
    constexpr auto Bool = QMetaType::Bool;
    constexpr auto Int = QMetaType::Int;

} // namespace

QList<RoutineSpec> loginRoutines()
{
    return {
        { "qxsp_Login",
            { { "RETURN_VALUE", Int, 0, D::ReturnValue }, { "UserName", Str, 15, D::Input },
                { "Password", Str, 15, D::Input }, { "PasswordExpired", Bool, 0, D::InputOutput },
                { "ErrorMessage", Str, 300, D::InputOutput }, { "PrimaryLogin", Bool, 0, D::Input },
                { "ModuleName", Str, 128, D::Input }, { "ModuleVersion", Str, 128, D::Input },
                { "LoginSessionKey", Str, 22, D::InputOutput } },
            login },
        { "qxsp_Logout",
            { { "RETURN_VALUE", Int, 0, D::ReturnValue },
                { "LoginSessionKey", Str, 22, D::Input } },
            logout },
        { "qxsp_WriteLoginHistory",
            { { "RETURN_VALUE", Int, 0, D::ReturnValue }, { "UserName", Str, 15, D::Input },
                { "Success", Bool, 0, D::Input }, { "PrimaryLogin", Bool, 0, D::Input },
                { "ModuleName", Str, 128, D::Input }, { "ModuleVersion", Str, 128, D::Input },
                { "LoginSessionKey", Str, 22, D::InputOutput } },
            writeLoginHistory },
        { "qxsp_CheckPasswordStrength",
            { { "RETURN_VALUE", Bool, 0, D::ReturnValue }, { "UserName", Str, 15, D::Input },
                { "Password", Str, 15, D::Input }, { "ErrorMessage", Str, 300, D::InputOutput } },
            checkPasswordStrength },
    };
}

} // namespace server::detail
