/*
 * Reads a named ELF section from a module file through a read-only memory map, checking every
 * header and offset against the file size, and parses its key=value texts into a hash. setFilePath
 * does the whole read at once, so Valid and Value reflect the file as it was at that moment. A
 * file that cannot be opened or mapped, is not ELF, is of another class or lacks the section
 * leaves Valid false, and every key then reads ValueNotAvailable.
 */
#include "VersionInfo.h"

#include <QFile>

#include <elf.h>

#include <cstring>
#include <optional>

namespace {

constexpr char kSectionName[] = ".movelog_version";

template <typename T> std::optional<T> readStruct(const QByteArray &data, quint64 offset)
{
    // Written as a subtraction so that offset plus size cannot wrap. Example: 100 bytes, offset
    // 96, an 8-byte T gives 4 < 8, so nothing is read.
    if (offset > quint64(data.size()) || quint64(data.size()) - offset < sizeof(T))
        return std::nullopt;
    T value;
    // Copied rather than cast, because an offset in the file need not be aligned for T.
    std::memcpy(&value, data.constData() + offset, sizeof(T));
    return value;
}

// The bytes of the named section of an ELF image of one class; every offset
// is checked, since any file on disk may be handed in.
template <typename Ehdr, typename Shdr>
std::optional<QByteArray> sectionOf(const QByteArray &image, const char *name)
{
    const auto header = readStruct<Ehdr>(image, 0);
    // The entry size must match Shdr for the indexing below to be valid, and the name table's
    // index must point at an existing header.
    if (!header || header->e_shentsize != sizeof(Shdr) || header->e_shstrndx == SHN_UNDEF
        || header->e_shstrndx >= header->e_shnum)
        return std::nullopt;
    auto sectionHeader = [&](quint64 index) {
        return readStruct<Shdr>(image, quint64(header->e_shoff) + index * sizeof(Shdr));
    };
    const auto names = sectionHeader(header->e_shstrndx);
    if (!names || names->sh_offset > quint64(image.size())
        || names->sh_size > quint64(image.size()) - names->sh_offset)
        return std::nullopt;
    const QByteArray nameTable = image.mid(qsizetype(names->sh_offset), qsizetype(names->sh_size));
    for (quint64 i = 0; i < header->e_shnum; ++i) {
        const auto section = sectionHeader(i);
        if (!section)
            return std::nullopt;
        // A name offset outside the table is skipped, as is a NOBITS section, which has no bytes
        // in the file.
        if (section->sh_name >= quint64(nameTable.size()) || section->sh_type == SHT_NOBITS)
            continue;
        if (std::strcmp(nameTable.constData() + section->sh_name, name) != 0)
            continue;
        if (section->sh_offset > quint64(image.size())
            || section->sh_size > quint64(image.size()) - section->sh_offset)
            return std::nullopt;
        // The first section with a matching name is used.
        return image.mid(qsizetype(section->sh_offset), qsizetype(section->sh_size));
    }
    return std::nullopt;
}

std::optional<QByteArray> versionSection(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return std::nullopt;
    const QByteArray image
        = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    if (image.size() < EI_NIDENT || std::memcmp(image.constData(), ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    std::optional<QByteArray> section;
    // An image of any other class gives no section.
    if (image[EI_CLASS] == ELFCLASS64)
        section = sectionOf<Elf64_Ehdr, Elf64_Shdr>(image, kSectionName);
    else if (image[EI_CLASS] == ELFCLASS32)
        section = sectionOf<Elf32_Ehdr, Elf32_Shdr>(image, kSectionName);
    // Detach from the mapping before it goes away with the file.
    if (section)
        section->detach();
    return section;
}

// The section holds "key=value" texts, each ended by a zero byte.
QHash<QString, QString> parseSection(const QByteArray &section)
{
    QHash<QString, QString> values;
    // The final terminator leaves an empty piece, which has no '=' and is dropped. An entry with
    // an empty key such as "=x" is dropped too, and a repeated key keeps its last value. Example:
    // "FileVersion=1.2" gives FileVersion → "1.2".
    for (const QByteArray &entry : section.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            values.insert(
                QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return values;
}

} // namespace

QString TVersionInfo::ValueNotAvailable()
{
    return QStringLiteral("Value Not Available");
}

void TVersionInfo::setFilePath(const QString &filePath)
{
    FFilePath = filePath;
    const std::optional<QByteArray> section = versionSection(filePath);
    // Valid means the section was found, even when it holds no entries.
    FValid = section.has_value();
    FValues = section ? parseSection(*section) : QHash<QString, QString>();
}

QString TVersionInfo::Value(const QString &key) const
{
    return FValues.value(key, ValueNotAvailable());
}
