#pragma once

#include <QString>

namespace reports {
class ReportTable;
struct ReportHeading;
} // namespace reports

// A report as `movelog-admin report` prints it: the title, its facts, then
// the table in columns, numbers to the right; masked as the table is, and
// every value escaped for the terminal (TerminalText).
QString reportText(const reports::ReportHeading &heading, const reports::ReportTable &table);
