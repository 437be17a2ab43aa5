#pragma once

#include <QByteArray>
#include <QFrame>
#include <QImage>

// A photograph scaled to fit its box, keeping its proportions so a face is
// never distorted. Only a whole JPEG is shown: anything else, a truncated
// file included, leaves the box empty.
class PhotographView : public QFrame {
    Q_OBJECT

public:
    explicit PhotographView(QWidget *parent = nullptr);

    // True when the data was a whole JPEG and is now shown.
    bool SetJpeg(const QByteArray &data);
    void Clear();
    bool HasPicture() const { return !FImage.isNull(); }
    const QImage &Image() const { return FImage; }

    // The part of the box the picture fills.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage FImage;
};
