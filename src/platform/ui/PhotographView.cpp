/*
 * Holds a decoded image and paints it scaled and centred in the frame's contents. Only a whole
 * JPEG replaces it; anything else leaves it null.
 */
#include "PhotographView.h"

#include "platform/image/JpegImage.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

PhotographView::PhotographView(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumSize(120, 150);
}

bool PhotographView::SetJpeg(const QByteArray &data)
{
    // Cleared first, so data that fails the check or the decode empties the box instead of keeping
    // the old picture.
    FImage = QImage();
    if (IsWholeJpeg(data)) {
        QBuffer buffer;
        buffer.setData(data);
        QImageReader reader(&buffer, "jpeg");
        FImage = reader.read();
    }
    update();
    return HasPicture();
}

void PhotographView::Clear()
{
    FImage = QImage();
    update();
}

QRect PhotographView::PictureRect() const
{
    const QRect box = contentsRect();
    if (FImage.isNull() || box.isEmpty())
        return {};
    // For example, a 400x600 image in a 200x200 box scales to 133x200 and sits (200 - 133) / 2 =
    // 33 pixels in from the left.
    const QSize size = FImage.size().scaled(box.size(), Qt::KeepAspectRatio);
    return QRect(box.topLeft()
            + QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2),
        size);
}

void PhotographView::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    if (FImage.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), FImage);
}
