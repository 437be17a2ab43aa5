#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QString>

class QPagedPaintDevice;

// Paints text and rules on the pages of a paged device (a PDF file, a
// printer), measured in inches from the top left of the printable area.
// Shared by everything the program prints, so that every printout reads
// alike: DejaVu Sans, one line a cell, long values cut with an ellipsis.
class PagePainter {
public:
    // Throws naming `what` ("The report", ...) when the device refuses it.
    PagePainter(QPagedPaintDevice &device, const QString &what);

    double inches(double value) const { return value * m_dpi; }
    double width() const;
    double height() const;

    // No ligatures: text copied or searched from the file reads as typed
    // ("officer", not an "ffi" glyph).
    static QFont font(double points, bool bold = false);
    // Measures as printed on this device.
    QFontMetricsF metrics(const QFont &font) const;

    // One line at x, y (its top): line breaks in the value show as blanks;
    // with a width, cut to it and aligned in it.
    void text(double x, double y, const QString &value, const QFont &font, double width = 0,
        Qt::Alignment alignment = Qt::AlignLeft);
    // A line from (x1, y1) to (x2, y2), `weight` inches thick.
    void line(double x1, double y1, double x2, double y2, double weight,
        const QColor &colour = Qt::black);
    void box(double x, double y, double side, double weight);

    void newPage();
    void end() { m_painter.end(); }

private:
    QPagedPaintDevice &m_device;
    double m_dpi;
    QPainter m_painter;
};
