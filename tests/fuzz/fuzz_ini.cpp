// The site INI reader over any file: decoding, sections, keys and values.
#include "FuzzInput.h"

#include "config/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The bytes sit in an in-memory file so that IniFile::load can open them by path.
    const FuzzInputFile file(data, size);
    // If the in-memory file could not be made or filled, the input is skipped.
    if (!file.isOpen())
        return 0;
    try {
        const IniFile ini = IniFile::load(file.path());
        // Reads a string, an integer with default -1 and a boolean with default false under three
        // section names, whether or not the sections exist.
        for (const char *section : { "Locations", "Connections", "Help" }) {
            const QString name = QLatin1String(section);
            ini.sectionExists(name);
            ini.readString(name, QStringLiteral("ConfigDir"));
            ini.readInteger(name, QStringLiteral("Timeout"), -1);
            ini.readBool(name, QStringLiteral("Enabled"), false);
        }
        // The whole input is also parsed as integer text, outside any INI structure.
        IniFile::parseInteger(QString::fromUtf8(fuzzBytes(data, size)));
    } catch (const EIniFileException &) {
    }
    return 0;
}
