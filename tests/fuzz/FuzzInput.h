#pragma once

#include <QByteArray>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

// A fuzz input as the bytes of a file with a path, for readers that open
// files by name: held in memory, gone with the object.
class FuzzInputFile {
public:
    FuzzInputFile(const std::uint8_t *data, std::size_t size)
        : m_fd(memfd_create("fuzz-input", 0))
    {
        if (m_fd >= 0 && write(m_fd, data, size) != ssize_t(size)) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FuzzInputFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FuzzInputFile(const FuzzInputFile &) = delete;
    FuzzInputFile &operator=(const FuzzInputFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

private:
    int m_fd;
};

inline QByteArray fuzzBytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
