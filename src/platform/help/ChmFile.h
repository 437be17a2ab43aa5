#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// A compiled HTML help file: its pages and pictures by path, its table of
// contents and its index. Help files come from a site folder or share and
// are hostile input: the container is read by libmspack (held in memory,
// never written anywhere), and our own parsing of its #SYSTEM record and
// sitemaps checks every length, walks without recursion and refuses
// contents nested deeper than MaximumDepth. QtCore only.
class ChmFile {
public:
    struct Topic {
        QString name;
        QString local; // path inside the file, "/" first; empty for a heading
        QList<Topic> children;
    };

    // What the #SYSTEM record names; empty where it says nothing.
    struct SystemInfo {
        QString contentsFile;
        QString indexFile;
        QString homePage;
        QString title;
    };

    // Help files are a few megabytes; anything larger is refused unread.
    static constexpr qint64 MaximumFileSize = 64 * 1024 * 1024;
    // One page, picture or sitemap; a larger object is taken as damage.
    static constexpr qint64 MaximumObjectSize = 16 * 1024 * 1024;
    // Levels of a contents or index tree; real files use a handful.
    static constexpr int MaximumDepth = 64;

    // Both throw Exception "The help file could not be read: <path> (<why>)"
    // when the file is missing, too large, damaged, not a compiled help file
    // or without pages.
    explicit ChmFile(const QString &path);
    // The same for bytes already read; `path` names them in messages.
    ChmFile(const QString &path, QByteArray bytes);
    ~ChmFile();
    ChmFile(const ChmFile &) = delete;
    ChmFile &operator=(const ChmFile &) = delete;

    QString path() const { return m_path; }
    QString title() const { return m_title; }
    // The page shown first: the file's default topic, else the first page
    // of the contents.
    QString homePage() const { return m_homePage; }
    const QList<Topic> &contents() const { return m_contents; }
    const QList<Topic> &index() const { return m_index; }

    // The object at `objectPath` ("/page.html"), nothing when absent,
    // damaged or larger than MaximumObjectSize.
    std::optional<QByteArray> read(const QString &objectPath) const;

    // The topics of a sitemap (.hhc or .hhk text), in one pass over it.
    // Throws Exception when its lists nest deeper than MaximumDepth.
    static QList<Topic> parseSitemap(const QByteArray &sitemap);
    // The names a #SYSTEM record gives; a damaged record gives what it
    // holds before the damage.
    static SystemInfo parseSystem(const QByteArray &system);

private:
    struct Reader;

    void open(QByteArray bytes);
    QString firstObjectEndingWith(QLatin1StringView suffix) const;
    QList<Topic> readSitemap(const QString &objectPath, const char *what) const;
    [[noreturn]] void refuse(const QString &why) const;

    QString m_path;
    std::unique_ptr<Reader> m_reader;
    QString m_title;
    QString m_homePage;
    QList<Topic> m_contents;
    QList<Topic> m_index;
};
