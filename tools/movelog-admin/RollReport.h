#pragma once

#include "roll/CountStore.h"
#include "roll/Roll.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The roll and the counts as movelog-admin prints them.

// The roll as `movelog-admin roll` prints it: lines for people, or JSON for
// programs (per facility a `totals` object with `inCustody`, `in`,
// `enRoute` and `unaccounted`, beside the locations with their inmates, the
// inmates en route and those unaccounted for). A juvenile's number, names,
// cell and bed are masked in both, as on a screen that may not show them.
QString rollText(const QList<roll::Roll> &rolls);
QByteArray rollJson(const QList<roll::Roll> &rolls);

// `count list`: one line per count, the latest first, with its key.
QString countListText(const QList<roll::RecordedCount> &counts);
// `count show`: the count and every line of it, juveniles masked.
QString countText(const roll::RecordedCount &count);
