#pragma once

#include "tracking/MovelogRecord.h"

class SqlDataSet;

// The record a dataset holding every Movelog column is on.
MovelogRecord CurrentMovelogRecord(SqlDataSet &dataSet);
