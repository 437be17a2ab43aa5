#pragma once

#include <QHash>
#include <QString>

class SqlConnection;

// Access levels: a short upper-case code per personnel number for a suite,
// a module and a section. "XX" is no level.
inline const QString NoAccessLevel = QStringLiteral("XX");
inline const QString FullAccessLevel = QStringLiteral("FA");
inline const QString OtherAgencyAccessLevel = QStringLiteral("LA");

// The lookups behind the access levels: login name to personnel number,
// personnel number to level. Callers pass trimmed, upper-case texts.
class TUserAccessHelper {
public:
    TUserAccessHelper(SqlConnection &AEmpMastConnection, SqlConnection &AUserAccessConnection);
    virtual ~TUserAccessHelper() = default;

    TUserAccessHelper(const TUserAccessHelper &) = delete;
    TUserAccessHelper &operator=(const TUserAccessHelper &) = delete;

    SqlConnection &EmpMastConnection() const { return FEmpMastConnection; }
    SqlConnection &UserAccessConnection() const { return FUserAccessConnection; }

    // "XX" for an empty personnel number, no row or an empty level.
    virtual QString GetAccessLevelByPerNo(const QString &APerNo, const QString &ASuite,
        const QString &AModule, const QString &ASection);
    // Empty text for an empty name or no Users row.
    virtual QString GetLoginPerNo(const QString &ALoginName);

private:
    SqlConnection &FEmpMastConnection;
    SqlConnection &FUserAccessConnection;
};

// Remembers every answer for the helper's whole life: each login name (with
// a personnel number) and each level question reaches the server once, so a
// level changed on the server shows only in a program started afterwards.
class TUserAccessCachingHelper : public TUserAccessHelper {
public:
    using TUserAccessHelper::TUserAccessHelper;

    QString GetAccessLevelByPerNo(const QString &APerNo, const QString &ASuite,
        const QString &AModule, const QString &ASection) override;
    QString GetLoginPerNo(const QString &ALoginName) override;

    // The cache key of a level question: the four texts joined by U+001C.
    static QString AccessLevelKey(const QString &APerNo, const QString &ASuite,
        const QString &AModule, const QString &ASection);

private:
    QHash<QString, QString> FUserNamePerNoCache;
    QHash<QString, QString> FPerNoAccessLevelCache;
};

// The agency prefix of a report number: the letters before the first digit
// when that digit is among the first five characters and 1 to 4 letters
// precede it ("AB12-345" gives "AB"); else empty text.
QString ReportNumberAgency(const QString &AReportNumber);
