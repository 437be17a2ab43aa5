/*
 * Checks that TProgramStart runs its start-up steps in order, creating each item into its global
 * pointer while the splash shows progress with the wait cursor, then runs the loop callback and
 * returns its code. Fake forms log to the shared events list, and mainFormEnds picks whether the
 * station constructor returns, ends the program or throws. Each row compares the logged order and
 * the exit code, then checks that the splash, the override cursor and the main form are all gone.
 */
#include "app/ApplicationForms.h"
#include "app/ProgramStart.h"

#include "platform/Application.h"

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// What happened during the start-up, in order.
QStringList events;

// Describes the splash at the moment of a call: no splash once it has been freed, otherwise the
// progress bar value plus whether the wait cursor is the override.
QString splashState()
{
    if (!frmSplash)
        return u"no splash"_s;
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return QString::number(frmSplash->findChild<QProgressBar *>(u"pbarPrimary"_s)->value())
        + (cursor && cursor->shape() == Qt::WaitCursor ? u" with the hourglass"_s : QString());
}

enum class MainFormEnds { Normally, Terminates, Throws };
// Read by the station constructor; set again for each row before Run.
MainFormEnds mainFormEnds = MainFormEnds::Normally;

class FakeAccess : public QObject {
public:
    FakeAccess() { events << u"access at "_s + splashState(); }
    // The last entry of every row, so the access item is destroyed after the loop, after a
    // termination, and after a crash report.
    ~FakeAccess() override { events << u"access freed"_s; }
};

class FakeMastCfg : public QObject {
public:
    FakeMastCfg() { events << u"master configuration at "_s + splashState(); }
};

// Frees the splash before its sign-in, as the scan station does.
class FakeStation : public QWidget {
public:
    FakeStation()
    {
        events << u"station at "_s + splashState();
        // Frees the splash before sign-in, so "login" and everything after it see no splash.
        Application::FreeStartupWindow();
        events << u"login with "_s + splashState();
        // Terminate leads Run to return 0 without the loop; the history item is still created.
        if (mainFormEnds == MainFormEnds::Terminates)
            Application::Terminate();
        if (mainFormEnds == MainFormEnds::Throws)
            throw std::runtime_error("no locations");
    }
};

class FakeHistory : public QWidget {
public:
    FakeHistory() { events << u"history with "_s + splashState(); }
};

FakeAccess *dtmAccess;
FakeMastCfg *dtmMastCfg;
FakeStation *frmMovelogMain;
FakeHistory *frmMovelogHistory;

// Three steps hold four items; the expected values 25, 50 and 75 match a quarter of the bar per
// item, set before that item is built.
QList<TStartupStep> programSteps()
{
    return {
        { u"Access"_s, { TQxCreationItem::Of(dtmAccess, u"Access"_s, true) } },
        { u"Master Configuration"_s,
            { TQxCreationItem::Of(dtmMastCfg, u"Master Configuration"_s, true) } },
        { u"Main Form"_s,
            { TQxCreationItem::Of(frmMovelogMain, u"Main Form"_s, true),
                TQxCreationItem::Of(frmMovelogHistory, u"History"_s, true) } },
    };
}

} // namespace

Q_DECLARE_METATYPE(MainFormEnds)

class tst_ProgramStart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startUp_data();
    void startUp();
};

void tst_ProgramStart::startUp_data()
{
    QTest::addColumn<MainFormEnds>("ends");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");

    // The part every row shares, up to the station's sign-in.
    const QStringList created = { u"access at 25 with the hourglass"_s,
        u"master configuration at 50 with the hourglass"_s, u"station at 75 with the hourglass"_s,
        u"login with no splash"_s };
    // The loop callback returns 7, and Run passes it on.
    QTest::newRow("runs the main window") << MainFormEnds::Normally
                                          << created
            + QStringList { u"history with no splash"_s, u"loop with the station shown"_s,
                  u"access freed"_s } << 7;
    QTest::newRow("sign-in refused ends the program before the loop")
        << MainFormEnds::Terminates
        << created + QStringList { u"history with no splash"_s, u"access freed"_s } << 0;
    // The crash handler runs after the splash is already freed, and Run returns 1.
    QTest::newRow("an error goes to the crash reporter") << MainFormEnds::Throws
                                                         << created
            + QStringList { u"crash report: no locations, splash: no splash"_s, u"access freed"_s }
                                                         << 1;
}

void tst_ProgramStart::startUp()
{
    QFETCH(MainFormEnds, ends);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);
    // Events is a global, so it is emptied before each row.
    events.clear();
    mainFormEnds = ends;

    TProgramStart start(
        u"Movelog"_s, programSteps(),
        [](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                events << u"crash report: "_s + QString::fromUtf8(e.what()) + u", splash: "_s
                        + splashState();
            }
        },
        [] {
            // The loop must find the station registered as the main form and already visible.
            const QWidget *main = TApplicationForms::instance().MainForm();
            events << (main == frmMovelogMain && main->isVisible()
                    ? u"loop with the station shown"_s
                    : u"loop without the station"_s);
            return 7;
        });
    QCOMPARE(start.Run(), exitCode);
    QCOMPARE(events, expected);
    QCOMPARE(Application::Title(), u"Movelog"_s);
    // No display name of its own: the windowing system would show it after every caption.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QVERIFY(!frmSplash);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!TApplicationForms::instance().MainForm());
}

// Needs a full QApplication, because the fakes are widgets.
QTEST_MAIN(tst_ProgramStart)
#include "tst_ProgramStart.moc"
