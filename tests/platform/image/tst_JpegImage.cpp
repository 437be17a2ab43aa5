/*
 * Checks IsWholeJpeg and TJPEGImage::LoadFromStream against JPEG bytes written by Qt and against
 * short hand-made byte strings. Rows with a width of 0 must be refused by both. For them
 * IsWholeJpeg returns false, and LoadFromStream throws EJPEG and leaves the image empty. Accepted
 * rows must report the frame's size and keep the exact bytes given, and a refused load must leave
 * a picture already held unchanged.
 */
#include "platform/image/JpegImage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>

namespace {

// Encodes a solid red picture of the given size through QImageWriter; progressive selects
// progressive scans, so both kinds of frame are covered.
QByteArray encoded(int width, int height, bool progressive)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class tst_JpegImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("width"); // 0: refused
        QTest::addColumn<int>("height");
        QTest::newRow("baseline") << encoded(40, 30, false) << 40 << 30;
        QTest::newRow("progressive") << encoded(7, 300, true) << 7 << 300;
        // SOI, fill bytes, then a baseline frame header of 2 x 1 pixels.
        QTest::newRow("fill bytes before a marker")
            << hex("FFD8FFFFC0000B080001000201011100FFD9") << 2 << 1;
        // Zero bytes after the end marker are still accepted.
        QTest::newRow("padded after the end")
            << encoded(3, 4, false) + QByteArray(5, '\0') << 3 << 4;
        QTest::newRow("empty") << QByteArray() << 0 << 0;
        // Dropping the last two bytes removes the end marker.
        QTest::newRow("end marker missing") << encoded(3, 4, false).chopped(2) << 0 << 0;
        QTest::newRow("PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << 0 << 0;
        QTest::newRow("start of image only") << hex("FFD8FFD9") << 0 << 0;
        // Only the first 30 bytes of a whole file.
        QTest::newRow("cut off") << encoded(40, 30, false).left(30) << 0 << 0;
        QTest::newRow("frame without pixels") << hex("FFD8FFC0000B080000000201011100") << 0 << 0;
        QTest::newRow("segment longer than the data") << hex("FFD8FFE0FFFF0000") << 0 << 0;
        QTest::newRow("no marker after a segment") << hex("FFD8FFE000040000AB") << 0 << 0;
    }

    void load()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, width);
        QFETCH(int, height);
        QCOMPARE(IsWholeJpeg(bytes), width != 0);
        TJPEGImage image;
        if (width == 0) {
            QVERIFY_THROWS_EXCEPTION(EJPEG, image.LoadFromStream(bytes));
            QVERIFY(image.Empty());
            return;
        }
        image.LoadFromStream(bytes);
        QCOMPARE(image.Width(), width);
        QCOMPARE(image.Height(), height);
        // Data returns the bytes exactly as given, trailing padding included.
        QCOMPARE(image.Data(), bytes);
    }

    void refusedDataKeepsThePicture()
    {
        TJPEGImage image;
        const QByteArray picture = encoded(5, 6, false);
        image.LoadFromStream(picture);
        // A throwing load keeps the earlier picture's bytes and size.
        QVERIFY_THROWS_EXCEPTION(EJPEG, image.LoadFromStream(QByteArray("not a picture")));
        QCOMPARE(image.Data(), picture);
        QCOMPARE(image.Width(), 5);
    }
};

QTEST_GUILESS_MAIN(tst_JpegImage)
#include "tst_JpegImage.moc"
