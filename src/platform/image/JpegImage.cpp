/*
 * Checks that bytes hold a whole JPEG image and reads its width and height, without decoding the
 * picture. frameSize walks the marker segments up to the first frame header, endsWithEndMarker
 * checks the end-of-image marker, and wholeImage requires both. Each failure leaves its reason in
 * the string it is given.
 */
#include "platform/image/JpegImage.h"

#include <optional>

namespace {

struct FrameSize {
    int width;
    int height;
};

int byteAt(const QByteArray &bytes, qsizetype at)
{
    // Cast through unsigned char so bytes 0x80 and above read as 128 to 255 rather than as
    // negative values.
    return static_cast<unsigned char>(bytes.at(at));
}

int wordAt(const QByteArray &bytes, qsizetype at)
{
    // Big-endian, as JPEG stores lengths and sizes: the bytes 0x01 0xE0 give 480.
    return (byteAt(bytes, at) << 8) | byteAt(bytes, at + 1);
}

// Start-of-frame markers: C0 to CF except C4 (Huffman tables), C8 (reserved)
// and CC (arithmetic coding conditions).
bool isFrameMarker(int marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments from the start of image to the frame header.
std::optional<FrameSize> frameSize(const QByteArray &bytes, QString *why)
{
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || byteAt(bytes, 1) != 0xD8) {
        *why = QStringLiteral("no start-of-image marker");
        return std::nullopt;
    }
    qsizetype at = 2;
    while (at + 1 < bytes.size()) {
        if (byteAt(bytes, at) != 0xFF) {
            *why = QStringLiteral("no marker at byte %1").arg(at);
            return std::nullopt;
        }
        int marker = byteAt(bytes, at + 1);
        at += 2;
        // Any run of 0xFF before a marker is skipped; the marker is the first byte that is not
        // 0xFF.
        while (marker == 0xFF && at < bytes.size()) // fill bytes
            marker = byteAt(bytes, at++);
        if (marker == 0xD9 || marker == 0xDA)
            break; // end of image or scan data before any frame header
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // segments without a length
        if (at + 2 > bytes.size())
            break;
        // The length counts its own two bytes. With a segment whose length sits at byte 4 and
        // reads 16, the next marker is expected at byte 20.
        const int length = wordAt(bytes, at);
        if (length < 2 || at + length > bytes.size())
            break;
        if (isFrameMarker(marker)) {
            if (length < 7)
                break;
            // A frame header holds the length, one precision byte, then the height and the width
            // as words, at offsets 3 and 5 from the length.
            const int height = wordAt(bytes, at + 3);
            const int width = wordAt(bytes, at + 5);
            if (width == 0 || height == 0) {
                *why = QStringLiteral("a frame of %1 x %2 pixels").arg(width).arg(height);
                return std::nullopt;
            }
            return FrameSize { width, height };
        }
        at += length;
    }
    *why = QStringLiteral("no frame header in %1 bytes").arg(bytes.size());
    return std::nullopt;
}

// Some writers pad the file after the end marker.
bool endsWithEndMarker(const QByteArray &bytes)
{
    qsizetype end = bytes.size();
    // Trailing zero bytes are dropped first: "... FF D9 00 00" still counts as ending with the
    // marker.
    while (end > 2 && bytes.at(end - 1) == '\0')
        --end;
    return end >= 2 && byteAt(bytes, end - 2) == 0xFF && byteAt(bytes, end - 1) == 0xD9;
}

std::optional<FrameSize> wholeImage(const QByteArray &bytes, QString *why)
{
    const std::optional<FrameSize> size = frameSize(bytes, why);
    // The end marker is checked only once a frame size was found, so a frame error keeps its own
    // reason.
    if (size && !endsWithEndMarker(bytes)) {
        *why = QStringLiteral("no end-of-image marker; the data is cut off");
        return std::nullopt;
    }
    return size;
}

} // namespace

bool IsWholeJpeg(const QByteArray &bytes)
{
    QString why;
    return wholeImage(bytes, &why).has_value();
}

void TJPEGImage::LoadFromStream(const QByteArray &bytes)
{
    QString why;
    const std::optional<FrameSize> size = wholeImage(bytes, &why);
    // The exception is raised before any member is set, so a failed load leaves the old image as
    // it was.
    if (!size)
        throw EJPEG(QStringLiteral("The data is not a JPEG image: %1").arg(why));
    m_data = bytes;
    m_width = size->width;
    m_height = size->height;
}
