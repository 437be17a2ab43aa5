#pragma once

#include <QString>

// Password storage of the embedded server: libsodium's Argon2id, encoded
// with its own salt and cost, so stored values stay checkable when the
// cost is raised later.
namespace server::passwords {

enum class HashCost {
    Interactive, // what every password the server stores gets
    Minimal, // for test fixtures that store many; still verifiable, since
             // the stored form carries its own cost
};

// The stored form of `password`. Throws EDatabaseError when libsodium
// cannot get the memory the hash needs.
QString hash(const QString &password, HashCost cost = HashCost::Interactive);

// True when `password` matches the stored form; false for an empty or
// malformed stored value.
bool verify(const QString &stored, const QString &password);

// Spends the time of one verification, for a name that has no stored
// password, so a refusal takes as long whether or not the user exists.
void spendVerificationTime(const QString &password);

// What spendVerificationTime checks against: a stored form with the cost
// hash() gives every password, whose salt and hash no password produces.
// Fixed, so that no login pays for making it.
QString unknownUserHash();

// The Argon2 computations (hashes and checks) this process has run.
quint64 argon2Runs();

} // namespace server::passwords

namespace server {

// Password and login rules of a site, kept in SHAREDINI (group
// "PasswordPolicy") so an administrator can change them without a release.
struct PasswordPolicy {
    int minimumLength = 8;
    int maximumAgeDays = 90; // 0: passwords never expire
    int lockoutThreshold = 5; // failed attempts in a row; 0: no lockout
    int lockoutMinutes = 15;

    // The policy stored in the site's CFG database beside `dataFolder`;
    // a missing value (or database) keeps its default.
    static PasswordPolicy read(const QString &dataFolder);
};

} // namespace server
