// The help file reader over any bytes: open, read its contents and index,
// and read the pages they point at.
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "platform/help/ChmFile.h"

namespace {

// Pages read per input: enough to reach every kind of object, few enough
// to keep each run short.
constexpr int kPagesRead = 64;

void readPages(const ChmFile &file, const QList<ChmFile::Topic> &topics, int &budget)
{
    QList<const QList<ChmFile::Topic> *> pending { &topics };
    while (!pending.isEmpty()) {
        for (const ChmFile::Topic &topic : *pending.takeLast()) {
            if (budget-- <= 0)
                return;
            file.read(topic.local.left(topic.local.indexOf(u'#')));
            pending.append(&topic.children);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const ChmFile file(QStringLiteral("fuzz.chm"), fuzzBytes(data, size));
        int budget = kPagesRead;
        readPages(file, file.contents(), budget);
        readPages(file, file.index(), budget);
    } catch (const Exception &) {
    }
    return 0;
}
