#pragma once

#include <QString>

class QIODevice;

// Comma-separated values as RFC 4180 has them, in UTF-8: a header row, CR LF
// after every row, a field in double quotes (quotes doubled) when it holds a
// comma, a quote or a line break. A field a spreadsheet would run as a
// formula (beginning with =, +, -, @, a tab or a carriage return) gets a
// leading ' so that it stays text. QtCore only.
namespace reports {

class ReportTable;

// One field as written.
QString csvField(const QString &text);

// Writes the table, its column titles first. Throws Exception naming the
// device's error when a write fails.
void writeCsv(const ReportTable &table, QIODevice &device);

} // namespace reports
