/*
 * Turns a report table into CSV text, collecting the rows in a string and sending them to the
 * device in UTF-8 batches of RowsPerWrite rows, then the remainder; csvField applies the formula
 * guard and the quoting to each value.
 */
#include "reports/Csv.h"

#include "reports/ReportTable.h"

#include "platform/Exception.h"

#include <QIODevice>

namespace reports {

namespace {

    // Rows gathered before each write.
    constexpr qsizetype RowsPerWrite = 512;

    bool looksLikeFormula(const QString &text)
    {
        if (text.isEmpty())
            return false;
        const char16_t first = text.front().unicode();
        // Example: "-5" is written as "'-5", so negative numbers also come out as text.
        return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
            || first == u'\r';
    }

    void appendRow(QString &out, const QStringList &fields)
    {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += u',';
            out += csvField(fields.at(i));
        }
        out += QStringLiteral("\r\n");
    }

    void write(QIODevice &device, const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // A short write throws; the bytes already written stay on the device.
        if (device.write(bytes) != bytes.size())
            throw Exception(
                QStringLiteral("The CSV file cannot be written: %1").arg(device.errorString()));
    }

} // namespace

QString csvField(const QString &text)
{
    QString field = looksLikeFormula(text) ? u'\'' + text : text;
    // The quote check runs on the prefixed text. Example: a"b becomes "a""b".
    const bool quoted = field.contains(u',') || field.contains(u'"') || field.contains(u'\r')
        || field.contains(u'\n');
    if (!quoted)
        return field;
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

void writeCsv(const ReportTable &table, QIODevice &device)
{
    const QList<ReportColumn> columns = table.columns();
    QString out;
    QStringList fields;
    for (const ReportColumn &column : columns)
        fields << column.title;
    appendRow(out, fields);
    for (qsizetype row = 0; row < table.rowCount(); ++row) {
        fields.clear();
        for (int column = 0; column < columns.size(); ++column)
            fields << table.text(row, column);
        appendRow(out, fields);
        // Flushes after rows 511, 1023 and so on; the header goes out with the first batch.
        if (row % RowsPerWrite == RowsPerWrite - 1) {
            write(device, out);
            out.clear();
        }
    }
    write(device, out);
}

} // namespace reports
