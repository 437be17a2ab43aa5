/*
 * Defines the error for a location record changed by another station and two comparisons the
 * stores share: booking numbers with trailing blanks dropped, and a record's decision columns.
 */
#include "IMovelogStore.h"

ERecordChangedError::ERecordChangedError(const QString &bookNo)
    : EDatabaseError(QStringLiteral("The location record of booking %1 was changed by another "
                                    "station; nothing was written.")
                         .arg(bookNo))
{
}

QString ComparableBookNo(const QString &bookNo)
{
    qsizetype end = bookNo.size();
    // Only spaces at the end are dropped, so "A12  " gives "A12"; leading blanks and tabs stay.
    while (end > 0 && bookNo.at(end - 1) == u' ')
        --end;
    return bookNo.left(end);
}

bool SameDecisionColumns(const MovelogRecord &stored, const MovelogRecord &decided)
{
    return stored.Active == decided.Active && stored.Status == decided.Status
        && stored.Location == decided.Location && stored.NextLocation == decided.NextLocation;
}
