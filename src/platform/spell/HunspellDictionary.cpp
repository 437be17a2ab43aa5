/*
 * Builds one Hunspell handle from the system en_US affix and dictionary files, then adds each word
 * of the site list and of the learning dictionary as a runtime word. The constructor throws when
 * either system file is missing. The Handle destroys the Hunspell object together with the
 * dictionary. Words are passed to Hunspell as UTF-8, and Learn both adds a word to the handle and
 * appends it to the learning file.
 */
#include "HunspellDictionary.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <hunspell/hunspell.h>

namespace {

const QString SystemDictionary = QStringLiteral("en_US");

} // namespace

struct HunspellDictionary::Handle {
    Hunhandle *hunspell = nullptr;
    ~Handle()
    {
        if (hunspell)
            Hunspell_destroy(hunspell);
    }
};

QString HunspellDictionary::SystemDictionaryFolder()
{
    return QStringLiteral("/usr/share/hunspell");
}

HunspellDictionary::HunspellDictionary(
    const QString &siteWordList, const QString &learningDictionary)
    : m_handle(std::make_unique<Handle>())
    , m_learningDictionary(learningDictionary)
{
    const QDir folder(SystemDictionaryFolder());
    const QString aff = folder.filePath(SystemDictionary + QStringLiteral(".aff"));
    const QString dic = folder.filePath(SystemDictionary + QStringLiteral(".dic"));
    if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic)) {
        throw Exception(QStringLiteral(
            "The spelling dictionary %1 is not installed in %2 (package hunspell-en-us).")
                            .arg(SystemDictionary, folder.path()));
    }
    // encodeName gives the file names in the local 8-bit encoding that the C API opens.
    m_handle->hunspell
        = Hunspell_create(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    // An empty path is skipped here; a path whose file cannot be opened is skipped quietly in
    // AddWordsOf.
    if (!siteWordList.isEmpty())
        AddWordsOf(siteWordList);
    if (!learningDictionary.isEmpty())
        AddWordsOf(learningDictionary);
}

HunspellDictionary::~HunspellDictionary() = default;

void HunspellDictionary::AddWordsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return; // no list yet
    const QStringList words = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // Trimming strips spaces and any leftover carriage return, and lines that are blank after
        // trimming add nothing.
        const QByteArray utf8 = word.trimmed().toUtf8();
        if (!utf8.isEmpty())
            Hunspell_add(m_handle->hunspell, utf8.constData());
    }
}

bool HunspellDictionary::Spelled(const QString &word) const
{
    return Hunspell_spell(m_handle->hunspell, word.toUtf8().constData()) != 0;
}

QStringList HunspellDictionary::Suggestions(const QString &word) const
{
    char **list = nullptr;
    // Hunspell allocates the list, and it is handed back with the same count so Hunspell frees it.
    const int count = Hunspell_suggest(m_handle->hunspell, &list, word.toUtf8().constData());
    QStringList suggestions;
    for (int i = 0; i < count; ++i)
        suggestions.append(QString::fromUtf8(list[i]));
    Hunspell_free_list(m_handle->hunspell, &list, count);
    return suggestions;
}

void HunspellDictionary::Learn(const QString &word)
{
    const QByteArray utf8 = word.trimmed().toUtf8();
    if (utf8.isEmpty())
        return;
    // The word is known to the handle before the file is touched, so if the append throws, it
    // still passes for as long as this dictionary lives.
    Hunspell_add(m_handle->hunspell, utf8.constData());
    if (m_learningDictionary.isEmpty())
        return;
    QFile file(m_learningDictionary);
    // Append mode creates the file when it does not exist yet.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        throw Exception(QStringLiteral("Cannot add \"%1\" to the learning dictionary %2: %3")
                            .arg(word, m_learningDictionary, file.errorString()));
    }
    file.write(utf8 + '\n');
}
