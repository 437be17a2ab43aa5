#pragma once

#include "platform/Exception.h"

#include <QByteArray>

// Data that is not a JPEG image.
class EJPEG : public Exception {
public:
    using Exception::Exception;
};

// Whether the data is a JPEG from its start marker, through a frame header
// with its size, to its end marker (zero padding after it allowed).
bool IsWholeJpeg(const QByteArray &bytes);

// A JPEG picture held as its encoded bytes, as the database stores it. Core
// code only checks and carries it; windows decode it for display.
class TJPEGImage {
public:
    // Takes the bytes when they hold a whole JPEG image; otherwise raises
    // EJPEG saying what is wrong and keeps what it had.
    void LoadFromStream(const QByteArray &bytes);

    bool Empty() const { return m_data.isEmpty(); }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    const QByteArray &Data() const { return m_data; }

private:
    QByteArray m_data;
    int m_width = 0;
    int m_height = 0;
};
