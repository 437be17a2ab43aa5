/*
 * Holds a QPainter begun on a paged device for the painter's whole life, and draws every call
 * through it in black unless a colour is given. Positions given to text, line and box are device
 * units; inches() converts inches to them with the device's vertical logical DPI, and line weights
 * go through it too. The constructor throws when begin fails, so every constructed object has an
 * active painter.
 */
#include "platform/print/PagePainter.h"

#include "platform/Exception.h"

#include <QPagedPaintDevice>

PagePainter::PagePainter(QPagedPaintDevice &device, const QString &what)
    : m_device(device)
    , m_dpi(device.logicalDpiY())
{
    if (!m_painter.begin(&m_device))
        throw Exception(QStringLiteral("%1 cannot be painted: the device refused it").arg(what));
}

double PagePainter::width() const
{
    return m_device.width();
}

double PagePainter::height() const
{
    return m_device.height();
}

QFont PagePainter::font(double points, bool bold)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

QFontMetricsF PagePainter::metrics(const QFont &font) const
{
    return QFontMetricsF(font, &m_device);
}

void PagePainter::text(double x, double y, const QString &value, const QFont &font, double width,
    Qt::Alignment alignment)
{
    m_painter.setFont(font);
    m_painter.setPen(Qt::black);
    const QFontMetricsF metrics = this->metrics(font);
    QString shown = value;
    // Carriage returns, line feeds and tabs all become blanks, so one value always draws as a
    // single line.
    shown.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    if (width > 0)
        shown = metrics.elidedText(shown, Qt::ElideRight, width);
    // Right alignment moves the text so its end meets x + width. For example, width 200 and an
    // advance of 150 start it at x + 50; with width 0 the text ends at x.
    if (alignment & Qt::AlignRight)
        x += width - metrics.horizontalAdvance(shown);
    // drawText places the baseline, so the ascent is added to make y the top of the line.
    m_painter.drawText(QPointF(x, y + metrics.ascent()), shown);
}

void PagePainter::line(
    double x1, double y1, double x2, double y2, double weight, const QColor &colour)
{
    m_painter.setPen(QPen(colour, inches(weight)));
    m_painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void PagePainter::box(double x, double y, double side, double weight)
{
    m_painter.setPen(QPen(Qt::black, inches(weight)));
    m_painter.drawRect(QRectF(x, y, side, side));
}

void PagePainter::newPage()
{
    m_device.newPage();
}
