/*
 * A paint device whose engine only collects the string of each text item drawn on it.
 * RenderedCellTexts points a painter at one such device, has the view's delegate paint one cell
 * into a rectangle of the device's own 300 by 40 size, and returns the strings in the order they
 * were drawn.
 */
#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QStringList>

// A paint device that keeps the text drawn on it, so a cell can be rendered
// through the delegate and read back.
class TextRecorder final : public QPaintDevice {
public:
    QStringList texts() const { return m_engine.texts; }

    // The engine is mutable because this const override must return a non-const pointer, so every
    // painter on this device records into the same list.
    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    // Reports a 300 by 40 surface at 96 dpi with a device pixel ratio of 1. Any metric not listed
    // reads as 0.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 300;
        case PdmHeight:
            return 40;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 1 << 24;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override { }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        // Text is the only thing kept: pixmaps are dropped and state changes are ignored.
        void drawTextItem(const QPointF &, const QTextItem &item) override { texts << item.text(); }
        Type type() const override { return User; }

        QStringList texts;
    };
    mutable Engine m_engine;
};

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionViewItem>

// The texts a view's delegate draws for one cell.
inline QStringList RenderedCellTexts(QAbstractItemView *view, const QModelIndex &index)
{
    TextRecorder device;
    QPainter painter(&device);
    QStyleOptionViewItem option;
    option.initFrom(view->viewport());
    // This matches the size the device reports, so the delegate lays the cell out within it.
    option.rect = QRect(0, 0, 300, 40);
    option.widget = view;
    option.font = view->font();
    view->itemDelegate()->paint(&painter, option, index);
    // The painter is ended before the collected texts are read.
    painter.end();
    return device.texts();
}
