// The check a booking photograph passes before the station keeps it.
#include "FuzzInput.h"

#include "platform/image/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    IsWholeJpeg(bytes);
    TJPEGImage image;
    try {
        image.LoadFromStream(bytes);
    } catch (const EJPEG &) {
    }
    return 0;
}
