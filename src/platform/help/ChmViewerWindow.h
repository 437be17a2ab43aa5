#pragma once

#include "ChmFile.h"

#include <QHash>
#include <QTextBrowser>
#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// Shows the pages of one help file; pictures and style sheets come from the
// file too. Addresses are "chm:/<path inside the file>".
class ChmBrowser : public QTextBrowser {
    Q_OBJECT

public:
    ChmBrowser(const ChmFile &file, QWidget *parent);

    static QUrl urlOf(const QString &local);
    QVariant loadResource(int type, const QUrl &name) override;

private:
    const ChmFile &m_file;
};

// The help window of one file: contents and index on the left, the page on
// the right, back, forward and home above. Links open only pages of the
// file; any other address is shown below the page and never opened.
class ChmViewerWindow : public QWidget {
    Q_OBJECT

public:
    explicit ChmViewerWindow(std::unique_ptr<ChmFile> file);

    const ChmFile &file() const { return *m_file; }
    ChmBrowser *browser() const { return m_browser; }
    QTabWidget *navigation() const { return m_navigation; }
    QLabel *linkStatus() const { return m_linkStatus; }

    void showContents();
    void showTopic(const QString &local);

private:
    void fillContents();
    void fillIndex(const QString &filter);
    void followLink(const QUrl &url);
    void selectInContents(const QUrl &source);

    std::unique_ptr<ChmFile> m_file;
    ChmBrowser *m_browser;
    QTabWidget *m_navigation;
    QTreeWidget *m_contents;
    QLineEdit *m_indexFilter;
    QListWidget *m_index;
    QLabel *m_linkStatus;
    QHash<QString, QTreeWidgetItem *> m_contentsByPage; // the first item of each page
};
