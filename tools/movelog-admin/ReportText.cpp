/*
 * Renders a report as plain text: the escaped title, indented facts, then a table in columns.
 * Widths are measured first, over the column titles and every escaped cell, so the padding matches
 * what is printed. The line lambda then pads each cell, right-justifying number columns, and joins
 * the cells with two spaces.
 */
#include "ReportText.h"

#include "TerminalText.h"

#include "reports/ReportTable.h"

#include <QStringList>

QString reportText(const reports::ReportHeading &heading, const reports::ReportTable &table)
{
    using TerminalText::escaped;
    QString text = escaped(heading.title) + u'\n';
    for (const auto &[fact, value] : heading.facts)
        text += QStringLiteral("  %1: %2\n").arg(fact, escaped(value));
    text += u'\n';
    const auto cell = [&](qsizetype row, int column) { return escaped(table.text(row, column)); };

    const QList<reports::ReportColumn> columns = table.columns();
    // Each width starts at its title's length and grows to the longest escaped cell in that
    // column.
    QList<qsizetype> widths;
    for (const reports::ReportColumn &column : columns)
        widths << column.title.size();
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        for (int column = 0; column < columns.size(); ++column)
            widths[column] = std::max(widths[column], cell(row, column).size());
    }
    const auto line = [&](const auto &cell) {
        QStringList cells;
        for (int column = 0; column < columns.size(); ++column) {
            const QString value = cell(column);
            cells << (columns.at(column).number ? value.rightJustified(widths.at(column))
                                                : value.leftJustified(widths.at(column)));
        }
        QString joined = cells.join(QStringLiteral("  "));
        // Trailing spaces are trimmed so the padding of a left-justified last column does not end
        // the line.
        while (joined.endsWith(u' '))
            joined.chop(1);
        return joined + u'\n';
    };
    text += line([&](int column) { return columns.at(column).title; });
    for (qsizetype row = 0; row < table.rowCount(); ++row)
        text += line([&](int column) { return cell(row, column); });
    text += QStringLiteral("%1 row(s).\n").arg(table.rowCount());
    return text;
}
