#include "StackTrace.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t offset = 0;
    QString path;
};

// Lines of /proc/<pid>/maps: "start-end perms offset dev inode path".
QList<Mapping> parseMaps(const QByteArray &maps)
{
    QList<Mapping> result;
    for (const QByteArray &line : maps.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || !fields[5].startsWith('/'))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        if (range.size() != 2)
            continue;
        Mapping m;
        m.start = range[0].toULongLong(nullptr, 16);
        m.end = range[1].toULongLong(nullptr, 16);
        m.offset = fields[2].toULongLong(nullptr, 16);
        // A path may hold blanks: everything from the sixth field on.
        m.path = QString::fromLocal8Bit(fields.mid(5).join(' '));
        result.append(m);
    }
    return result;
}

const Mapping *mappingOf(const QList<Mapping> &maps, std::uintptr_t address)
{
    for (const Mapping &m : maps) {
        if (address >= m.start && address < m.end)
            return &m;
    }
    return nullptr;
}

QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : name);
}

// The module file a recorded map names, opened only when it is a regular
// file: a record may name any path, and libdw's own open of a FIFO would
// wait for a writer for ever. -1 for anything else.
int openModuleFile(const QByteArray &path)
{
    struct stat named { };
    if (::stat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return -1;
    // Replaced by a FIFO since the check, it still neither blocks nor passes.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened { };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One libdw session over the modules of a recorded module map, each at the
// load address it had in the recorded process.
class Symbolizer {
public:
    // Only the modules that hold one of the addresses are read.
    Symbolizer(const QList<Mapping> &maps, const QList<std::uintptr_t> &addresses)
    {
        static char *debugInfoPath = nullptr;
        static const Dwfl_Callbacks callbacks = {
            .find_elf = dwfl_build_id_find_elf,
            .find_debuginfo = dwfl_standard_find_debuginfo,
            .section_address = dwfl_offline_section_address,
            .debuginfo_path = &debugInfoPath,
        };
        m_dwfl = dwfl_begin(&callbacks);
        if (!m_dwfl)
            return;
        dwfl_report_begin(m_dwfl);
        QHash<QString, std::uintptr_t> bases;
        for (const Mapping &m : maps) {
            if (!bases.contains(m.path))
                bases.insert(m.path, m.start - m.offset);
        }
        QSet<QString> reported;
        for (std::uintptr_t address : addresses) {
            const Mapping *m = mappingOf(maps, address);
            if (!m || reported.contains(m->path))
                continue;
            reported.insert(m->path);
            const QByteArray path = m->path.toLocal8Bit();
            const int fd = openModuleFile(path);
            // The module takes the descriptor; one it refuses stays ours to close.
            if (fd >= 0
                && !dwfl_report_elf(
                    m_dwfl, path.constData(), path.constData(), fd, bases[m->path], false))
                ::close(fd);
        }
        dwfl_report_end(m_dwfl, nullptr, nullptr);
    }
    ~Symbolizer()
    {
        if (m_dwfl)
            dwfl_end(m_dwfl);
    }
    Symbolizer(const Symbolizer &) = delete;
    Symbolizer &operator=(const Symbolizer &) = delete;

    void describe(StackFrame &frame, std::uintptr_t lookup) const
    {
        if (!m_dwfl)
            return;
        Dwfl_Module *module = dwfl_addrmodule(m_dwfl, lookup);
        if (!module)
            return;
        if (const char *name = dwfl_module_addrname(module, lookup))
            frame.Function = demangled(name);
        if (Dwfl_Line *line = dwfl_module_getsrc(module, lookup)) {
            int lineNumber = 0;
            if (const char *file
                = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
                frame.File = QString::fromLocal8Bit(file);
                frame.Line = lineNumber;
            }
        }
    }

private:
    Dwfl *m_dwfl = nullptr;
};

} // namespace

QString StackFrame::toText(int index) const
{
    QString text = QStringLiteral("#%1 0x%2").arg(index).arg(Address, 0, 16);
    text += QStringLiteral(" in ") + (Function.isEmpty() ? QStringLiteral("??") : Function);
    if (!File.isEmpty())
        text += QStringLiteral(" at %1:%2").arg(File).arg(Line);
    if (!Module.isEmpty())
        text += QStringLiteral(" (%1+0x%2)").arg(Module).arg(ModuleOffset, 0, 16);
    return text;
}

namespace StackTrace {

QList<std::uintptr_t> captureAddresses(int skip)
{
    void *frames[128];
    const int count = backtrace(frames, 128);
    QList<std::uintptr_t> result;
    // One more for this function itself.
    for (int i = skip + 1; i < count; ++i)
        result.append(reinterpret_cast<std::uintptr_t>(frames[i]));
    return result;
}

QList<StackFrame> resolve(const QList<std::uintptr_t> &addresses)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QByteArray text;
    if (maps.open(QIODevice::ReadOnly))
        text = maps.readAll();
    return resolveOffline(addresses, text);
}

QList<StackFrame> resolveOffline(const QList<std::uintptr_t> &addresses, const QByteArray &maps)
{
    const QList<Mapping> mappings = parseMaps(maps);
    const Symbolizer symbolizer(mappings, addresses);
    QList<StackFrame> frames;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        StackFrame frame;
        frame.Address = addresses[i];
        if (const Mapping *m = mappingOf(mappings, frame.Address)) {
            frame.Module = m->path;
            frame.ModuleOffset = frame.Address - (m->start - m->offset);
        }
        // A return address points past its call; the call's line is one byte back.
        symbolizer.describe(frame, i == 0 ? frame.Address : frame.Address - 1);
        frames.append(frame);
    }
    return frames;
}

QString toText(const QList<StackFrame> &frames)
{
    QStringList lines;
    for (qsizetype i = 0; i < frames.size(); ++i)
        lines.append(frames[i].toText(int(i)));
    return lines.join(u'\n');
}

} // namespace StackTrace
