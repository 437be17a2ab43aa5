// Our own parsers of a help file's records: the sitemaps of its contents
// and index, and its #SYSTEM record.
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "platform/help/ChmFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    ChmFile::parseSystem(bytes);
    try {
        ChmFile::parseSitemap(bytes);
    } catch (const Exception &) {
    }
    return 0;
}
