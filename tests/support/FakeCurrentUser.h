#pragma once

#include "config/CurrentUser.h"

#include <QHash>
#include <QString>

// A signed-in user as the access data module would answer for it.
class FakeCurrentUser final : public ICurrentUser {
public:
    QString name;
    QHash<QString, QString> primaryAgencies; // login -> abbreviation
    QString perNo;
    int agencyQuestions = 0;

    QString UserName() const override { return name; }
    QString GetUserPrimaryAgency(const QString &sUserName) override
    {
        ++agencyQuestions;
        return primaryAgencies.value(sUserName);
    }
    QString GetLoginPERNO(const QString &) override { return perNo; }
};
