/*
 * Shows one compiled help file in a window: a tree of contents, a filterable keyword index and a
 * page browser that reads every page, picture and style sheet out of the file. Both lists are
 * filled once from the file's topic lists through one depth-first walk, and each entry carries the
 * local path of its page under kLocalRole. Choosing an entry, a home action or a link all end in
 * the browser's setSource, and every page change moves the contents selection to the first entry
 * of that page. The browser opens no link by itself: the window resolves each click and opens only
 * "chm" addresses.
 */
#include "ChmViewerWindow.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The item data slot holding a topic's local path; contents and index items both use it, and an
// empty value means the entry has no page to open.
constexpr int kLocalRole = Qt::UserRole;

// The topics in the order they are read, each with its parent's item.
// Walked with a list of pending topics rather than by recursion: the depth
// is bounded by the reader, the walk does not count on it.
template <typename Visit> void forEachTopic(const QList<ChmFile::Topic> &topics, Visit visit)
{
    struct Pending {
        const ChmFile::Topic *topic;
        QTreeWidgetItem *parent;
    };
    // A stack: the last entry appended is taken first.
    QList<Pending> pending;
    const auto push = [&pending](const QList<ChmFile::Topic> &level, QTreeWidgetItem *parent) {
        // Pushing a level back to front makes takeLast hand out its first topic first, so the
        // visit order is depth-first in reading order, each parent before its children.
        for (auto it = level.crbegin(); it != level.crend(); ++it)
            pending.append({ &*it, parent });
    };
    push(topics, nullptr);
    while (!pending.isEmpty()) {
        const Pending next = pending.takeLast();
        // Whatever visit returns for a topic becomes the parent passed with each of its children.
        push(next.topic->children, visit(*next.topic, next.parent));
    }
}

} // namespace

ChmBrowser::ChmBrowser(const ChmFile &file, QWidget *parent)
    : QTextBrowser(parent)
    , m_file(file)
{
    setObjectName(QStringLiteral("chmBrowser"));
    // Clicks only emit anchorClicked; ChmViewerWindow::followLink decides whether the link is
    // opened.
    setOpenLinks(false);
}

// Splits a local path at its first '#': "intro.htm#setup" gives the path "intro.htm" and the
// fragment "setup", and a path without '#' gets no fragment.
QUrl ChmBrowser::urlOf(const QString &local)
{
    QUrl url;
    url.setScheme(QStringLiteral("chm"));
    const qsizetype fragment = local.indexOf(u'#');
    url.setPath(fragment < 0 ? local : local.left(fragment));
    if (fragment >= 0)
        url.setFragment(local.mid(fragment + 1));
    return url;
}

QVariant ChmBrowser::loadResource(int type, const QUrl &name)
{
    // A resource under any other scheme gets an empty result, so pages show nothing from outside
    // the file.
    if (name.scheme() != QLatin1String("chm"))
        return {};
    const std::optional<QByteArray> data = m_file.read(name.path());
    if (!data)
        return {};
    // Pages and style sheets are handed over as text decoded from UTF-8; anything else, such as a
    // picture, as its raw bytes.
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(*data);
    return *data;
}

ChmViewerWindow::ChmViewerWindow(std::unique_ptr<ChmFile> file)
    : QWidget(nullptr, Qt::Window)
    , m_file(std::move(file))
{
    setObjectName(QStringLiteral("chmViewerWindow"));
    // Closing deletes the window, and with it the file it owns.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(
        m_file->title().isEmpty() ? QFileInfo(m_file->path()).fileName() : m_file->title());
    resize(900, 640);

    m_browser = new ChmBrowser(*m_file, this);
    auto *toolBar = new QToolBar(this);
    QAction *back = toolBar->addAction(QStringLiteral("Back"), m_browser, &QTextBrowser::backward);
    QAction *forward
        = toolBar->addAction(QStringLiteral("Forward"), m_browser, &QTextBrowser::forward);
    toolBar->addAction(QStringLiteral("Home"), this, [this] { showTopic(m_file->homePage()); });
    // Both start disabled until the browser reports history through the signals connected below.
    back->setEnabled(false);
    forward->setEnabled(false);
    auto *closeWindow = new QAction(QStringLiteral("Close"), this);
    closeWindow->setShortcuts({ QKeySequence::Close, QKeySequence(Qt::Key_Escape) });
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::anchorClicked, this, &ChmViewerWindow::followLink);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &ChmViewerWindow::selectInContents);

    m_navigation = new QTabWidget(this);
    m_navigation->setObjectName(QStringLiteral("helpNavigation"));
    m_contents = new QTreeWidget(m_navigation);
    m_contents->setObjectName(QStringLiteral("helpContents"));
    m_contents->setHeaderHidden(true);
    m_navigation->addTab(m_contents, QStringLiteral("Contents"));
    auto *indexPage = new QWidget(m_navigation);
    auto *indexLayout = new QVBoxLayout(indexPage);
    indexLayout->setContentsMargins(2, 2, 2, 2);
    m_indexFilter = new QLineEdit(indexPage);
    m_indexFilter->setObjectName(QStringLiteral("helpIndexFilter"));
    m_indexFilter->setPlaceholderText(QStringLiteral("Type the keyword to find"));
    m_index = new QListWidget(indexPage);
    m_index->setObjectName(QStringLiteral("helpIndex"));
    indexLayout->addWidget(m_indexFilter);
    indexLayout->addWidget(m_index);
    m_navigation->addTab(indexPage, QStringLiteral("Index"));

    auto *splitter = new QSplitter(this);
    splitter->addWidget(m_navigation);
    splitter->addWidget(m_browser);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({ 240, 660 });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(splitter, 1);
    m_linkStatus = new QLabel(this);
    m_linkStatus->setObjectName(QStringLiteral("helpLinkStatus"));
    m_linkStatus->setTextFormat(Qt::PlainText);
    m_linkStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_linkStatus->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(m_linkStatus);

    // Both lists are filled before textChanged is connected, so this first fill with an empty
    // filter lists every keyword.
    fillContents();
    fillIndex(QString());
    connect(m_contents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        // Entries with no page, such as plain headings, open nothing when chosen.
        if (const QString local = item->data(0, kLocalRole).toString(); !local.isEmpty())
            showTopic(local);
    });
    // A single click acts like activation, so one click opens the page.
    connect(m_contents, &QTreeWidget::itemClicked, m_contents, &QTreeWidget::itemActivated);
    connect(m_indexFilter, &QLineEdit::textChanged, this, &ChmViewerWindow::fillIndex);
    connect(m_index, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { showTopic(item->data(kLocalRole).toString()); });
    connect(m_index, &QListWidget::itemClicked, m_index, &QListWidget::itemActivated);
    // Return opens the first keyword still listed under the current filter, if any.
    connect(m_indexFilter, &QLineEdit::returnPressed, this, [this] {
        if (m_index->count() > 0)
            showTopic(m_index->item(0)->data(kLocalRole).toString());
    });
}

void ChmViewerWindow::showContents()
{
    m_navigation->setCurrentWidget(m_contents);
    showTopic(m_file->homePage());
}

void ChmViewerWindow::showTopic(const QString &local)
{
    m_browser->setSource(ChmBrowser::urlOf(local));
}

void ChmViewerWindow::selectInContents(const QUrl &source)
{
    // The contents keep pointing at the page shown, however it was reached.
    if (QTreeWidgetItem *item = m_contentsByPage.value(source.path()))
        m_contents->setCurrentItem(item);
}

void ChmViewerWindow::fillContents()
{
    m_contents->clear();
    m_contentsByPage.clear();
    forEachTopic(m_file->contents(), [this](const ChmFile::Topic &topic, QTreeWidgetItem *parent) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_contents);
        item->setText(0, topic.name);
        item->setData(0, kLocalRole, topic.local);
        const QString page = ChmBrowser::urlOf(topic.local).path();
        // A page listed under several entries maps to the first one reached in the walk, because
        // later entries are not inserted.
        if (!topic.local.isEmpty() && !m_contentsByPage.contains(page))
            m_contentsByPage.insert(page, item);
        return item;
    });
    m_contents->expandAll();
}

void ChmViewerWindow::fillIndex(const QString &filter)
{
    // The index is rebuilt on every filter change; keywords of every level come out in one flat
    // list, and an empty filter matches all of them.
    m_index->clear();
    forEachTopic(
        m_file->index(), [this, &filter](const ChmFile::Topic &keyword, QTreeWidgetItem *) {
            if (!keyword.local.isEmpty() && keyword.name.contains(filter, Qt::CaseInsensitive)) {
                auto *item = new QListWidgetItem(keyword.name, m_index);
                item->setData(kLocalRole, keyword.local);
            }
            // The index has no tree, so nothing serves as a parent.
            return static_cast<QTreeWidgetItem *>(nullptr);
        });
}

void ChmViewerWindow::followLink(const QUrl &url)
{
    // A help page is written by whoever can write to the share: only its
    // own pages open; any other address is shown as text, never opened.
    const QUrl target = m_browser->source().resolved(url);
    if (target.scheme() == QLatin1String("chm")) {
        m_linkStatus->clear();
        m_browser->setSource(target);
    } else {
        m_linkStatus->setText(
            QStringLiteral("Not opened (outside the help file): %1").arg(target.toDisplayString()));
    }
}
