/*
 * Writes crash records from a signal handler or a watchdog thread using only fixed buffers and raw
 * system calls, and parses them back into a CrashRecord at a later start. setFolder must succeed
 * first, because it fills g_folder and write refuses while that is empty. write builds each record
 * in a Line buffer and flushes it to a ".part" file in pieces. It then appends /proc/self/maps
 * verbatim after a "maps" marker, and only after that renames the file to its ".record" name.
 * parse reads that layout back: key-value lines up to the marker, and raw map text after it.
 */
#include "CrashRecord.h"

#include "platform/Exception.h"
#include "platform/crash/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Every record starts with this line, and parse rejects any text that does not.
constexpr const char kMagic[] = "MOVELOG-CRASH-RECORD 1\n";
// Bounds g_folder, including its terminating zero.
constexpr std::size_t kPathMax = 4096;

char g_folder[kPathMax];
// Bumped atomically for each record, so two records from one process in the same second still get
// different names.
unsigned g_sequence = 0;

// A fixed buffer filled without allocation.
class Line {
public:
    void text(const char *s)
    {
        while (*s && m_size < sizeof m_buffer)
            m_buffer[m_size++] = *s++;
    }
    void decimal(unsigned long long value)
    {
        // Twenty digits hold the largest unsigned long long. They are produced lowest first and
        // emitted in reverse, so 305 gives 5, 0, 3 and then prints "305".
        char digits[24];
        int n = 0;
        // A do-while, so that zero still prints "0".
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            put(digits[--n]);
    }
    void hex(unsigned long long value)
    {
        text("0x");
        // Sixteen hex digits cover 64 bits; 255 comes out as "0xff" and zero as "0x0".
        char digits[20];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        while (n)
            put(digits[--n]);
    }
    void put(char c)
    {
        if (m_size < sizeof m_buffer)
            m_buffer[m_size++] = c;
    }
    // Loops because write may accept only part of the buffer or be interrupted. The buffer is
    // emptied only after everything went out; false means a write failed or wrote nothing.
    bool flushTo(int fd)
    {
        std::size_t done = 0;
        while (done < m_size) {
            const ssize_t n = ::write(fd, m_buffer + done, m_size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += std::size_t(n);
        }
        m_size = 0;
        return true;
    }
    const char *data() const { return m_buffer; }

private:
    // Output past 1024 bytes is silently dropped by text and put, so callers flush before the
    // buffer can fill.
    char m_buffer[1024];
    std::size_t m_size = 0;
};

// The message on one line: line breaks would end the field.
void oneLine(Line &line, const char *text)
{
    for (; *text; ++text)
        line.put(*text == '\n' || *text == '\r' ? ' ' : *text);
}

// Appends one "registers" line of name=hex pairs read from the ucontext_t general registers. On
// targets other than x86-64 it writes nothing, and the record simply lacks the line.
void registers(Line &line, const void *context)
{
#if defined(__x86_64__)
    const auto *uc = static_cast<const ucontext_t *>(context);
    static constexpr struct {
        const char *name;
        int index;
    } names[] = { { "rip", REG_RIP }, { "rsp", REG_RSP }, { "rbp", REG_RBP }, { "rax", REG_RAX },
        { "rbx", REG_RBX }, { "rcx", REG_RCX }, { "rdx", REG_RDX }, { "rsi", REG_RSI },
        { "rdi", REG_RDI }, { "r8", REG_R8 }, { "r9", REG_R9 }, { "r10", REG_R10 },
        { "r11", REG_R11 }, { "r12", REG_R12 }, { "r13", REG_R13 }, { "r14", REG_R14 },
        { "r15", REG_R15 }, { "efl", REG_EFL } };
    line.text("registers");
    for (const auto &r : names) {
        line.put(' ');
        line.text(r.name);
        line.put('=');
        line.hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[r.index]));
    }
    line.put('\n');
#else
    (void)line;
    (void)context;
#endif
}

bool copyMaps(int fd)
{
    // Copied raw, without parsing, so the stack addresses can later be resolved against the same
    // module layout.
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return false;
    char buffer[4096];
    bool ok = true;
    // Reads until end of file. A read error other than an interruption ends the copy the same way,
    // while a failed write makes the result false.
    for (;;) {
        const ssize_t n = ::read(maps, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ssize_t done = 0;
        while (ok && done < n) {
            const ssize_t w = ::write(fd, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(maps);
    return ok;
}

const char *kindName(CrashRecord::Kind kind)
{
    switch (kind) {
    case CrashRecord::Kind::Signal:
        return "signal";
    case CrashRecord::Kind::Terminate:
        return "terminate";
    case CrashRecord::Kind::Freeze:
        return "freeze";
    }
    // Reached only for a value outside the enum, which is then recorded as a signal.
    return "signal";
}

} // namespace

namespace CrashRecordWriter {

bool setFolder(const QString &folder)
{
    // Encoded once here so that write, which cannot allocate, only has to copy bytes.
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    // A path within 64 bytes of kPathMax is refused, as is a folder that cannot be made; either
    // way g_folder keeps its earlier value.
    if (!PrivateFiles::makeFolder(folder) || std::size_t(path.size()) + 64 >= kPathMax)
        return false;
    // The copy includes the terminating zero.
    std::memcpy(g_folder, path.constData(), std::size_t(path.size()) + 1);
    return true;
}

bool write(CrashRecord::Kind kind, int signal, int signalCode, const void *faultAddress,
    const char *message, void *const *stack, int depth, const void *context)
{
    // Nothing is written before setFolder has succeeded.
    if (!g_folder[0])
        return false;
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const pid_t pid = getpid();

    // <folder>/<seconds>-<pid>-<n>.record, written under a temporary name
    // so the next start never reads half a record.
    Line name;
    name.text(g_folder);
    name.put('/');
    name.decimal(static_cast<unsigned long long>(now.tv_sec));
    name.put('-');
    name.decimal(static_cast<unsigned long long>(pid));
    name.put('-');
    // The atomic counter keeps names distinct even when a signal handler and a watchdog thread
    // write at the same time.
    name.decimal(__atomic_add_fetch(&g_sequence, 1, __ATOMIC_RELAXED));
    name.text(".record");
    // The zero terminators let data() serve as a C path for open, rename and unlink.
    name.put('\0');
    Line partial;
    partial.text(name.data());
    partial.text(".part");
    partial.put('\0');

    // Mode 0600, so only the owner can read the record.
    const int fd = ::open(partial.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    Line line;
    line.text(kMagic);
    line.text("kind ");
    line.text(kindName(kind));
    line.text("\nsignal ");
    line.decimal(static_cast<unsigned>(signal));
    line.text("\ncode ");
    line.decimal(static_cast<unsigned>(signalCode));
    line.text("\naddress ");
    line.hex(reinterpret_cast<std::uintptr_t>(faultAddress));
    line.text("\ntime ");
    line.decimal(static_cast<unsigned long long>(now.tv_sec));
    line.text("\npid ");
    line.decimal(static_cast<unsigned long long>(pid));
    line.text("\nmessage ");
    oneLine(line, message ? message : "");
    line.put('\n');
    // Each part is flushed before the next starts, so the 1024-byte buffer never has to hold the
    // header, registers and stack at once.
    bool ok = line.flushTo(fd);
    if (context) {
        registers(line, context);
        ok = ok && line.flushTo(fd);
    }
    line.text("stack");
    // Each address takes at most 19 bytes, so flushing after every sixteenth keeps the buffer well
    // under its size. The remaining addresses go out together with the maps marker.
    for (int i = 0; i < depth; ++i) {
        line.put(' ');
        line.hex(reinterpret_cast<std::uintptr_t>(stack[i]));
        if (i % 16 == 15)
            ok = ok && line.flushTo(fd);
    }
    line.text("\nmaps\n");
    // Once ok is false, the later flushes and the maps copy are skipped.
    ok = ok && line.flushTo(fd) && copyMaps(fd);
    ::fsync(fd);
    ::close(fd);
    // The file is renamed only when every step succeeded and fsync has already run, so a reader
    // never sees a ".record" name on a partly written file. Otherwise the partial file is deleted.
    if (!ok || ::rename(partial.data(), name.data()) != 0) {
        ::unlink(partial.data());
        return false;
    }
    return true;
}

} // namespace CrashRecordWriter

// Throws Exception unless the text begins with kMagic.
CrashRecord CrashRecord::parse(const QByteArray &text)
{
    if (!text.startsWith(kMagic))
        throw Exception(QStringLiteral("Not a crash record: it does not start with \"%1\"")
                            .arg(QString::fromLatin1(kMagic).trimmed()));
    CrashRecord record;
    // The first "\nmaps\n" splits the record, and everything after its six characters is kept as
    // raw module-map bytes.
    const qsizetype mapsAt = text.indexOf("\nmaps\n");
    const QByteArray head = mapsAt < 0 ? text : text.left(mapsAt);
    if (mapsAt >= 0)
        record.maps = text.mid(mapsAt + 6);
    // The magic line and any unknown key match nothing and are ignored. Missing keys keep their
    // defaults, and numbers that do not parse become 0.
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        // An unrecognised kind reads as Signal, matching the fallback in kindName.
        if (key == "kind")
            record.kind = value == "terminate" ? Kind::Terminate
                : value == "freeze"            ? Kind::Freeze
                                               : Kind::Signal;
        else if (key == "signal")
            record.signal = value.toInt();
        else if (key == "code")
            record.signalCode = value.toInt();
        else if (key == "address")
            record.faultAddress = value.toULongLong(nullptr, 16);
        else if (key == "time")
            record.time = QDateTime::fromSecsSinceEpoch(value.toLongLong());
        else if (key == "pid")
            record.pid = value.toLongLong();
        else if (key == "message")
            record.message = QString::fromUtf8(value);
        else if (key == "registers")
            record.registers = QString::fromLatin1(value);
        else if (key == "stack") {
            // Empty pieces from doubled or trailing spaces are skipped, and each address is read
            // as base-16 text.
            for (const QByteArray &address : value.split(' ')) {
                if (!address.isEmpty())
                    record.stack.append(address.toULongLong(nullptr, 16));
            }
        }
    }
    return record;
}
