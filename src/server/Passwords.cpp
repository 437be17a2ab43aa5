/*
 * Hashes and checks passwords in libsodium's Argon2id string form, initialising the library once
 * on first use and counting every hash or check in a process-wide atomic counter. A check for a
 * name without a stored password runs against a fixed stored form with the interactive cost, so it
 * takes about as long as a real check. PasswordPolicy::read takes four login rules from the site's
 * CFG database, and a rule keeps its default when no usable value is stored.
 */
#include "Passwords.h"

#include "EmbeddedSite.h"
#include "Schema.h"
#include "ServerSql.h"
#include "ServerStatements.h"
#include "platform/sql/EDatabaseError.h"

#include <sodium.h>

#include <atomic>

namespace server::passwords {

namespace {

    void initSodium()
    {
        // A function-local static, so sodium_init runs once, on the first call from any thread; if
        // it fails, this and every later call throws.
        static const bool ready = sodium_init() >= 0;
        if (!ready)
            throw EDatabaseError(QStringLiteral("The password library could not be initialised"));
    }

    // Interactive cost: a login stays well under a second on a station.
    constexpr unsigned long long OpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    constexpr size_t MemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

    std::atomic<quint64> g_argon2Runs { 0 };

} // namespace

QString hash(const QString &password, HashCost cost)
{
    initSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool minimal = cost == HashCost::Minimal;
    ++g_argon2Runs;
    if (crypto_pwhash_str(out, utf8.constData(), utf8.size(),
            minimal ? crypto_pwhash_OPSLIMIT_MIN : OpsLimit,
            minimal ? crypto_pwhash_MEMLIMIT_MIN : MemLimit)
        != 0)
        throw EDatabaseError(QStringLiteral("Not enough memory to encrypt the password"));
    return QString::fromLatin1(out);
}

bool verify(const QString &stored, const QString &password)
{
    initSodium();
    const QByteArray encoded = stored.toLatin1();
    // crypto_pwhash_str_verify needs a NUL-terminated string shorter than crypto_pwhash_STRBYTES,
    // so a longer value cannot be a stored form and is refused before any Argon2 work.
    if (encoded.isEmpty() || encoded.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    ++g_argon2Runs;
    return crypto_pwhash_str_verify(encoded.constData(), utf8.constData(), utf8.size()) == 0;
}

void spendVerificationTime(const QString &password)
{
    verify(unknownUserHash(), password);
}

QString unknownUserHash()
{
    // crypto_pwhash_str's encoding: memory in KiB, passes, one lane, then a
    // 16-byte salt and a 32-byte hash in unpadded Base64. The check costs
    // what the parameters say, whatever the salt and hash are.
    return QStringLiteral("$argon2id$v=19$m=%1,t=%2,p=1$%3$%4")
        .arg(MemLimit / 1024)
        .arg(OpsLimit)
        .arg(QString(22, u'A'), QString(43, u'A'));
}

quint64 argon2Runs()
{
    return g_argon2Runs;
}

} // namespace server::passwords

namespace server {

PasswordPolicy PasswordPolicy::read(const QString &dataFolder)
{
    PasswordPolicy policy;
    const QString cfgFile = databaseFilePath(dataFolder, Db::Cfg);
    auto setting = [&](const char *id, int &value) {
        const auto row = sql::firstRowOf(cfgFile, Sql::ReadSharedSetting.text,
            { QStringLiteral("PasswordPolicy"), QString::fromLatin1(id) });
        bool ok = false;
        // Example: "  12 " gives 12, while "twelve", "-3" or a missing row leave the default. "0"
        // is kept and, for the age or the threshold, turns that rule off.
        const int stored = row ? row->value(0).toString().trimmed().toInt(&ok) : 0;
        if (ok && stored >= 0)
            value = stored;
    };
    setting("MinimumLength", policy.minimumLength);
    setting("MaximumAgeDays", policy.maximumAgeDays);
    setting("LockoutThreshold", policy.lockoutThreshold);
    setting("LockoutMinutes", policy.lockoutMinutes);
    return policy;
}

} // namespace server
