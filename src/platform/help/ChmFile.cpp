/*
 * Loads a compiled help file into memory and serves its objects by path through libmspack, whose
 * file and memory hooks all go to an in-memory Reader. Opening checks the size, patches the header
 * in memory, opens the container, and reads the #SYSTEM record for the title, home page and
 * sitemap names. It then parses the contents and index sitemaps and refuses the file unless its
 * home page exists and decompresses. Every call into libmspack runs inside a Working scope so the
 * hooks know which Reader to use. read() extracts one object into the Reader's output buffer and
 * hands it over, and every failure while opening becomes one Exception through refuse().
 */
#include "ChmFile.h"

#include "platform/Exception.h"

#include <QFile>
#include <QRegularExpression>

#include <mspack.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// What libmspack may hold at once for one file: its directory and one
// decompression window need a few megabytes; a file that asks for more is
// built to exhaust memory.
constexpr std::size_t kMemoryBudget = 256 * 1024 * 1024;

// Free Pascal's chmcmd, which builds our help file, writes the header's
// first GUID in place of the second. The help viewer never looks at the
// second; libmspack refuses the file for it, so it is put right in memory.
void acceptChmcmdHeader(QByteArray &bytes)
{
    constexpr qsizetype kFirstGuid = 0x18;
    constexpr qsizetype kSecondGuid = 0x28;
    constexpr unsigned char kFirst[16] = { 0x10, 0xfd, 0x01, 0x7c, 0xaa, 0x7b, 0xd0, 0x11, 0x9e,
        0x0c, 0x00, 0xa0, 0xc9, 0x22, 0xe6, 0xec };
    // Only a file that carries the same 16 bytes at both offsets is changed, and only one byte of
    // the second copy; any other file is left as it is for libmspack to judge.
    if (bytes.size() >= kSecondGuid + 16
        && std::memcmp(bytes.constData() + kFirstGuid, kFirst, 16) == 0
        && std::memcmp(bytes.constData() + kSecondGuid, kFirst, 16) == 0)
        bytes[kSecondGuid] = char(0x11);
}

QString absoluteObjectPath(const QString &path)
{
    // "page.html" becomes "/page.html"; a path already starting with a slash is kept, so names
    // compare the same way as the directory's own names.
    return path.startsWith(u'/') ? path : u'/' + path;
}

// A page address without its "#part".
QString pageOf(const QString &address)
{
    // "a.html#part" gives "/a.html". With no '#', indexOf returns -1 and left(-1) keeps the whole
    // address.
    return absoluteObjectPath(address.left(address.indexOf(u'#')));
}

QString decodeEntities(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // "&amp;" is replaced last so that "&amp;lt;" ends as the text "&lt;" rather than "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString attribute(const QRegularExpression &pattern, const QString &tag)
{
    const QRegularExpressionMatch m = pattern.match(tag);
    // The pattern's three groups are the double-quoted, single-quoted and bare forms; the first
    // group that took part in the match is the value. No match, or no group matched, gives an
    // empty string.
    for (int i = 1; i <= 3 && m.hasMatch(); ++i) {
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    }
    return {};
}

// The pattern of one attribute of a tag, quoted or not.
QRegularExpression attributePattern(const char *name)
{
    // The \b keeps "name" from matching inside a longer word that ends in it. A bare value stops
    // at a blank or '>'.
    return QRegularExpression(QStringLiteral("\\b%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))")
                                  .arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
}

const char *skipBlanks(const char *at, const char *end)
{
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
        ++at;
    return at;
}

enum class Tag { List, Object, Param, Other };

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == '-';
}

QString libraryError(int code)
{
    switch (code) {
    // The messages complete the sentence "The help file could not be read: <path> (...)" built by
    // refuse().
    case MSPACK_ERR_SIGNATURE:
        return QStringLiteral("it is not a compiled help file");
    case MSPACK_ERR_READ:
    case MSPACK_ERR_SEEK:
        return QStringLiteral("it ends before its parts do");
    case MSPACK_ERR_DATAFORMAT:
        return QStringLiteral("its directory is damaged");
    // The write hook fails once an object would grow past MaximumObjectSize, which libmspack
    // reports as a write error.
    case MSPACK_ERR_WRITE:
        return QStringLiteral("a part is larger than %1 MB")
            .arg(ChmFile::MaximumObjectSize / 1024 / 1024);
    case MSPACK_ERR_NOMEMORY:
        return QStringLiteral("it asks for more memory than a help file needs");
    case MSPACK_ERR_CHECKSUM:
        return QStringLiteral("a checksum does not match");
    case MSPACK_ERR_DECRUNCH:
        return QStringLiteral("a compressed part is damaged");
    default:
        return QStringLiteral("libmspack error %1").arg(code);
    }
}

} // namespace

// libmspack reads through these hooks: the file's bytes in memory as its
// only input, one growing buffer as its only output, and a memory budget.
struct ChmFile::Reader {
    // The hook table comes first, so &io.system is the mspack_system libmspack is given. input and
    // output point into the Reader that owns this Io, and allocated is what libmspack holds of
    // kMemoryBudget.
    struct Io {
        mspack_system system;
        const QByteArray *input;
        QByteArray *output;
        std::size_t allocated = 0;
    };
    // The reader libmspack works for on this thread, set around each call
    // into it. The hooks cannot find it from their system argument:
    // libmspack passes copies of the hooks it has changed.
    inline static thread_local Io *t_working = nullptr;
    class Working {
    public:
        // Saving and restoring the previous reader keeps an outer scope on this thread correct
        // when scopes nest.
        explicit Working(Io &io)
            : m_previous(std::exchange(t_working, &io))
        {
        }
        ~Working() { t_working = m_previous; }
        Working(const Working &) = delete;
        Working &operator=(const Working &) = delete;

    private:
        Io *m_previous;
    };
    // A read handle has only input and a write handle has only output, so size() gives the length
    // of whichever one is set.
    struct OpenFile {
        const QByteArray *input;
        QByteArray *output;
        qint64 at = 0;
        qint64 size() const { return input ? input->size() : output->size(); }
    };
    // Every block carries its size in front, so the budget sees frees too.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);

    QByteArray bytes;
    QByteArray output;
    Io io;
    mschm_decompressor *decompressor = nullptr;
    mschmd_header *header = nullptr;
    int readError = MSPACK_ERR_OK; // of the last object read

    static OpenFile *fileOf(mspack_file *file) { return reinterpret_cast<OpenFile *>(file); }

    static mspack_file *open(mspack_system *, const char *, int mode)
    {
        Io *io = t_working;
        if (!io)
            return nullptr;
        // Every file libmspack opens for reading is the one in-memory copy, whatever name it
        // passes.
        if (mode == MSPACK_SYS_OPEN_READ)
            return reinterpret_cast<mspack_file *>(new OpenFile { io->input, nullptr });
        if (mode != MSPACK_SYS_OPEN_WRITE)
            return nullptr;
        // Each extraction opens the output afresh, so the buffer holds exactly one object.
        io->output->clear();
        return reinterpret_cast<mspack_file *>(new OpenFile { nullptr, io->output });
    }
    static void close(mspack_file *file) { delete fileOf(file); }
    static int read(mspack_file *handle, void *buffer, int bytes)
    {
        OpenFile *file = fileOf(handle);
        if (!file->input || bytes < 0)
            return -1;
        // At or past the end n is 0, which tells libmspack the input has ended.
        const qint64 n = qMin(qint64(bytes), file->size() - file->at);
        std::memcpy(buffer, file->input->constData() + file->at, std::size_t(n));
        file->at += n;
        return int(n);
    }
    static int write(mspack_file *handle, void *buffer, int bytes)
    {
        OpenFile *file = fileOf(handle);
        // Writing is refused when the growth would pass MaximumObjectSize. For example, with 16 MB
        // already written, any further block fails, so extraction stops with MSPACK_ERR_WRITE
        // instead of filling memory.
        if (!file->output || bytes < 0 || file->output->size() + bytes > MaximumObjectSize)
            return -1;
        file->output->append(static_cast<const char *>(buffer), bytes);
        return bytes;
    }
    static int seek(mspack_file *handle, off_t offset, int mode)
    {
        OpenFile *file = fileOf(handle);
        const qint64 base = mode == MSPACK_SYS_SEEK_START ? 0
            : mode == MSPACK_SYS_SEEK_CUR                 ? file->at
                                                          : file->size();
        // The new position must stay within 0..size. For example, with size 100, SEEK_CUR from 40
        // with offset 70 is refused, because 70 exceeds 100 − 40 = 60.
        if (offset < -base || offset > file->size() - base)
            return -1;
        file->at = base + offset;
        return 0;
    }
    static off_t tell(mspack_file *file) { return off_t(fileOf(file)->at); }
    static void message(mspack_file *, const char *, ...) { }
    static void *alloc(mspack_system *, std::size_t bytes)
    {
        Io *io = t_working;
        // Written as a subtraction so that a huge request cannot overflow the sum. With no current
        // reader there is no budget to charge, so nothing is allocated.
        if (!io || bytes > kMemoryBudget - io->allocated)
            return nullptr;
        auto *block = static_cast<unsigned char *>(std::malloc(kHeader + bytes));
        if (!block)
            return nullptr;
        // The size and the owning Io are stored in front of the block so release() can credit the
        // right budget even when no reader is current.
        std::memcpy(block, &bytes, sizeof bytes);
        std::memcpy(block + sizeof bytes, &io, sizeof io);
        io->allocated += bytes;
        return block + kHeader;
    }
    static void release(void *memory)
    {
        if (!memory)
            return;
        unsigned char *block = static_cast<unsigned char *>(memory) - kHeader;
        std::size_t bytes;
        Io *io;
        std::memcpy(&bytes, block, sizeof bytes);
        std::memcpy(&io, block + sizeof bytes, sizeof io);
        io->allocated -= bytes;
        std::free(block);
    }
    static void copy(void *from, void *to, std::size_t bytes) { std::memcpy(to, from, bytes); }

    // The hook order follows the fields of mspack_system; input and output point at this Reader's
    // own members.
    explicit Reader(QByteArray content)
        : bytes(std::move(content))
        , io { { &open, &close, &read, &write, &seek, &tell, &message, &alloc, &release, &copy,
                   nullptr },
            &bytes, &output }
    {
        static_assert(kHeader >= sizeof(std::size_t) + sizeof(Io *));
    }
    ~Reader()
    {
        // Makes this reader current for any hook libmspack calls while closing the header and
        // destroying the decompressor.
        const Working working(io);
        if (header)
            decompressor->close(decompressor, header);
        if (decompressor)
            mspack_destroy_chm_decompressor(decompressor);
    }

    // The stored object of that name; names compare as the help viewer's
    // do, without regard to letter case.
    mschmd_file *find(const QByteArray &name) const
    {
        // header must be open; every caller runs after open() has succeeded.
        for (mschmd_file *file = header->files; file; file = file->next) {
            if (qstricmp(file->filename, name.constData()) == 0)
                return file;
        }
        return nullptr;
    }
};

ChmFile::ChmFile(const QString &path)
    : m_path(path)
{
    QFile file(path);
    // Each refuse() throws. m_reader is still empty here, so nothing is left to free.
    if (!file.exists())
        refuse(QStringLiteral("it does not exist"));
    if (!file.open(QIODevice::ReadOnly))
        refuse(file.errorString());
    if (file.size() > MaximumFileSize)
        refuse(QStringLiteral("it is larger than %1 MB").arg(MaximumFileSize / 1024 / 1024));
    // Reading one byte past the limit lets open() catch a file that has grown since its size was
    // checked.
    QByteArray bytes = file.read(MaximumFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        refuse(file.errorString());
    open(std::move(bytes));
}

ChmFile::ChmFile(const QString &path, QByteArray bytes)
    : m_path(path)
{
    open(std::move(bytes));
}

ChmFile::~ChmFile() = default;

void ChmFile::open(QByteArray bytes)
{
    // The same limit applies to bytes handed in directly by the second constructor.
    if (bytes.size() > MaximumFileSize)
        refuse(QStringLiteral("it is larger than %1 MB").arg(MaximumFileSize / 1024 / 1024));
    int selfTest = MSPACK_ERR_OK;
    // libmspack's own check that the off_t it was built with matches this program's, which the
    // seek and tell hooks depend on.
    MSPACK_SYS_SELFTEST(selfTest);
    if (selfTest != MSPACK_ERR_OK)
        refuse(QStringLiteral("libmspack was built for another file offset size"));
    acceptChmcmdHeader(bytes);
    // m_reader is set before anything can fail, so if a later refuse() throws out of the
    // constructor, its destruction closes whatever libmspack has opened.
    m_reader = std::make_unique<Reader>(std::move(bytes));
    // Must come before the decompressor is created: the alloc hook returns nothing without a
    // current reader.
    const Reader::Working working(m_reader->io);
    m_reader->decompressor = mspack_create_chm_decompressor(&m_reader->io.system);
    if (!m_reader->decompressor)
        refuse(libraryError(MSPACK_ERR_NOMEMORY));
    // The name is only passed back to the open hook, which ignores it and reads the in-memory
    // bytes.
    m_reader->header = m_reader->decompressor->open(m_reader->decompressor, "help file");
    if (!m_reader->header)
        refuse(libraryError(m_reader->decompressor->last_error(m_reader->decompressor)));

    SystemInfo system;
    // A missing or unreadable #SYSTEM leaves every field empty, and the sitemaps are then found by
    // their file endings.
    if (const std::optional<QByteArray> record = read(QStringLiteral("/#SYSTEM")))
        system = parseSystem(*record);
    m_title = system.title;
    m_homePage = system.homePage.isEmpty() ? QString() : absoluteObjectPath(system.homePage);
    m_contents = readSitemap(
        system.contentsFile.isEmpty() ? firstObjectEndingWith(".hhc"_L1) : system.contentsFile,
        "contents");
    m_index = readSitemap(
        system.indexFile.isEmpty() ? firstObjectEndingWith(".hhk"_L1) : system.indexFile, "index");
    // The first contents topic may be a heading with an empty local path, which then leads to the
    // "no pages" refusal below.
    if (m_homePage.isEmpty() && !m_contents.isEmpty())
        m_homePage = m_contents.first().local;
    // pageOf drops any "#part" and adds the leading slash, so the check looks up the stored object
    // name itself.
    if (m_homePage.isEmpty() || !m_reader->find(pageOf(m_homePage).toUtf8()))
        refuse(QStringLiteral("it has no pages"));
    // The home page is extracted in full once, so a file whose first page cannot be decompressed
    // is refused on opening.
    if (!read(pageOf(m_homePage)))
        refuse(QStringLiteral("its first page %1 is damaged: %2")
                   .arg(pageOf(m_homePage), libraryError(m_reader->readError)));
}

void ChmFile::refuse(const QString &why) const
{
    throw Exception(QStringLiteral("The help file could not be read: %1 (%2)").arg(m_path, why));
}

std::optional<QByteArray> ChmFile::read(const QString &objectPath) const
{
    // No path, or a name the directory does not hold, gives nothing without calling into libmspack
    // and leaves readError as it was.
    if (objectPath.isEmpty())
        return std::nullopt;
    mschmd_file *file = m_reader->find(absoluteObjectPath(objectPath).toUtf8());
    if (!file)
        return std::nullopt;
    const Reader::Working working(m_reader->io);
    // A negative length or one above the limit is taken as damage before any decompression is
    // tried.
    m_reader->readError = file->length < 0 || file->length > MaximumObjectSize
        ? MSPACK_ERR_DATAFORMAT
        : m_reader->decompressor->extract(m_reader->decompressor, file, "object");
    // An extraction that reports success but delivers a different number of bytes than the
    // directory lists counts as a read error.
    if (m_reader->readError == MSPACK_ERR_OK && m_reader->output.size() != file->length)
        m_reader->readError = MSPACK_ERR_READ;
    if (m_reader->readError != MSPACK_ERR_OK)
        return std::nullopt;
    // The buffer is moved out and replaced by an empty one, so the next extraction starts clean.
    return std::exchange(m_reader->output, QByteArray());
}

QList<ChmFile::Topic> ChmFile::readSitemap(const QString &objectPath, const char *what) const
{
    // A missing or undecodable sitemap gives an empty tree rather than a refusal.
    const std::optional<QByteArray> sitemap = read(objectPath);
    if (!sitemap)
        return {};
    try {
        return parseSitemap(*sitemap);
    } catch (const Exception &e) {
        // The parse error is prefixed with which sitemap it came from, for example "contents:
        // lists nested more than 64 levels deep".
        refuse(QLatin1String(what) + QStringLiteral(": ") + e.message());
    }
}

ChmFile::SystemInfo ChmFile::parseSystem(const QByteArray &data)
{
    // A version, then records of code, length and data; texts end with a
    // zero byte.
    SystemInfo info;
    // Little-endian 16-bit values; the loop condition guarantees the two bytes read lie inside the
    // record.
    auto u16 = [&](qsizetype at) {
        return quint16(uchar(data[at])) | quint16(quint16(uchar(data[at + 1])) << 8);
    };
    // The four bytes of the version are skipped.
    qsizetype at = 4;
    // For example, code 3, length 6 and data "Guide\0" set title to "Guide" and move on by ten
    // bytes.
    while (at + 4 <= data.size()) {
        const quint16 code = u16(at);
        const quint16 length = u16(at + 2);
        at += 4;
        // A length running past the end stops the walk, keeping every field read so far.
        if (length > data.size() - at)
            break;
        const QByteArray value = data.mid(at, length);
        // Text stops at the first zero byte; with none, the whole value is used.
        const QString text = QString::fromLatin1(value.left(value.indexOf('\0')));
        switch (code) {
        case 0:
            info.contentsFile = text;
            break;
        case 1:
            info.indexFile = text;
            break;
        case 2:
            info.homePage = text;
            break;
        case 3:
            info.title = text;
            break;
        default:
            break;
        }
        at += length;
    }
    return info;
}

QString ChmFile::firstObjectEndingWith(QLatin1StringView suffix) const
{
    // Directory order decides; the suffix compares without regard to letter case, so ".HHC" also
    // matches.
    for (mschmd_file *file = m_reader->header->files; file; file = file->next) {
        const QByteArrayView name(file->filename);
        if (name.size() >= suffix.size()
            && qstrnicmp(name.data() + name.size() - suffix.size(), suffix.data(), suffix.size())
                == 0)
            return QString::fromUtf8(name);
    }
    return {};
}

QList<ChmFile::Topic> ChmFile::parseSitemap(const QByteArray &sitemap)
{
    static const QRegularExpression nameAttribute = attributePattern("name");
    static const QRegularExpression valueAttribute = attributePattern("value");
    QList<Topic> root;
    // The lists being filled, innermost last. The first <ul> is the root;
    // a later one holds the children of the topic read just before it.
    QList<QList<Topic> *> lists;
    Topic current;
    bool inObject = false;
    // One pass: each "<" is looked at once, and the end of a tag we use is
    // searched for once, from where the scan goes on.
    const char *const end = sitemap.constData() + sitemap.size();
    // Each round finds the next '<' and reads a tag name after optional blanks and an optional
    // '/'.
    for (const char *at = sitemap.constData(); at < end;) {
        at = static_cast<const char *>(std::memchr(at, '<', std::size_t(end - at)));
        if (!at)
            break;
        const char *name = skipBlanks(++at, end);
        const bool closing = name < end && *name == '/';
        if (closing)
            ++name;
        name = skipBlanks(name, end);
        const char *nameEnd = name;
        while (nameEnd < end && isNameChar(*nameEnd))
            ++nameEnd;
        const QByteArrayView tagName(name, nameEnd - name);
        const auto is
            = [&tagName](const char *t) { return tagName.compare(t, Qt::CaseInsensitive) == 0; };
        const Tag tag = is("ul") ? Tag::List
            : is("object")       ? Tag::Object
            : is("param")        ? Tag::Param
                                 : Tag::Other;
        // Tags not used here are skipped without looking for their '>', and the scan goes on from
        // just after the '<'.
        if (tag == Tag::Other)
            continue;
        const char *tagEnd = static_cast<const char *>(std::memchr(nameEnd, '>', end - nameEnd));
        if (!tagEnd)
            break; // no tag after this one can end either
        at = tagEnd + 1;
        if (tag == Tag::Object) {
            // An opening <object> starts a fresh topic. A closing one keeps the topic only when it
            // has a name, adding it to the innermost open list, or to the root before any <ul>.
            if (!closing) {
                current = Topic();
                inObject = true;
            } else if (inObject) {
                inObject = false;
                if (!current.name.isEmpty())
                    (lists.isEmpty() ? &root : lists.last())->append(current);
            }
        } else if (tag == Tag::Param) {
            // A <param> outside an object is ignored.
            if (!inObject)
                continue;
            const QString text = QString::fromLatin1(nameEnd, tagEnd - nameEnd);
            const QString param = attribute(nameAttribute, text);
            const QString value = decodeEntities(attribute(valueAttribute, text));
            // The first Name param wins and later ones are ignored; for Local, the last one wins.
            if (param.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0
                && current.name.isEmpty())
                current.name = value;
            else if (param.compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0)
                current.local = absoluteObjectPath(value);
        } else if (closing) {
            // A stray </ul> with no open list is ignored.
            if (!lists.isEmpty())
                lists.removeLast();
        } else if (lists.size() >= MaximumDepth) {
            throw Exception(
                QStringLiteral("lists nested more than %1 levels deep").arg(MaximumDepth));
        } else if (lists.isEmpty()) {
            lists.append(&root);
        } else {
            QList<Topic> *top = lists.last();
            // A <ul> that comes before any topic in its list opens that same list again, so its
            // topics stay at that level, and its </ul> pops back to where it was.
            lists.append(top->isEmpty() ? top : &top->last().children);
        }
    }
    return root;
}
