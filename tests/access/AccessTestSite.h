#pragma once

#include "SiteAdmin.h"
#include "SiteIni.h"

#include "platform/clock/Clock.h"

#include <QTemporaryDir>

// A site made and peopled by the site tool, as an administrator would:
// JDOE (agency AB), O'BRIEN (a quote in the name, no agency) and EXPIRED
// (must change the password at the next login).
class AccessTestSite {
public:
    static inline const QString Password = QStringLiteral("SECRET123A");

    AccessTestSite()
    {
        SiteAdmin::createSite(m_dir.path(), false);
        m_admin = std::make_unique<SiteAdmin>(m_dir.path(), SystemClock::instance());
        addUser({ QStringLiteral("JDOE"), QStringLiteral("1001"), QStringLiteral("JOHN"),
            QStringLiteral("DOE"), QStringLiteral("AB"), {}, Password, false });
        addUser({ QStringLiteral("O'BRIEN"), QStringLiteral("1002"), QStringLiteral("PAT"),
            QStringLiteral("O'BRIEN"), {}, {}, Password, false });
        addUser({ QStringLiteral("EXPIRED"), QStringLiteral("1003"), QStringLiteral("OLD"),
            QStringLiteral("TIMER"), QStringLiteral("AB"), {}, Password, true });
    }

    SiteAdmin &admin() { return *m_admin; }
    QString orvikIni() const { return m_admin->layout().orvikIni; }
    QString dataFolder() const { return m_admin->dataFolder(); }

    void addUser(const NewUser &user) { m_admin->addUser(user); }

    void setUserAccess(const char *key, bool on) const
    {
        SiteIni::setValue(orvikIni(), QStringLiteral("UserAccess"), QString::fromLatin1(key),
            on ? QStringLiteral("1") : QStringLiteral("0"));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SiteAdmin> m_admin;
};
