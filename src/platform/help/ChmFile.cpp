#include "ChmFile.h"

#include "platform/Exception.h"

#include <QFile>
#include <QRegularExpression>

#include <chm_lib.h>

namespace {

QString absoluteObjectPath(const QString &path)
{
    return path.startsWith(u'/') ? path : u'/' + path;
}

// A page address without its "#part".
QString pageOf(const QString &address)
{
    return absoluteObjectPath(address.left(address.indexOf(u'#')));
}

QString attribute(const QString &tag, const QString &name)
{
    const QRegularExpression re(
        name + QStringLiteral("\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(tag);
    if (!m.hasMatch())
        return {};
    for (int i = 1; i <= 3; ++i) {
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    }
    return {};
}

QString decodeEntities(QString text)
{
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

int collectPath(chmFile *, chmUnitInfo *ui, void *context)
{
    static_cast<QStringList *>(context)->append(QString::fromUtf8(ui->path));
    return CHM_ENUMERATOR_CONTINUE;
}

} // namespace

ChmFile::ChmFile(const QString &path)
    : m_path(path)
    , m_file(nullptr, &chm_close)
{
    const QByteArray native = QFile::encodeName(path);
    if (QFile::exists(path))
        m_file.reset(chm_open(native.constData()));
    if (!m_file)
        throw Exception(QStringLiteral("The help file could not be read: %1").arg(path));
    readSystemFile();
    if (m_contentsFile.isEmpty())
        m_contentsFile = firstObjectEndingWith(".hhc");
    if (m_indexFile.isEmpty())
        m_indexFile = firstObjectEndingWith(".hhk");
    if (const auto toc = read(m_contentsFile); toc && !m_contentsFile.isEmpty())
        m_contents = parseSitemap(*toc);
    if (const auto idx = read(m_indexFile); idx && !m_indexFile.isEmpty())
        m_index = parseSitemap(*idx);
    if (m_homePage.isEmpty() && !m_contents.isEmpty())
        m_homePage = m_contents.first().local;
    if (m_homePage.isEmpty() || !read(pageOf(m_homePage)))
        throw Exception(
            QStringLiteral("The help file could not be read: %1 (it has no pages)").arg(path));
}

ChmFile::~ChmFile() = default;

std::optional<QByteArray> ChmFile::read(const QString &objectPath) const
{
    if (objectPath.isEmpty())
        return std::nullopt;
    const QByteArray name = absoluteObjectPath(objectPath).toUtf8();
    chmUnitInfo ui {};
    if (chm_resolve_object(m_file.get(), name.constData(), &ui) != CHM_RESOLVE_SUCCESS)
        return std::nullopt;
    // Objects are small; a length beyond any help page means a damaged file.
    if (ui.length > 256u * 1024u * 1024u)
        return std::nullopt;
    QByteArray data(qsizetype(ui.length), Qt::Uninitialized);
    if (ui.length > 0
        && chm_retrieve_object(m_file.get(), &ui, reinterpret_cast<unsigned char *>(data.data()), 0,
               LONGINT64(ui.length))
            != LONGINT64(ui.length))
        return std::nullopt;
    return data;
}

void ChmFile::readSystemFile()
{
    // #SYSTEM: a version, then records of code, length and data; texts end
    // with a zero byte.
    const std::optional<QByteArray> system = read(QStringLiteral("/#SYSTEM"));
    if (!system)
        return;
    const QByteArray &data = *system;
    auto u16 = [&](qsizetype at) {
        return quint16(uchar(data[at])) | quint16(quint16(uchar(data[at + 1])) << 8);
    };
    qsizetype at = 4;
    while (at + 4 <= data.size()) {
        const quint16 code = u16(at);
        const quint16 length = u16(at + 2);
        at += 4;
        if (at + length > data.size())
            break;
        const QByteArray value = data.mid(at, length);
        const QString text = QString::fromLatin1(value.left(value.indexOf('\0')));
        switch (code) {
        case 0:
            m_contentsFile = text;
            break;
        case 1:
            m_indexFile = text;
            break;
        case 2:
            m_homePage = text.isEmpty() ? QString() : absoluteObjectPath(text);
            break;
        case 3:
            m_title = text;
            break;
        default:
            break;
        }
        at += length;
    }
}

QString ChmFile::firstObjectEndingWith(const char *suffix) const
{
    QStringList paths;
    chm_enumerate(m_file.get(), CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, &collectPath, &paths);
    for (const QString &p : std::as_const(paths)) {
        if (p.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return p;
    }
    return {};
}

QList<ChmFile::Topic> ChmFile::parseSitemap(const QByteArray &sitemap)
{
    const QString text = QString::fromLatin1(sitemap);
    static const QRegularExpression tags(QStringLiteral("<\\s*(/?)\\s*(ul|object|param)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    QList<Topic> root;
    // The lists being filled, innermost last. The first <ul> is the root;
    // a later one holds the children of the topic read just before it.
    QList<QList<Topic> *> lists;
    Topic current;
    bool inObject = false;
    for (auto it = tags.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const bool closing = !m.captured(1).isEmpty();
        const QString tag = m.captured(2).toLower();
        if (tag == QLatin1String("object")) {
            if (!closing) {
                current = Topic();
                inObject = true;
            } else if (inObject) {
                inObject = false;
                if (!current.name.isEmpty())
                    (lists.isEmpty() ? &root : lists.last())->append(current);
            }
        } else if (tag == QLatin1String("param") && inObject) {
            const QString name = attribute(m.captured(0), QStringLiteral("name"));
            const QString value = decodeEntities(attribute(m.captured(0), QStringLiteral("value")));
            if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0
                && current.name.isEmpty())
                current.name = value;
            else if (name.compare(QLatin1String("Local"), Qt::CaseInsensitive) == 0)
                current.local = absoluteObjectPath(value);
        } else if (tag == QLatin1String("ul")) {
            if (closing) {
                if (!lists.isEmpty())
                    lists.removeLast();
            } else if (lists.isEmpty()) {
                lists.append(&root);
            } else {
                QList<Topic> *top = lists.last();
                lists.append(top->isEmpty() ? top : &top->last().children);
            }
        }
    }
    return root;
}
