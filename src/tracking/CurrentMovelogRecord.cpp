/*
 * Copies the data set's current row into a MovelogRecord, reading each column MovelogColumns lists
 * by its name.
 */
#include "CurrentMovelogRecord.h"

#include "platform/sql/SqlDataSet.h"

MovelogRecord CurrentMovelogRecord(SqlDataSet &dataSet)
{
    MovelogRecord record;
    for (const MovelogColumn column : MovelogColumns())
        SetMovelogValue(record, column, dataSet.FieldByName(MovelogColumnName(column)).Value());
    return record;
}
