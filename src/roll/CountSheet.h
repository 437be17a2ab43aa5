#pragma once

#include "roll/Roll.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QPagedPaintDevice;

// The paper an officer counts one location from: facility, location, time
// and officer, the inmates the log expects there with booking number,
// name, cell and bed and a box to tick, the totals and a signature line.
// Painted on a PDF writer or a printer alike; owns nothing, reads nothing.
namespace roll {

struct CountSheet {
    QString facility;
    QString facilityDescription;
    QString location; // empty: the whole facility
    QDateTime time;
    QString officer;
    QList<Inmate> expected;
    // The viewer may not see juveniles (juvenile-view level "XX"): their
    // numbers, names, cells and beds are masked.
    bool maskJuveniles = false;
};

// Paints the sheet on `device`, as many pages as the list needs.
void paintCountSheet(const CountSheet &sheet, QPagedPaintDevice &device);

// Writes the sheet as a PDF file (US Letter); throws Exception naming the
// file when it cannot be written.
void writeCountSheetPdf(const CountSheet &sheet, const QString &path);

} // namespace roll
