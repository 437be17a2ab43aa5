/*
 * Builds the about dialog as two pages in a stacked widget: program facts and a list of loaded
 * modules. The constructor sets FFilename to the file of the module containing this code. FormShow
 * fills the first page from that file's version information; the parent-application panel appears
 * only when the running program is a different file. The File Versions button takes a module
 * snapshot, fills the list, sorts it by the current column and direction, and switches pages.
 * Header clicks update that sort state. ShowAboutBox runs the box modally, tracked by frmAbout,
 * and deletes it afterwards.
 */
#include "fmAbout.h"

#include "QxApplicationInfo.h"

#include "config/FileSystemProbe.h"
#include "config/OrvikCfg.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/version/LoadedModules.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// A QPointer turns null once the box is deleted, so it does not dangle after ShowAboutBox returns.
QPointer<TfrmAbout> frmAbout;

namespace {

// The file of the module this code was linked into: the program, or a
// library loaded by another program.
QString moduleOfThisCode()
{
    // The address of ShowAboutBox serves as a point known to lie inside this module's code.
    return moduleFileContaining(reinterpret_cast<const void *>(&ShowAboutBox));
}

// The grey caption placed above each value.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(90, 90, 90));
    label->setPalette(palette);
    return label;
}

// A bold, mouse-selectable value label. Its object name lets it be found with findChild.
QLabel *value(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// One vertical group of caption and value rows, with 4 pixels below it to separate groups.
QFrame *panel(const char *name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(0);
    return frame;
}

// Read-only, frameless text without scroll bars and with a transparent viewport, so it reads as
// plain text on the page.
QPlainTextEdit *memo(const char *name, const QString &text, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFrameShape(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->viewport()->setAutoFillBackground(false);
    return edit;
}

} // namespace

// A null probe falls back to the system probe. An empty snapshot becomes a wrapper around
// loadedModules() that always returns a list, so the "cannot be listed" case arises only with an
// injected snapshot.
TfrmAbout::TfrmAbout(
    QWidget *parent, std::shared_ptr<const IFileSystemProbe> probe, ModuleSnapshot snapshot)
    : TVelmoraThemeForm(parent)
    , FProbe(probe ? std::move(probe) : IFileSystemProbe::system())
    , FSnapshot(snapshot ? std::move(snapshot)
                         : ModuleSnapshot([] { return std::optional(loadedModules()); }))
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint
        | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(668, 360);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    pcAbout = new QStackedWidget(this);
    pcAbout->setObjectName(QStringLiteral("pcAbout"));
    outer->addWidget(pcAbout);

    // First page: the picture on the left, the program's facts on the right,
    // the legal notice along the bottom.
    tsAbout = new QWidget(pcAbout);
    tsAbout->setObjectName(QStringLiteral("tsAbout"));
    auto *aboutLayout = new QVBoxLayout(tsAbout);
    aboutLayout->setContentsMargins(0, 0, 0, 0);
    aboutLayout->setSpacing(0);
    auto *pnlAbout = new QWidget(tsAbout);
    pnlAbout->setObjectName(QStringLiteral("pnlAbout"));
    auto *row = new QHBoxLayout(pnlAbout);
    row->setContentsMargins(0, 0, 0, 0);
    aboutLayout->addWidget(pnlAbout, 1);

    auto *pnlGraphic = new QLabel(pnlAbout);
    pnlGraphic->setObjectName(QStringLiteral("imageOrvik"));
    pnlGraphic->setFixedWidth(390);
    pnlGraphic->setAutoFillBackground(true);
    QPalette white = pnlGraphic->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnlGraphic->setPalette(white);
    pnlGraphic->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    pnlGraphic->setPixmap(QPixmap(QStringLiteral(":/movelog/images/about.jpg")));
    row->addWidget(pnlGraphic);

    auto *pnlProgramInfo = new QWidget(pnlAbout);
    pnlProgramInfo->setObjectName(QStringLiteral("pnlProgramInfo"));
    auto *info = new QVBoxLayout(pnlProgramInfo);
    info->setContentsMargins(10, 6, 8, 4);
    info->setSpacing(0);
    row->addWidget(pnlProgramInfo, 1);

    auto *pnlModuleInfo = panel("pnlModuleInfo", pnlProgramInfo);
    lblPROGRAM_GROUP = value("lblPROGRAM_GROUP", pnlModuleInfo);
    lblMODULE_NAME = value("lblMODULE_NAME", pnlModuleInfo);
    lblVERSION_NO = value("lblVERSION_NO", pnlModuleInfo);
    // Adds each caption followed by its value, in the order Program Group, Module, Version.
    for (auto [text, label] : { std::pair { "Program Group", lblPROGRAM_GROUP },
             std::pair { "Module", lblMODULE_NAME }, std::pair { "Version", lblVERSION_NO } }) {
        pnlModuleInfo->layout()->addWidget(caption(QLatin1String(text), pnlModuleInfo));
        pnlModuleInfo->layout()->addWidget(label);
    }
    info->addWidget(pnlModuleInfo);

    // Kept as a member because FormShow shows or hides this panel.
    pnlParentAppInfo = panel("pnlParentAppInfo", pnlProgramInfo);
    lblParentAppInfo = value("lblParentAppInfo", pnlParentAppInfo);
    pnlParentAppInfo->layout()->addWidget(
        caption(QStringLiteral("Parent Application"), pnlParentAppInfo));
    pnlParentAppInfo->layout()->addWidget(lblParentAppInfo);
    info->addWidget(pnlParentAppInfo);

    auto *pnlConfigInfo = panel("pnlConfigInfo", pnlProgramInfo);
    // Unlike the other values, this one is not bold and wraps onto further lines.
    lblOrvikIni = new QLabel(pnlConfigInfo);
    lblOrvikIni->setObjectName(QStringLiteral("lblOrvikIni"));
    lblOrvikIni->setWordWrap(true);
    lblOrvikIni->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDBAccessTypes = value("lblDBAccessTypes", pnlConfigInfo);
    pnlConfigInfo->layout()->addWidget(
        caption(QStringLiteral("Configuration File"), pnlConfigInfo));
    pnlConfigInfo->layout()->addWidget(lblOrvikIni);
    pnlConfigInfo->layout()->addWidget(
        caption(QStringLiteral("Database Access Type"), pnlConfigInfo));
    pnlConfigInfo->layout()->addWidget(lblDBAccessTypes);
    info->addWidget(pnlConfigInfo);
    info->addStretch(1);

    mmCopyright = memo("mmCopyright",
        QStringLiteral("  \u00A9 2026 the Movelog developers.\n"
                       "All rights reserved.  \n"),
        pnlProgramInfo);
    mmCopyright->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The height fits two text lines plus 14 pixels of margin.
    mmCopyright->setFixedHeight(2 * fontMetrics().lineSpacing() + 14);
    info->addWidget(mmCopyright);
    auto *lblWebAddress = new QLabel(pnlProgramInfo);
    lblWebAddress->setObjectName(QStringLiteral("lblWebAddress"));
    lblWebAddress->setText(QStringLiteral("https://movelog.example.org"));
    lblWebAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
    info->addWidget(lblWebAddress);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    auto *btnFileVersions = new QPushButton(QStringLiteral("File &Versions"), pnlProgramInfo);
    btnFileVersions->setObjectName(QStringLiteral("btnFileVersions"));
    auto *btnOK = new QPushButton(QStringLiteral("OK"), pnlProgramInfo);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    buttons->addWidget(btnFileVersions);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    info->addLayout(buttons);
    connect(btnFileVersions, &QPushButton::clicked, this, &TfrmAbout::btnFileVersionsClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *pnlWarning = new QFrame(tsAbout);
    pnlWarning->setObjectName(QStringLiteral("pnlWarning"));
    pnlWarning->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *warning = new QVBoxLayout(pnlWarning);
    warning->setContentsMargins(2, 2, 2, 2);
    MemoWARN = memo("MemoWARN",
        QStringLiteral("Unauthorized access to inmate records \r\n"
                       "is prohibited and may be punished \r\n"
                       "under applicable law.\r\n"),
        pnlWarning);
    MemoWARN->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette grey = MemoWARN->palette();
    grey.setColor(QPalette::Text, QColor(128, 128, 128));
    MemoWARN->setPalette(grey);
    // One line is enough because FormShow joins the warning into a single line.
    MemoWARN->setFixedHeight(fontMetrics().lineSpacing() + 14);
    warning->addWidget(MemoWARN);
    aboutLayout->addWidget(pnlWarning);
    pcAbout->addWidget(tsAbout);

    // Second page: the modules of the process.
    tsFileVersions = new QWidget(pcAbout);
    tsFileVersions->setObjectName(QStringLiteral("tsFileVersions"));
    auto *versions = new QVBoxLayout(tsFileVersions);
    versions->setContentsMargins(4, 4, 4, 4);
    lvFileVersions = new QTreeWidget(tsFileVersions);
    lvFileVersions->setObjectName(QStringLiteral("lvFileVersions"));
    lvFileVersions->setHeaderLabels(
        { QStringLiteral("Name"), QStringLiteral("Version"), QStringLiteral("Full Path") });
    lvFileVersions->setRootIsDecorated(false);
    lvFileVersions->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFileVersions->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFileVersions->setColumnWidth(0, 150);
    lvFileVersions->setColumnWidth(1, 100);
    lvFileVersions->setColumnWidth(2, 385);
    // The header's clicks drive sorting through lvFileVersionsColumnClick and sortFileVersions;
    // the tree's own sorting is not enabled.
    lvFileVersions->header()->setSectionsClickable(true);
    lvFileVersions->header()->setSortIndicatorShown(true);
    connect(lvFileVersions->header(), &QHeaderView::sectionClicked, this,
        &TfrmAbout::lvFileVersionsColumnClick);
    versions->addWidget(lvFileVersions);
    auto *btnOk2 = new QPushButton(QStringLiteral("OK"), tsFileVersions);
    btnOk2->setObjectName(QStringLiteral("btnOk2"));
    versions->addWidget(btnOk2, 0, Qt::AlignRight);
    connect(btnOk2, &QPushButton::clicked, this, &TfrmAbout::btnOk2Click);
    pcAbout->addWidget(tsFileVersions);

    AfterConstruction();

    // FormCreate
    setFilename(moduleOfThisCode());
    pcAbout->setCurrentWidget(tsAbout);
    // Starts sorted by the first column, ascending.
    iSortColumn = 0;
    bSortDescending = false;
}

// The probe answers the path with the letter case the disk has, or an empty string when the file
// is not found; in that case the absolute path is kept as given.
void TfrmAbout::setFilename(const QString &fileName)
{
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    const QString onDisk = FProbe->existingFile(absolute);
    FFilename = onDisk.isEmpty() ? absolute : onDisk;
}

// Repaints the whole box each time it becomes the active window.
void TfrmAbout::changeEvent(QEvent *event)
{
    TVelmoraThemeForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        repaint();
}

// On the module page, Escape returns to the first page instead of closing. On the first page the
// box closes as accepted.
void TfrmAbout::reject()
{
    // Escape answers the page's OK button.
    if (pcAbout->currentWidget() == tsFileVersions)
        btnOk2Click();
    else
        accept();
}

// Non-empty names in QxApplicationInfo override those from version information. For example, with
// an empty LongName the file description is used, both for the module label and for the "About
// ..." title. A missing DataAccessMethod value shows "SQL Server".
void TfrmAbout::FormShow()
{
    RzVersionInfo.setFilePath(FFilename);
    const TQxApplicationInfo &app = QxApplicationInfo();
    const QString programGroup
        = app.LongGroupName.isEmpty() ? RzVersionInfo.ProductName() : app.LongGroupName;
    const QString module = app.LongName.isEmpty() ? RzVersionInfo.FileDescription() : app.LongName;
    setWindowTitle(QStringLiteral("About ") + module);
    lblPROGRAM_GROUP->setText(programGroup);
    lblMODULE_NAME->setText(module);
    lblVERSION_NO->setText(QFileInfo(FFilename).fileName() + u' ' + RzVersionInfo.FileVersion());
    lblOrvikIni->setText(LocateOrvikIni(QString(), *FProbe));
    const QString accessMethod = RzVersionInfo.Value(QStringLiteral("DataAccessMethod"));
    lblDBAccessTypes->setText(accessMethod == TVersionInfo::ValueNotAvailable()
            ? QStringLiteral("SQL Server")
            : accessMethod);
    mmCopyright->setPlainText(mmCopyright->toPlainText().trimmed());
    // Line breaks are removed without adding spaces; the trailing space before each break keeps
    // the words apart. The result is centred.
    MemoWARN->setPlainText(MemoWARN->toPlainText().remove(u'\r').remove(u'\n').trimmed());
    MemoWARN->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));

    // The program's path is also matched to the disk's letter case, with the raw path as a
    // fallback.
    QString program = FProbe->existingFile(SystemInfo::programFilePath());
    if (program.isEmpty())
        program = SystemInfo::programFilePath();
    const QString programName = QFileInfo(program).fileName();
    bool showParent = false;
    // The panel appears only when the program's file name differs from FFilename's, ignoring case,
    // and the program has valid version information. An example is this code in "Tools.dll" loaded
    // by "Host.exe". After this step RzVersionInfo points at the program file, not FFilename.
    if (programName.compare(QFileInfo(FFilename).fileName(), Qt::CaseInsensitive) != 0) {
        RzVersionInfo.setFilePath(program);
        if (RzVersionInfo.Valid()) {
            lblParentAppInfo->setText(programName + u' ' + RzVersionInfo.FileVersion());
            showParent = true;
        }
    }
    pnlParentAppInfo->setVisible(showParent);
}

// A new snapshot is taken on each click, so the list reflects the modules loaded at that moment.
// If there is no snapshot, the first page is shown. Otherwise the list is refilled and sorted by
// the current column and direction. The second page's OK becomes the default button, so Enter
// returns to the first page.
void TfrmAbout::btnFileVersionsClick()
{
    const std::optional<QList<LoadedModule>> modules = FSnapshot();
    if (!modules) {
        btnOk2Click();
        return;
    }
    lvFileVersions->clear();
    for (const LoadedModule &module : *modules)
        lvFileVersions->addTopLevelItem(
            new QTreeWidgetItem(QStringList { module.name, module.version, module.path }));
    sortFileVersions();
    pcAbout->setCurrentWidget(tsFileVersions);
    findChild<QPushButton *>(QStringLiteral("btnOk2"))->setDefault(true);
}

void TfrmAbout::btnOk2Click()
{
    pcAbout->setCurrentWidget(tsAbout);
    findChild<QPushButton *>(QStringLiteral("btnOK"))->setDefault(true);
}

// Descending order swaps the operands instead of negating the result. Values are compared as
// case-insensitive text, so version "10.0" sorts before "9.0".
int TfrmAbout::lvFileVersionsCompare(
    const QTreeWidgetItem *Item1, const QTreeWidgetItem *Item2) const
{
    if (bSortDescending)
        std::swap(Item1, Item2);
    return QString::compare(
        Item1->text(iSortColumn), Item2->text(iSortColumn), Qt::CaseInsensitive);
}

// Clicking the current column flips its direction; another column starts ascending. Starting from
// the first column ascending, clicking it makes it descending, and then clicking the third column
// gives the third column ascending.
void TfrmAbout::lvFileVersionsColumnClick(int Column)
{
    if (Column == iSortColumn) {
        bSortDescending = !bSortDescending;
    } else {
        iSortColumn = Column;
        bSortDescending = false;
    }
    sortFileVersions();
}

// Takes every row out, sorts the rows, and puts them back. Rows with equal keys keep the order
// they had from the previous sort, in either direction. The header's indicator is set to match.
void TfrmAbout::sortFileVersions()
{
    QList<QTreeWidgetItem *> rows;
    while (lvFileVersions->topLevelItemCount() > 0)
        rows.append(lvFileVersions->takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(),
        [this](QTreeWidgetItem *a, QTreeWidgetItem *b) { return lvFileVersionsCompare(a, b) < 0; });
    lvFileVersions->addTopLevelItems(rows);
    lvFileVersions->header()->setSortIndicator(
        iSortColumn, bSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// The unique_ptr deletes the box when exec returns or throws, and frmAbout then turns null.
void ShowAboutBox(std::shared_ptr<const IFileSystemProbe> probe)
{
    frmAbout = new TfrmAbout(nullptr, std::move(probe));
    const std::unique_ptr<TfrmAbout> box(frmAbout.data());
    box->exec();
}
