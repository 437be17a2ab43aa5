#pragma once

#include <QString>
#include <QStringList>

#include <memory>

// The words the spell checker knows: the system's American English Hunspell
// dictionary, the site's main word list and the user's learning dictionary.
// Word lists are UTF-8 text, one word per line.
class HunspellDictionary {
public:
    // Raises Exception when the system dictionary is missing.
    HunspellDictionary(const QString &siteWordList, const QString &learningDictionary);
    ~HunspellDictionary();
    HunspellDictionary(const HunspellDictionary &) = delete;
    HunspellDictionary &operator=(const HunspellDictionary &) = delete;

    bool Spelled(const QString &word) const;
    QStringList Suggestions(const QString &word) const;
    // Learns the word and appends it to the learning dictionary file.
    void Learn(const QString &word);

    // Where the system dictionary is looked for.
    static QString SystemDictionaryFolder();

private:
    void AddWordsOf(const QString &path);

    struct Handle;
    std::unique_ptr<Handle> m_handle;
    QString m_learningDictionary;
};
