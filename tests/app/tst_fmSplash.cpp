/*
 * Tests the splash form TfrmSplash: the names and version it shows, progress as a whole
 * percentage, and labels that stay hidden until the first step. It also tests InitializeObjects,
 * which creates a list of objects while the splash shows progress and then frees the splash, even
 * when a creation throws. Creation is observed through RecordingModule, whose constructor notes in
 * seenAtCreation the progress of whatever splash is visible. After each test, cleanup resets that
 * list, the shared application information and all forms.
 */
#include "app/ApplicationForms.h"
#include "app/QxApplicationInfo.h"
#include "app/fmSplash.h"

#include "platform/version/VersionInfo.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString text(const TfrmSplash &splash, const char *label)
{
    return splash.findChild<QLabel *>(QLatin1String(label))->text();
}

bool shown(const TfrmSplash &splash, const char *name)
{
    // isVisibleTo answers for the splash's own layout, so the check works whether or not the
    // splash is on screen.
    return splash.findChild<QWidget *>(QLatin1String(name))->isVisibleTo(&splash);
}

int progress(const TfrmSplash &splash)
{
    return splash.findChild<QProgressBar *>(u"pbarPrimary"_s)->value();
}

TfrmSplash *visibleSplash()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *splash = qobject_cast<TfrmSplash *>(w); splash && splash->isVisible())
            return splash;
    }
    return nullptr;
}

// Any top-level splash counts, hidden or not, so a splash that was only hidden and never freed
// still fails the check.
bool anySplash()
{
    const auto windows = QApplication::topLevelWidgets();
    return std::any_of(
        windows.cbegin(), windows.cend(), [](QWidget *w) { return qobject_cast<TfrmSplash *>(w); });
}

// A data module stand-in that notes the splash's progress when it is made.
QStringList seenAtCreation;

class RecordingModule : public QObject {
public:
    RecordingModule()
    {
        const TfrmSplash *splash = visibleSplash();
        seenAtCreation.append(splash ? QString::number(progress(*splash)) : u"no splash"_s);
    }
};

class FailingModule : public QObject {
public:
    // Throws from its constructor, so the pointer it would fill stays null.
    FailingModule() { throw std::runtime_error("creation failed"); }
};

} // namespace

class tst_fmSplash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void showsVersionInformation_data();
    void showsVersionInformation();
    void progressIsCutToWholePercent_data();
    void progressIsCutToWholePercent();
    void labelsAppearWithTheFirstStep();
    void initializeObjectsStepsToOneHundred();
    void initializeObjectsFreesTheSplashWhenACreationFails();
};

void tst_fmSplash::cleanup()
{
    QxApplicationInfo() = TQxApplicationInfo();
    TApplicationForms::instance().FreeAll();
    seenAtCreation.clear();
}

// Without application names each line comes from the version information; with LongName and
// LongGroupName set, those two take their places.
void tst_fmSplash::showsVersionInformation_data()
{
    QTest::addColumn<QString>("longName");
    QTest::addColumn<QString>("longGroupName");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QString>("secondLine");

    QTest::newRow("version information")
        << QString() << QString() << u"Splash test"_s << u"Wardex Jail Management"_s;
    QTest::newRow("application names") << u"Long"_s << u"Group"_s << u"Long"_s << u"Group"_s;
}

void tst_fmSplash::showsVersionInformation()
{
    QFETCH(QString, longName);
    QFETCH(QString, longGroupName);
    QFETCH(QString, firstLine);
    QFETCH(QString, secondLine);
    QxApplicationInfo().LongName = longName;
    QxApplicationInfo().LongGroupName = longGroupName;

    const TfrmSplash splash;
    QCOMPARE(splash.size(), QSize(531, 310));
    QCOMPARE(splash.windowTitle(), u"Initializing..."_s);
    QCOMPARE(splash.FileName(), QCoreApplication::applicationFilePath());
    QCOMPARE(text(splash, "lblPROGRAM_GROUP"), firstLine);
    QCOMPARE(text(splash, "lblMODULE_NAME"), secondLine);
    QCOMPARE(text(splash, "lblVERSION_NO"),
        u"Version "_s + TVersionInfo(splash.FileName()).FileVersion());
    // Ten steps by default; the colour 47, 96, 187 is expected on all four labels.
    QCOMPARE(splash.MaxSteps(), 10);
    for (const char *label :
        { "lblPROGRAM_GROUP", "lblMODULE_NAME", "lblVERSION_NO", "lblPrimaryCaption" }) {
        QCOMPARE(
            splash.findChild<QLabel *>(QLatin1String(label))->palette().color(QPalette::WindowText),
            QColor(47, 96, 187));
    }
}

// The percentage is steps times 100 divided by max, cut down: 1 of 3 gives 33.33, shown as 33, and
// 2 of 3 gives 66.67, shown as 66.
void tst_fmSplash::progressIsCutToWholePercent_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("percent");
    QTest::newRow("1 of 4") << 4 << 1 << 25;
    QTest::newRow("2 of 4") << 4 << 2 << 50;
    QTest::newRow("3 of 4") << 4 << 3 << 75;
    QTest::newRow("1 of 3, not rounded") << 3 << 1 << 33;
    QTest::newRow("2 of 3, not rounded up") << 3 << 2 << 66;
    QTest::newRow("29 of 100, exact") << 100 << 29 << 29;
}

void tst_fmSplash::progressIsCutToWholePercent()
{
    QFETCH(int, max);
    QFETCH(int, steps);
    QFETCH(int, percent);
    TfrmSplash splash;
    for (int i = 0; i < steps; ++i)
        splash.PrimaryStepIt(max, u"  Step  "_s);
    QCOMPARE(progress(splash), percent);
    QCOMPARE(text(splash, "lblPrimaryCaption"), u"Initializing [Step]..."_s);
}

// ShowWithProgress shows the bar and the caption "..." but keeps the name and version labels
// hidden. The first step without a maximum uses MaxSteps, so 1 of 10 gives 10, and it shows those
// labels.
void tst_fmSplash::labelsAppearWithTheFirstStep()
{
    TfrmSplash splash;
    splash.ShowWithProgress();
    QVERIFY(shown(splash, "pbarPrimary"));
    QVERIFY(shown(splash, "lblPrimaryCaption"));
    QCOMPARE(text(splash, "lblPrimaryCaption"), u"..."_s);
    for (const char *label : { "lblPROGRAM_GROUP", "lblMODULE_NAME", "lblVERSION_NO" })
        QVERIFY2(!shown(splash, label), label);
    splash.PrimaryStepIt(u"Access"_s);
    QCOMPARE(progress(splash), 10); // MaxSteps is 10
    for (const char *label : { "lblPROGRAM_GROUP", "lblMODULE_NAME", "lblVERSION_NO" })
        QVERIFY2(shown(splash, label), label);
    QDir().mkpath(QStringLiteral(SCREENSHOTS));
    splash.grab().save(QStringLiteral(SCREENSHOTS "/splash.png"));
}

// Three items take four steps, each creation seeing one more step done: 1, 2 and 3 of 4, that is
// 25, 50 and 75, whatever the item's flag.
void tst_fmSplash::initializeObjectsStepsToOneHundred()
{
    RecordingModule *first = nullptr;
    RecordingModule *second = nullptr;
    RecordingModule *third = nullptr;
    TfrmSplash::InitializeObjects(
        { TQxCreationItem::Of(first, u"One"_s, true), TQxCreationItem::Of(second, u"Two"_s, false),
            TQxCreationItem::Of(third, u"Three"_s, true) },
        true);
    QVERIFY(first && second && third);
    QCOMPARE(seenAtCreation, QStringList({ u"25"_s, u"50"_s, u"75"_s }));
    // The splash is gone; the objects live on with the application.
    QVERIFY(!anySplash());

    // With false no splash is shown, yet an object is still created, as the new last entry shows.
    TfrmSplash::InitializeObjects({ TQxCreationItem::Of(first, u"One"_s, true) }, false);
    QCOMPARE(seenAtCreation.last(), u"no splash"_s);
}

// The exception from the second creation propagates; the first object stays made and the splash is
// freed all the same.
void tst_fmSplash::initializeObjectsFreesTheSplashWhenACreationFails()
{
    RecordingModule *made = nullptr;
    FailingModule *failing = nullptr;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
        TfrmSplash::InitializeObjects({ TQxCreationItem::Of(made, u"One"_s, true),
                                          TQxCreationItem::Of(failing, u"Two"_s, true) },
            true));
    QVERIFY(made);
    QVERIFY(!failing);
    QVERIFY(!anySplash());
}

QTEST_MAIN(tst_fmSplash)
#include "tst_fmSplash.moc"
