/*
 * Shows the start-up splash with a progress bar and creates the program's objects from a list of
 * creation items. Each TQxCreationItem pairs a factory with a callback that receives the new
 * object. InitializeObjects steps the splash before each item is created and adds one last step so
 * the bar reaches 100 percent. The program group, module and version labels stay hidden until the
 * first step.
 */
#include "fmSplash.h"

#include "ApplicationForms.h"
#include "QxApplicationInfo.h"

#include "platform/BusyCursor.h"
#include "platform/sysinfo/SystemInfo.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <memory>

QPointer<TfrmSplash> frmSplash;

TQxCreationItem::TQxCreationItem(
    ObjectStore AObjectRef, ObjectFactory AObjectClass, QString ACaption, bool AAppCreate)
    : Caption(std::move(ACaption))
    , ObjectRef(std::move(AObjectRef))
    , ObjectClass(std::move(AObjectClass))
    , AppCreate(AAppCreate)
{
}

// The new object is handed to TApplicationForms, together with AppCreate, before ObjectRef
// receives it.
QObject *TQxCreationItem::Create() const
{
    QObject *created = ObjectClass();
    TApplicationForms::instance().Adopt(created, AppCreate);
    ObjectRef(created);
    return created;
}

namespace {

// The same colour as the progress bar's chunk in its style sheet.
const QColor kSplashBlue(47, 96, 187);

// Placed at a fixed position on the panel and hidden until the first progress step reveals it.
QLabel *splashLabel(QWidget *parent, const char *name, int pixelSize, bool bold, const QRect &rect)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kSplashBlue);
    label->setPalette(palette);
    label->setGeometry(rect);
    label->hide();
    return label;
}

} // namespace

// The progress bar and caption stay hidden until ShowWithProgress. With the default of 10 steps
// and no setMaxSteps call, three steps show 30 percent.
TfrmSplash::TfrmSplash(QWidget *parent)
    : TVelmoraStartupForm(parent)
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Initializing..."));
    setFixedSize(531, 310);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlSplash"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setGeometry(rect());

    imageOrvik = new QLabel(panel);
    imageOrvik->setObjectName(QStringLiteral("imageOrvik"));
    imageOrvik->setGeometry(17, 8, 497, 237);
    imageOrvik->setPixmap(QPixmap(QStringLiteral(":/movelog/images/splash.jpg")));

    // The names sit on the artwork's light upper left.
    lblPROGRAM_GROUP = splashLabel(panel, "lblPROGRAM_GROUP", 24, true, { 32, 22, 470, 32 });
    lblMODULE_NAME = splashLabel(panel, "lblMODULE_NAME", 19, true, { 32, 58, 470, 26 });
    lblVERSION_NO = splashLabel(panel, "lblVERSION_NO", 13, false, { 32, 88, 470, 18 });
    lblPrimaryCaption = splashLabel(panel, "lblPrimaryCaption", 12, false, { 15, 251, 501, 17 });
    lblPrimaryCaption->setAlignment(Qt::AlignCenter);
    lblPrimaryCaption->setText(QStringLiteral("..."));

    pbarPrimary = new QProgressBar(panel);
    pbarPrimary->setObjectName(QStringLiteral("pbarPrimary"));
    pbarPrimary->setGeometry(15, 273, 500, 23);
    pbarPrimary->setRange(0, 100);
    pbarPrimary->setTextVisible(false);
    pbarPrimary->setStyleSheet(
        QStringLiteral("QProgressBar { border: none; background: #e9eef8; }"
                       "QProgressBar::chunk { background: rgb(47, 96, 187); }"));
    pbarPrimary->hide();
    AfterConstruction();

    // FormCreate
    pbarPrimary->setValue(0);
    setFileName(SystemInfo::programFilePath());
    FMaxSteps = 10;
    xiPrimaryStepCnt = 0;

    // Moves the splash so its centre meets the centre of the available area. On an area of 1920 by
    // 1040 at the origin, the splash moves to (694, 365). Without a primary screen, the position
    // is left unchanged.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Non-empty names in QxApplicationInfo take the place of those from the file's version
// information.
void TfrmSplash::setFileName(const QString &fileName)
{
    FFileName = fileName;
    RzVersionInfo.setFilePath(fileName);
    const TQxApplicationInfo &info = QxApplicationInfo();
    setModuleName(info.LongGroupName.isEmpty() ? RzVersionInfo.ProductName() : info.LongGroupName);
    setProgramGroup(info.LongName.isEmpty() ? RzVersionInfo.FileDescription() : info.LongName);
    lblVERSION_NO->setText(QStringLiteral("Version ") + RzVersionInfo.FileVersion());
}

void TfrmSplash::setModuleName(const QString &name)
{
    FModuleName = name;
    lblMODULE_NAME->setText(name);
}

void TfrmSplash::setProgramGroup(const QString &name)
{
    FProgramGroup = name;
    lblPROGRAM_GROUP->setText(name);
}

// The wait cursor is set on the splash itself, in addition to any busy cursor scope.
void TfrmSplash::ShowWithProgress()
{
    pbarPrimary->show();
    lblPrimaryCaption->show();
    setCursor(Qt::WaitCursor);
    show();
}

// The first call reveals the three name labels and repaints the whole splash. A caption of "
// Reports " reads "Initializing [Reports]...". With iMax at or below zero only the caption
// changes. processEvents lets the splash redraw between creation steps that block the event loop.
void TfrmSplash::PrimaryStepIt(int iMax, const QString &sCaption)
{
    if (xiPrimaryStepCnt == 0) {
        lblPROGRAM_GROUP->show();
        lblMODULE_NAME->show();
        lblVERSION_NO->show();
        repaint();
    }
    ++xiPrimaryStepCnt;
    lblPrimaryCaption->setText(
        QStringLiteral("Initializing [") + sCaption.trimmed() + QStringLiteral("]..."));
    lblPrimaryCaption->repaint();
    // Whole percent, cut off; integer arithmetic so 29 of 100 is 29, not 28.
    if (iMax > 0)
        pbarPrimary->setValue(xiPrimaryStepCnt * 100 / iMax);
    QCoreApplication::processEvents();
}

void TfrmSplash::PrimaryStepIt(const QString &sCaption)
{
    PrimaryStepIt(FMaxSteps, sCaption);
}

// An empty list does nothing and shows no splash. Without the splash, items are created silently.
// The maximum is the item count plus one: with 3 items the steps show 25, 50 and 75 percent, and
// the final step, which repeats the last caption, shows 100. If a creation throws, the splash is
// deleted and the busy cursor ends. The splash is destroyed before the cursor scope, the reverse
// of their declaration order.
void TfrmSplash::InitializeObjects(const QList<TQxCreationItem> &ACreationItems, bool AShowSplash)
{
    if (ACreationItems.isEmpty())
        return;
    std::unique_ptr<BusyCursorScope> busy;
    std::unique_ptr<TfrmSplash> splash;
    if (AShowSplash) {
        splash = std::make_unique<TfrmSplash>();
        busy = std::make_unique<BusyCursorScope>();
        splash->ShowWithProgress();
        splash->setMaxSteps(int(ACreationItems.size()) + 1);
    }
    for (const TQxCreationItem &item : ACreationItems) {
        if (splash)
            splash->PrimaryStepIt(item.Caption);
        item.Create();
    }
    if (splash) {
        splash->PrimaryStepIt(ACreationItems.last().Caption);
        splash->hide();
    }
}
