#pragma once

#include "audit/AuditTrail.h"
#include "audit/AuditVerify.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Anchors: the heads of a site's audit trails, signed with an Ed25519 key
// (libsodium crypto_sign) that the stations never hold, and kept outside
// the database, one JSON line each in an anchor log. Someone who can write
// the database can recompute the hash chain, but cannot sign a head: a
// rewrite before an anchor, or rows removed after it, shows against the
// anchor. This unit makes keys, reads the heads, writes and reads anchor
// lines; it never holds a secret key longer than the signer that loaded it.
namespace audit {

// Makes a key pair: the secret key in `keyFile` (mode 0600), the public key
// beside it in `keyFile`.pub. Refuses to replace either.
void makeAnchorKey(const QString &keyFile);

// The public key beside a secret key file.
QString publicKeyFileOf(const QString &keyFile);

// A secret key, loaded from its file only when the file is the owner's
// alone and of the right size; wiped when the signer goes.
class AnchorSigner {
public:
    explicit AnchorSigner(const QString &keyFile);
    ~AnchorSigner();
    AnchorSigner(const AnchorSigner &) = delete;
    AnchorSigner &operator=(const AnchorSigner &) = delete;

    QByteArray publicKey() const;
    QByteArray sign(const QByteArray &message) const;

private:
    unsigned char *m_secret; // in memory libsodium keeps out of swap
};

// The public key in `file`, checked for its size.
QByteArray readPublicKey(const QString &file);

// The last row of one database's trail when it was read.
struct ChainHead {
    QString database;
    qint64 seqNo = 0; // 0: no rows yet
    QString rowHash;
    QString serverTime;
};

ChainHead readHead(const Session &session, const QString &database);

// One anchor log line: the site (its ServerKey and folder), the local time
// it was taken, each database's head, the public key and the signature
// over all of it.
QByteArray anchorLine(const QString &siteKey, const QString &siteFolder,
    const QList<ChainHead> &heads, const AnchorSigner &signer);

// Appends a line to the anchor log in one write, after a line feed when an
// earlier write was cut short, and flushes it to the disk.
void appendAnchorLine(const QString &logFile, const QByteArray &line);

// Hands a line to the system log.
void logAnchorLine(const QByteArray &line);

// What an anchor log holds for one site, checked against the public key.
struct AnchorLog {
    // database -> its heads from the anchors whose signatures hold, oldest
    // first.
    QHash<QString, QList<AnchoredHead>> heads;
    // Lines that fail the check: forged or altered, signed with another key.
    QStringList findings;
    // Lines passed over: cut short, not an anchor, another site's.
    QStringList notes;
    int anchors = 0; // lines of this site whose signatures hold
};

AnchorLog readAnchorLog(
    const QString &logFile, const QString &siteKey, const QByteArray &publicKey);

} // namespace audit
