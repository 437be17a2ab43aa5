/*
 * Answers login-name and access-level questions with one-value queries on the two connections it
 * is given, and returns the results trimmed and in upper case. The caching subclass puts a hash in
 * front of each lookup and falls through to the base class on a miss. ReportNumberAgency is a
 * plain text scan that finds an agency prefix.
 */
#include "access/UserAccessHelper.h"

#include "access/AccessStatements.h"

TUserAccessHelper::TUserAccessHelper(
    SqlConnection &AEmpMastConnection, SqlConnection &AUserAccessConnection)
    : FEmpMastConnection(AEmpMastConnection)
    , FUserAccessConnection(AUserAccessConnection)
{
}

QString TUserAccessHelper::GetAccessLevelByPerNo(
    const QString &APerNo, const QString &ASuite, const QString &AModule, const QString &ASection)
{
    if (APerNo.isEmpty())
        return NoAccessLevel;
    // Trimming and upper case let a stored "fa " compare equal to FullAccessLevel.
    const QString level = SingleValue(
        FUserAccessConnection, AccessSql::AccessLevelByPerNo, { APerNo, ASuite, AModule, ASection })
                              .toString()
                              .trimmed()
                              .toUpper();
    return level.isEmpty() ? NoAccessLevel : level;
}

QString TUserAccessHelper::GetLoginPerNo(const QString &ALoginName)
{
    if (ALoginName.isEmpty())
        return {};
    return SingleValue(FEmpMastConnection, AccessSql::LoginPerNo, { ALoginName })
        .toString()
        .trimmed()
        .toUpper();
}

QString TUserAccessCachingHelper::AccessLevelKey(
    const QString &APerNo, const QString &ASuite, const QString &AModule, const QString &ASection)
{
    // The control-character separator keeps ("A", "BC") apart from ("AB", "C"), which plain
    // joining would merge into one key.
    const QChar separator(0x1C);
    return APerNo + separator + ASuite + separator + AModule + separator + ASection;
}

QString TUserAccessCachingHelper::GetAccessLevelByPerNo(
    const QString &APerNo, const QString &ASuite, const QString &AModule, const QString &ASection)
{
    const QString key = AccessLevelKey(APerNo, ASuite, AModule, ASection);
    const auto cached = FPerNoAccessLevelCache.constFind(key);
    if (cached != FPerNoAccessLevelCache.constEnd())
        return *cached;
    const QString level
        = TUserAccessHelper::GetAccessLevelByPerNo(APerNo, ASuite, AModule, ASection);
    // "XX" answers are cached too, so a person without a grant is not asked again.
    FPerNoAccessLevelCache.insert(key, level);
    return level;
}

QString TUserAccessCachingHelper::GetLoginPerNo(const QString &ALoginName)
{
    const auto cached = FUserNamePerNoCache.constFind(ALoginName);
    if (cached != FUserNamePerNoCache.constEnd())
        return *cached;
    const QString perNo = TUserAccessHelper::GetLoginPerNo(ALoginName);
    // A name without a number is asked again: the user may be added meanwhile.
    if (!perNo.isEmpty())
        FUserNamePerNoCache.insert(ALoginName, perNo);
    return perNo;
}

QString ReportNumberAgency(const QString &AReportNumber)
{
    // Only the first five characters are scanned. "ABCD9" gives "ABCD", while "ABCDE1" gives empty
    // text because its digit comes sixth.
    const qsizetype scanned = std::min<qsizetype>(AReportNumber.size(), 5);
    for (qsizetype i = 0; i < scanned; ++i) {
        const QChar c = AReportNumber.at(i);
        // A digit at position 0 has no letters before it, so "12-345" gives empty text.
        if (c >= u'0' && c <= u'9')
            return i >= 1 && i <= 4 ? AReportNumber.left(i) : QString();
    }
    return {};
}
