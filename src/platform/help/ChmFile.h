#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct chmFile;

// A compiled HTML help file, read with chmlib: its pages and pictures by
// path, its table of contents and its index.
class ChmFile {
public:
    struct Topic {
        QString name;
        QString local; // path inside the file, "/" first; empty for a heading
        QList<Topic> children;
    };

    // Throws Exception "The help file could not be read: <path>" when the
    // file is missing, truncated or not a compiled help file.
    explicit ChmFile(const QString &path);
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

    // The object at `objectPath` ("/page.html"), nothing when absent.
    std::optional<QByteArray> read(const QString &objectPath) const;

    // The topics of a sitemap (.hhc or .hhk text).
    static QList<Topic> parseSitemap(const QByteArray &sitemap);

private:
    void readSystemFile();
    QString firstObjectEndingWith(const char *suffix) const;

    QString m_path;
    std::unique_ptr<chmFile, void (*)(chmFile *)> m_file;
    QString m_title;
    QString m_homePage;
    QString m_contentsFile;
    QString m_indexFile;
    QList<Topic> m_contents;
    QList<Topic> m_index;
};
