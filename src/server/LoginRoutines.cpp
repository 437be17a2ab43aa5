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

    struct StoredUser {
        QString userName; // as stored, whatever case it was asked for in
        QString hash;
        bool changeNow = false;
        QDateTime lastChanged;
    };

    std::optional<StoredUser> storedUser(RoutineCall &call, const QString &userName)
    {
        QSqlQuery query = sql::run(call.db(), Sql::SelectUserPassword.text, { userName });
        if (!query.next())
            return std::nullopt;
        return StoredUser { query.value(3).toString(), query.value(0).toString(),
            query.value(1).toBool(), SqlDateTime::fromText(query.value(2).toString()) };
    }

    // The name attempts are counted and recorded under. Users are found
    // without regard to letter case, so every spelling of one user must share
    // one count: the stored name. A name nobody has is folded to upper case
    // for the same reason, so it answers like a real one.
    QString historyName(const QString &typed, const std::optional<StoredUser> &user)
    {
        if (user)
            return user->userName;
        // Folded as the Users lookup folds (ASCII letters only), which also
        // keeps the name within its width.
        QString folded = typed;
        for (QChar &c : folded) {
            if (c >= u'a' && c <= u'z')
                c = QChar(c.unicode() - u'a' + u'A');
        }
        return folded;
    }

    QString openSession(RoutineCall &call, const Attempt &attempt, const QString &now)
    {
        const QString key = NewUniqueKey();
        sql::run(call.db(), Sql::InsertLoginSession.text,
            { attempt.userName, attempt.moduleName, attempt.moduleVersion,
                SystemInfo::computerName().left(64), now, key });
        return key;
    }

    // Writes the history row of an attempt; gives the row's key.
    QString insertHistory(RoutineCall &call, const Attempt &attempt, const QString &now)
    {
        const QString rowKey = NewUniqueKey();
        sql::run(call.db(), Sql::InsertLoginHistory.text,
            { attempt.userName, now, int(attempt.success), int(attempt.primaryLogin),
                attempt.moduleName, attempt.moduleVersion,
                attempt.sessionKey.isEmpty() ? QVariant() : QVariant(attempt.sessionKey),
                SystemInfo::computerName().left(64), SystemInfo::userName().left(30), rowKey });
        return rowKey;
    }

    // Opens a session row for a successful primary login and writes the
    // history row of the attempt, in one transaction. Gives the session key,
    // or empty text.
    QString recordAttempt(RoutineCall &call, Attempt attempt)
    {
        const QString now = SqlDateTime::toText(call.clock().now());
        sql::WriteTransaction transaction(call.db());
        if (attempt.success && attempt.primaryLogin)
            attempt.sessionKey = openSession(call, attempt, now);
        insertHistory(call, attempt, now);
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

    struct BegunAttempt {
        QString rowKey;
        std::optional<QDateTime> lockedUntil;
    };

    // Reads the lockout and records the attempt as failed in one write
    // transaction, before the password is checked: parallel guesses queue
    // here and each one sees those before it, so no more than the threshold
    // are ever checked.
    BegunAttempt beginAttempt(
        RoutineCall &call, const Attempt &attempt, const PasswordPolicy &policy)
    {
        const QString now = SqlDateTime::toText(call.clock().now());
        sql::WriteTransaction transaction(call.db());
        BegunAttempt begun;
        begun.lockedUntil = lockedUntil(call, attempt.userName, policy);
        begun.rowKey = insertHistory(call, attempt, now);
        transaction.commit();
        return begun;
    }

    QString acceptAttempt(RoutineCall &call, const Attempt &attempt, const QString &rowKey)
    {
        sql::WriteTransaction transaction(call.db());
        const QString sessionKey = attempt.primaryLogin
            ? openSession(call, attempt, SqlDateTime::toText(call.clock().now()))
            : QString();
        sql::run(call.db(), Sql::AcceptLoginAttempt.text,
            { sessionKey.isEmpty() ? QVariant() : QVariant(sessionKey), rowKey });
        transaction.commit();
        return sessionKey;
    }

    void login(RoutineCall &call)
    {
        const PasswordPolicy policy = PasswordPolicy::read(sql::dataFolderOf(call.db()));
        const QString typedName = call.text("UserName");
        const QString password = call.text("Password");
        const std::optional<StoredUser> user = storedUser(call, typedName);
        const Attempt attempt { historyName(typedName, user), false, call.flag("PrimaryLogin"),
            call.text("ModuleName"), call.text("ModuleVersion"), {} };

        auto refuse = [&](const QString &message) {
            call.set("PasswordExpired", false);
            call.set("ErrorMessage", message);
            call.set("LoginSessionKey", QString());
            call.setResult(0);
        };

        const BegunAttempt begun = beginAttempt(call, attempt, policy);
        if (begun.lockedUntil) {
            const qint64 seconds = call.clock().now().secsTo(*begun.lockedUntil);
            refuse(lockedMessage((seconds + 59) / 60));
            return;
        }
        if (!user || user->hash.isEmpty()) {
            passwords::spendVerificationTime(password);
            refuse(InvalidLogin);
            return;
        }
        if (!passwords::verify(user->hash, password)) {
            refuse(InvalidLogin);
            return;
        }

        // A password without a change date has never been chosen by its user.
        const QDateTime now = call.clock().now();
        const bool expired = user->changeNow || !user->lastChanged.isValid()
            || (policy.maximumAgeDays > 0
                && user->lastChanged.addDays(policy.maximumAgeDays) <= now);

        call.set("PasswordExpired", expired);
        call.set("ErrorMessage", QString());
        call.set("LoginSessionKey", acceptAttempt(call, attempt, begun.rowKey));
        call.setResult(1);
    }

    void writeLoginHistory(RoutineCall &call)
    {
        const QString typedName = call.text("UserName");
        const Attempt attempt { historyName(typedName, storedUser(call, typedName)),
            call.flag("Success"), call.flag("PrimaryLogin"), call.text("ModuleName"),
            call.text("ModuleVersion"), {} };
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
        } else if (const auto stored = storedUser(call, userName);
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
