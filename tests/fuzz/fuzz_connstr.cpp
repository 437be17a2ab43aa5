// Connection strings as a site's INI file or ConnectLib row gives them.
#include "FuzzInput.h"

#include "platform/sql/ConnectionString.h"
#include "platform/sql/EDatabaseError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Invalid UTF-8 sequences are replaced during decoding, so any byte input becomes some text.
    const QString text = QString::fromUtf8(fuzzBytes(data, size));
    // splitItems and redact run outside the try, so for this target they must not throw on any
    // text.
    ConnectionString::splitItems(text);
    ConnectionString::redact(text);
    // Only EDatabaseError from parse or the calls after it counts as a rejected input. Any other
    // exception ends the run as a crash.
    try {
        const ConnectionString parsed = ConnectionString::parse(text);
        parsed.value(QStringLiteral("Provider"));
        parsed.redacted();
        sqlServerOdbcConnectString(parsed, QStringLiteral("FreeTDS"));
    } catch (const EDatabaseError &) {
    }
    return 0;
}
