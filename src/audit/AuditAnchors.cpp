/*
 * Makes and loads Ed25519 key pairs with libsodium, reads the last row of a database's audit
 * chain, and builds, signs, appends and reads back anchor lines of compact JSON. anchorLine takes
 * readHead results and an AnchorSigner, appendAnchorLine stores the line on disk, and
 * logAnchorLine copies it to the system log; readAnchorLog later passes every line through
 * checkLine against a site key and a public key. Signing and checking agree on one rule: the
 * signed bytes are SignedPrefix, then the line up to the signature member, then a closing brace.
 * Each entry point that uses libsodium runs initSodium first, and every failure is thrown as an
 * Exception whose message names the file.
 */
#include "AuditAnchors.h"

#include "AuditStatements.h"

#include "platform/Exception.h"
#include "platform/json/CompactJson.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace audit {

namespace {

    // Signed ahead of every line's text, so that a signature made for
    // anything else never passes for an anchor's.
    constexpr QByteArrayView SignedPrefix = "movelog-anchor\n";
    // The line ends with the signature member: what comes before it, closed,
    // is what was signed.
    constexpr QByteArrayView SignatureMember = ",\"signature\":\"";
    // The value of the "anchor" member. checkLine treats a line with any other value as not being
    // an anchor, which gives a note rather than a finding.
    constexpr int FormatVersion = 1;

    QString shownPath(const QString &path)
    {
        return QDir::toNativeSeparators(path);
    }

    QString systemError()
    {
        // Reads errno when it is called, so each caller builds its message straight after the
        // system call that failed.
        return QString::fromLocal8Bit(std::strerror(errno));
    }

    void initSodium()
    {
        // sodium_init returns 0 the first time, 1 when libsodium has already started and -1 on
        // failure. Calling it before every use is therefore harmless, and only a negative result
        // stops.
        if (sodium_init() < 0)
            throw Exception(QStringLiteral("The signing library (libsodium) could not start"));
    }

    // Closes a file descriptor on every way out.
    class Descriptor {
    public:
        explicit Descriptor(int fd)
            : m_fd(fd)
        {
        }
        ~Descriptor()
        {
            // A failed open leaves -1, which is never passed to close.
            if (m_fd >= 0)
                ::close(m_fd);
        }
        // Copying is refused so that two objects never close the same descriptor.
        Descriptor(const Descriptor &) = delete;
        Descriptor &operator=(const Descriptor &) = delete;
        int get() const { return m_fd; }

    private:
        int m_fd;
    };

    void writeAll(int fd, const void *data, size_t size, const QString &path)
    {
        const char *at = static_cast<const char *>(data);
        // write may take fewer bytes than asked for, so the loop resumes where it stopped. For 100
        // bytes, a first write of 60 moves `at` on by 60 and leaves 40 to write. EINTR is retried,
        // and a result of 0 counts as failure so the loop cannot spin.
        while (size > 0) {
            const ssize_t written = ::write(fd, at, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw Exception(
                    QStringLiteral("Cannot write %1: %2").arg(shownPath(path), systemError()));
            at += written;
            size -= size_t(written);
        }
        // Once this returns, the bytes are on the disk and not only in the page cache.
        if (::fsync(fd) != 0)
            throw Exception(QStringLiteral("Cannot write %1 to the disk: %2")
                                .arg(shownPath(path), systemError()));
    }

    // A new file of exactly `mode`, whatever the umask; refused when the
    // name is taken.
    void writeNewFile(const QString &path, mode_t mode, const void *data, size_t size)
    {
        // With O_CREAT, O_EXCL fails with EEXIST when the name exists. O_NOFOLLOW refuses a
        // symbolic link as the last component, and O_CLOEXEC keeps the descriptor out of child
        // processes.
        const Descriptor fd(::open(QFile::encodeName(path).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                throw Exception(QStringLiteral("%1 exists already; a key is never replaced (the "
                                               "anchors signed with it need its public key)")
                                    .arg(shownPath(path)));
            throw Exception(
                QStringLiteral("Cannot create %1: %2").arg(shownPath(path), systemError()));
        }
        // open's mode is reduced by the umask; fchmod then sets exactly `mode`, such as 0600 for a
        // secret key.
        if (::fchmod(fd.get(), mode) != 0)
            throw Exception(QStringLiteral("Cannot set the mode of %1: %2")
                                .arg(shownPath(path), systemError()));
        writeAll(fd.get(), data, size, path);
    }

    // A key file's whole content, which must be `size` bytes.
    QByteArray readKeyFile(const QString &path, qsizetype size, const char *what)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot read the %1 %2: %3")
                                .arg(QLatin1String(what), shownPath(path), file.errorString()));
        // One byte more than a key tells a longer file from a key.
        QByteArray bytes = file.read(size + 1);
        // Reading size + 1 bytes tells files apart. For a 64-byte secret key, a file of exactly 64
        // bytes passes, while a longer file reads 65 bytes and a shorter one reads fewer, and both
        // are refused.
        if (bytes.size() != size)
            throw Exception(QStringLiteral("The %1 %2 is not %3 bytes long: it is no key made by "
                                           "movelog-admin audit keygen")
                                .arg(QLatin1String(what), shownPath(path))
                                .arg(size));
        return bytes;
    }

    QString hex(QByteArrayView bytes)
    {
        // Lowercase hex, two characters per byte; readers compare keys after decoding, so letter
        // case does not matter to them.
        return QString::fromLatin1(bytes.toByteArray().toHex());
    }

    // Local time with its offset from UTC, so readers elsewhere can place it.
    QString localNow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    }

} // namespace

QString publicKeyFileOf(const QString &keyFile)
{
    // "anchor.key" gives "anchor.key.pub".
    return keyFile + QStringLiteral(".pub");
}

void makeAnchorKey(const QString &keyFile)
{
    initSodium();
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    // The secret lives in libsodium's guarded allocation, never in an ordinary buffer.
    unsigned char *secret = static_cast<unsigned char *>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    if (!secret)
        throw Exception(QStringLiteral("No memory for a secret key"));
    // sodium_free zeroes the memory before freeing it, on every exit including the throws below.
    const auto wipe = qScopeGuard([secret] { sodium_free(secret); });
    crypto_sign_keypair(publicKey, secret);
    const QString publicFile = publicKeyFileOf(keyFile);
    // Both names are checked before either file is written, so a taken public-key name leaves no
    // new secret file behind. O_EXCL in writeNewFile still refuses a name taken after this check.
    for (const QString &file : { keyFile, publicFile }) {
        if (QFileInfo::exists(file))
            throw Exception(QStringLiteral("%1 exists already; a key is never replaced (the "
                                           "anchors signed with it need its public key)")
                                .arg(shownPath(file)));
    }
    // The secret key is private to its owner; the public key may be read by anyone.
    writeNewFile(keyFile, 0600, secret, crypto_sign_SECRETKEYBYTES);
    writeNewFile(publicFile, 0644, publicKey, sizeof publicKey);
}

AnchorSigner::AnchorSigner(const QString &keyFile)
    : m_secret(nullptr)
{
    initSodium();
    struct stat info { };
    // stat follows a symbolic link, so the permissions checked are those of the file it points to.
    if (::stat(QFile::encodeName(keyFile).constData(), &info) != 0)
        throw Exception(QStringLiteral("Cannot read the secret key %1: %2")
                            .arg(shownPath(keyFile), systemError()));
    // Any group or other permission bit refuses the key. The message says "readable" when a read
    // bit is set and "usable" otherwise, with the mode in four octal digits: 0640 gives "readable
    // (mode 0640)", and 0620 gives "usable (mode 0620)".
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        throw Exception(QStringLiteral("the secret key %1 is %2 by others (mode %3); only its "
                                       "owner may have it (chmod 600)")
                            .arg(shownPath(keyFile),
                                info.st_mode & (S_IRGRP | S_IROTH) ? QStringLiteral("readable")
                                                                   : QStringLiteral("usable"))
                            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    QByteArray bytes = readKeyFile(keyFile, crypto_sign_SECRETKEYBYTES, "secret key");
    // The copy in the QByteArray sits in ordinary memory, so this guard zeroes it on every exit.
    const auto wipeRead = qScopeGuard([&bytes] { sodium_memzero(bytes.data(), bytes.size()); });
    m_secret = static_cast<unsigned char *>(sodium_malloc(crypto_sign_SECRETKEYBYTES));
    if (!m_secret)
        throw Exception(QStringLiteral("No memory for a secret key"));
    std::memcpy(m_secret, bytes.constData(), crypto_sign_SECRETKEYBYTES);
    // The secret key ends with its public key: a file cut and pasted
    // together from two keys would sign what no public key verifies.
    unsigned char seed[crypto_sign_SEEDBYTES];
    unsigned char derivedPublic[crypto_sign_PUBLICKEYBYTES];
    unsigned char derivedSecret[crypto_sign_SECRETKEYBYTES];
    // The seed is taken from the secret key and a fresh pair is made from it. The full 64 bytes
    // are then compared with sodium_memcmp, which runs in constant time.
    crypto_sign_ed25519_sk_to_seed(seed, m_secret);
    crypto_sign_seed_keypair(derivedPublic, derivedSecret, seed);
    const bool whole = sodium_memcmp(derivedSecret, m_secret, crypto_sign_SECRETKEYBYTES) == 0;
    // The temporaries are wiped before the possible throw, so no copy of the key is left on the
    // stack.
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(derivedSecret, sizeof derivedSecret);
    if (!whole) {
        // A constructor that throws never reaches the destructor, so the guarded memory is freed
        // here.
        sodium_free(m_secret);
        throw Exception(QStringLiteral("The secret key %1 is damaged: its two halves do not belong "
                                       "together")
                            .arg(shownPath(keyFile)));
    }
}

AnchorSigner::~AnchorSigner()
{
    sodium_free(m_secret);
}

QByteArray AnchorSigner::publicKey() const
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    // Derived from the secret key in memory; no file is read.
    crypto_sign_ed25519_sk_to_pk(publicKey, m_secret);
    return QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey);
}

QByteArray AnchorSigner::sign(const QByteArray &message) const
{
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    // The signature is detached and always 64 bytes, so the length output is not asked for.
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
        m_secret);
    return signature;
}

QByteArray readPublicKey(const QString &file)
{
    initSodium();
    return readKeyFile(file, crypto_sign_PUBLICKEYBYTES, "public key");
}

ChainHead readHead(const Session &session, const QString &database)
{
    ChainHead head;
    head.database = database;
    {
        const QString &sql = AuditSql::Head.text(session.dialect());
        SqlRows rows = session.run(sql, {});
        // With no rows, seqNo stays 0 and rowHash stays empty, which is what ChainHead means by a
        // trail with no rows yet.
        if (rows.next()) {
            const Entry last = entryOf(rows);
            head.seqNo = last.seqNo;
            head.rowHash = last.rowHash;
        }
        session.recycle(sql, std::move(rows));
    }
    // The braces above end the first query's names, so `sql` can be declared again for the
    // server-time query.
    const QString &sql = AuditSql::ServerTime.text(session.dialect());
    SqlRows time = session.run(sql, {});
    // serverTime stays empty when the query returns no row.
    if (time.next())
        head.serverTime = time.value(0).toString();
    session.recycle(sql, std::move(time));
    return head;
}

QByteArray anchorLine(const QString &siteKey, const QString &siteFolder,
    const QList<ChainHead> &heads, const AnchorSigner &signer)
{
    CompactJson json;
    // Members are written in a fixed order, and "key" comes last before the signature, so the
    // signed text is the whole line except the signature member.
    json.beginObject()
        .key(u"anchor")
        .integer(FormatVersion)
        .key(u"site")
        .string(siteKey)
        .key(u"folder")
        .string(siteFolder)
        .key(u"takenAt")
        .string(localNow())
        .key(u"heads")
        .beginArray();
    for (const ChainHead &head : heads) {
        json.beginObject()
            .key(u"database")
            .string(head.database)
            .key(u"seqNo")
            .integer(head.seqNo)
            .key(u"rowHash")
            .string(head.rowHash)
            .key(u"serverTime")
            .string(head.serverTime)
            .endObject();
    }
    json.endArray().key(u"key").string(hex(signer.publicKey()));
    // The signature covers the text up to here, closed as an object.
    const QByteArray signedText = json.text() + '}';
    const QByteArray signature = signer.sign(SignedPrefix.toByteArray() + signedText);
    // The line ends in the form ,"signature":"<128 hex characters>"} which is the layout checkLine
    // takes apart.
    return json.text() + SignatureMember.toByteArray() + signature.toHex() + "\"}";
}

void appendAnchorLine(const QString &logFile, const QByteArray &line)
{
    // O_APPEND places every write at the current end of the file. The 0640 mode applies only when
    // the file is created and is reduced by the umask; an existing log keeps its own mode.
    const Descriptor fd(::open(QFile::encodeName(logFile).constData(),
        O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640));
    if (fd.get() < 0)
        throw Exception(QStringLiteral("Cannot open the anchor log %1: %2")
                            .arg(shownPath(logFile), systemError()));
    QByteArray text = line + '\n';
    struct stat info { };
    char last = '\n';
    // When the file is not empty and its last byte is no line feed, a line feed goes first. The
    // cut line then ends in a line feed, so readAnchorLog reports it as not an anchor rather than
    // as cut short.
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0
        && ::pread(fd.get(), &last, 1, info.st_size - 1) == 1 && last != '\n')
        text.prepend('\n'); // an earlier line was cut short: this one starts clean
    writeAll(fd.get(), text.constData(), size_t(text.size()), logFile);
}

void logAnchorLine(const QByteArray &line)
{
    // The log is opened with the "movelog-admin" name and the process id, and closed again after
    // each line.
    openlog("movelog-admin", LOG_PID, LOG_USER);
    syslog(LOG_NOTICE, "audit anchor %s", line.constData());
    closelog();
}

namespace {

    // One line of the log, checked; the reason it is passed over otherwise.
    struct LineCheck {
        // Every return of checkLine sets exactly one of the three: an anchor whose signature
        // holds, a finding, or a note.
        std::optional<QJsonObject> anchor;
        QString finding;
        QString note;
    };

    LineCheck checkLine(
        const QByteArray &line, bool complete, const QString &siteKey, const QByteArray &publicKey)
    {
        LineCheck check;
        // Text that is not JSON, or not an object, gives an empty object and falls into the first
        // case.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The last occurrence is used because the signature member is written last.
        const qsizetype signatureAt = line.lastIndexOf(SignatureMember);
        if (object.isEmpty() || signatureAt < 0
            || object.value(u"anchor").toInt() != FormatVersion) {
            check.note = complete ? QStringLiteral("is not an anchor; passed over")
                                  : QStringLiteral("is cut short (its write did not end); passed "
                                                   "over");
            return check;
        }
        if (object.value(u"site").toString() != siteKey) {
            check.note
                = QStringLiteral("is an anchor of another site (%1, %2); passed over")
                      .arg(object.value(u"site").toString(), object.value(u"folder").toString());
            return check;
        }
        const QByteArray lineKey = QByteArray::fromHex(object.value(u"key").toString().toLatin1());
        // The keys are compared as bytes after decoding, so a difference only in the case of the
        // hex letters still matches.
        if (lineKey != publicKey) {
            check.finding = QStringLiteral("was signed with another key (%1), not with the public "
                                           "key given (%2): it is no anchor of this site's key")
                                .arg(object.value(u"key").toString(), hex(publicKey));
            return check;
        }
        const QByteArray signature
            = QByteArray::fromHex(line.mid(signatureAt + SignatureMember.size()).chopped(2));
        const QByteArray signedText = SignedPrefix.toByteArray() + line.left(signatureAt) + '}';
        if (signature.size() != crypto_sign_BYTES || !line.endsWith("\"}")
            || crypto_sign_verify_detached(
                   reinterpret_cast<const unsigned char *>(signature.constData()),
                   reinterpret_cast<const unsigned char *>(signedText.constData()),
                   size_t(signedText.size()),
                   reinterpret_cast<const unsigned char *>(publicKey.constData()))
                != 0) {
            check.finding = QStringLiteral("has a signature that does not verify: the line was "
                                           "forged or altered");
            return check;
        }
        check.anchor = object;
        return check;
    }

} // namespace

AnchorLog readAnchorLog(const QString &logFile, const QString &siteKey, const QByteArray &publicKey)
{
    initSodium();
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the anchor log %1: %2")
                            .arg(shownPath(logFile), file.errorString()));
    AnchorLog log;
    // The count includes blank lines, so the numbers in findings and notes match the file's own
    // lines.
    int number = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        ++number;
        // Only a last line with no line feed counts as incomplete.
        const bool complete = line.endsWith('\n');
        if (complete)
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const LineCheck check = checkLine(line, complete, siteKey, publicKey);
        const QString where
            = QStringLiteral("anchor %1 (line %1 of %2)").arg(number).arg(shownPath(logFile));
        if (!check.finding.isEmpty())
            log.findings << QStringLiteral("%1 %2").arg(where, check.finding);
        if (!check.note.isEmpty())
            log.notes << QStringLiteral("Line %1 of %2 %3")
                             .arg(number)
                             .arg(shownPath(logFile), check.note);
        if (!check.anchor)
            continue;
        ++log.anchors;
        const QString takenAt = check.anchor->value(u"takenAt").toString();
        // Heads are added in the order their lines stand in the file.
        for (const QJsonValue &value : check.anchor->value(u"heads").toArray()) {
            const QJsonObject head = value.toObject();
            // JSON numbers are read as doubles and then cast to qint64.
            log.heads[head.value(u"database").toString()] << AnchoredHead { number, takenAt,
                qint64(head.value(u"seqNo").toDouble()), head.value(u"rowHash").toString() };
        }
    }
    return log;
}

} // namespace audit
