#pragma once

#include <QString>

// What the configuration module asks about the person signed in at this
// station. The access data module answers it; a reference never owns it.
class ICurrentUser {
public:
    // The login name; empty while nobody is signed in.
    virtual QString UserName() const = 0;
    // The trimmed primary agency abbreviation of a login; empty when none.
    virtual QString GetUserPrimaryAgency(const QString &sUserName) = 0;
    // The personnel number of a login; empty when none.
    virtual QString GetLoginPERNO(const QString &ALoginName) = 0;

protected:
    ~ICurrentUser() = default;
};
