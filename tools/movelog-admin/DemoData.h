#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class SiteAdmin;
class IClock;

struct DemoOptions {
    // Empty: a password is generated.
    QString officerPassword;
    QString clerkPassword;
    QString supervisorPassword;
    // The operating-system account that logs in as the demo officer.
    QString windowsUserName;
    int bookings = 200;
};

struct DemoAccount {
    QString userName;
    QString password;
    QString role;
};

// Fills a new site with a demo agency, facilities, locations, bookings with
// photographs, movement history and three users. Refuses a site that
// already holds agencies or bookings. Gives the accounts made, with their
// passwords, for the caller to show once.
QList<DemoAccount> seedDemo(SiteAdmin &admin, const DemoOptions &options, const IClock &clock);

// A drawn portrait for a booking, as JPEG; `seed` picks its looks.
QByteArray demoPhotograph(quint32 seed, const QString &hair);

// The demo agency's badge, as JPEG.
QByteArray demoLogo();
