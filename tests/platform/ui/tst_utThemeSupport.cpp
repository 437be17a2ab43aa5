/*
 * Tests how a TVelmoraThemeForm's finishing step adapts a designed form: it rescales fonts from a
 * system message font, swaps designed white calendar colours for palette colours, hooks record
 * views' OnAfterCreateControl and refreshes menu images when shown. It also checks that an
 * application font change reaches open forms and that TVelmoraStartupForm's task bar steps leave
 * the window alone. DesignedForm lets a test lay out children in Tahoma 8 and only then call
 * finish. The system font comes from a replaceable source that useSystemFont sets; cleanup clears
 * it and the task bar flag so that one test cannot leak into the next.
 */
#include "platform/ui/DateTimePicker.h"
#include "platform/ui/RecordViewPanel.h"
#include "platform/ui/utThemeSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The exclusion goes by this exact class name.
class TDBRichEdit : public QTextEdit {
    Q_OBJECT

public:
    using QTextEdit::QTextEdit;
};

// A record-view dialog: a component with the record view's event.
class TwwRecordViewDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(TAfterCreateControlEvent OnAfterCreateControl READ handler WRITE setHandler)

public:
    using QObject::QObject;
    // The Q_PROPERTY reads and writes the handler through this pair, so the form and the test
    // reach it by the name OnAfterCreateControl alone, just as they do on a panel.
    TAfterCreateControlEvent handler() const { return m_handler; }
    void setHandler(TAfterCreateControlEvent handler) { m_handler = std::move(handler); }

private:
    // Empty until someone sets it; the dialog rows tell an empty handler apart from one that is
    // set.
    TAfterCreateControlEvent m_handler;
};

// A themed form whose design the test lays out before it is finished.
class DesignedForm : public TVelmoraThemeForm {
    Q_OBJECT

public:
    // Tahoma 8 is the design font against which every size change is measured.
    DesignedForm()
    {
        setFont(QFont(u"Tahoma"_s, 8));
        // The form owns the layout, so tests add controls through form.layout().
        new QVBoxLayout(this);
    }
    // AfterConstruction runs only when the test calls it, after the children are in place, so the
    // theme pass can see them.
    void finish() { AfterConstruction(); }
    using TVelmoraThemeForm::RefreshMenuImages;
};

class tst_utThemeSupport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void formFont_data();
    void formFont();
    void calendarColours_data();
    void calendarColours();
    void recordViewHandlers_data();
    void recordViewHandlers();
    void recordViewLabelFontMovesOnce();
    void menuRefresh_data();
    void menuRefresh();
    void fontChangeReachesEveryOpenForm();
    void startupFormTaskBarStepsAreInert();

private:
    static void useSystemFont(const QString &family, qreal size);
};

void tst_utThemeSupport::cleanup()
{
    // An empty source drops whatever useSystemFont installed.
    TVelmoraThemeForm::SetSystemMessageFontSource({});
    // The start-up test switches the flag on, and its first check expects it off, so it must be
    // reset after each test.
    TVelmoraStartupForm::SetMainFormOnTaskBar(false);
}

void tst_utThemeSupport::useSystemFont(const QString &family, qreal size)
{
    // Family and size are copied into the lambda, so each call installs a fresh, fixed font.
    TVelmoraThemeForm::SetSystemMessageFontSource([=] { return QFont(family, qRound(size)); });
}

void tst_utThemeSupport::formFont_data()
{
    QTest::addColumn<int>("systemSize");
    QTest::addColumn<QString>("controlClass");
    QTest::addColumn<QString>("controlFace"); // empty: no font of its own
    QTest::addColumn<int>("controlSize");
    QTest::addColumn<int>("formSize");
    QTest::addColumn<QString>("expectedFace");
    QTest::addColumn<int>("expectedSize");

    // The form is designed in Tahoma 8; the system font is Verdana.
    QTest::newRow("12 pt system font gives 9, designed face moves by +1")
        << 12 << u"QLabel"_s << u"Tahoma"_s << 12 << 9 << u"Verdana"_s << 13;
    // The rows fix the mapping: a system size of 12 or 9 gives a form of 9, and 7 gives 8. A
    // Tahoma control moves by the form's change from 8, so 12 becomes 13 at 9 and stays 12 at 8,
    // and 10 becomes 11.
    QTest::newRow("7 pt system font gives 8, size unchanged")
        << 7 << u"QLabel"_s << u"Tahoma"_s << 12 << 8 << u"Verdana"_s << 12;
    QTest::newRow("face compared without regard to case")
        << 9 << u"QLabel"_s << u"TAHOMA"_s << 10 << 9 << u"Verdana"_s << 11;
    // A face other than the design face is left with its own face and size.
    QTest::newRow("another face keeps face and size")
        << 9 << u"QLabel"_s << u"Arial"_s << 12 << 9 << u"Arial"_s << 12;
    // With no font of its own, the control simply inherits the form's Verdana 9.
    QTest::newRow("inherited font follows the form")
        << 9 << u"QLabel"_s << QString() << 0 << 9 << u"Verdana"_s << 9;
    // Matched by the class name TDBRichEdit, the control keeps even the design face.
    QTest::newRow("rich edit keeps its font")
        << 9 << u"TDBRichEdit"_s << u"Tahoma"_s << 12 << 9 << u"Tahoma"_s << 12;
}

void tst_utThemeSupport::formFont()
{
    QFETCH(int, systemSize);
    QFETCH(QString, controlClass);
    QFETCH(QString, controlFace);
    QFETCH(int, controlSize);
    QFETCH(int, formSize);
    QFETCH(QString, expectedFace);
    QFETCH(int, expectedSize);

    useSystemFont(u"Verdana"_s, systemSize);
    DesignedForm form;
    // The cast gives both branches of the conditional the same pointer type.
    QWidget *control = controlClass == u"TDBRichEdit"_s ? static_cast<QWidget *>(new TDBRichEdit)
                                                        : new QLabel(u"Name"_s);
    auto *group = new QWidget; // nested: the walk goes down the tree
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(control);
    form.layout()->addWidget(group);
    // The font is set only when a face is given, so WA_SetFont tells the two cases apart for the
    // last check.
    if (!controlFace.isEmpty())
        control->setFont(QFont(controlFace, controlSize));
    form.finish();

    QCOMPARE(form.font().family(), u"Verdana"_s);
    QCOMPARE(form.font().pointSize(), formSize);
    QCOMPARE(control->font().family(), expectedFace);
    QCOMPARE(control->font().pointSize(), expectedSize);
    // The pass must not give a font to a control that had none, or that control would stop
    // following the form.
    QCOMPARE(control->testAttribute(Qt::WA_SetFont), !controlFace.isEmpty());
}

void tst_utThemeSupport::calendarColours_data()
{
    QTest::addColumn<QColor>("designed");
    QTest::addColumn<bool>("becomesSystemColour");

    // Only the designed white is swapped for palette colours; any other colour is kept.
    QTest::newRow("white") << QColor(Qt::white) << true;
    QTest::newRow("yellow") << QColor(Qt::yellow) << false;
}

void tst_utThemeSupport::calendarColours()
{
    QFETCH(QColor, designed);
    QFETCH(bool, becomesSystemColour);

    DesignedForm form;
    auto *picker = new TwwDBDateTimePicker;
    form.layout()->addWidget(picker);
    picker->CalendarAttributes()->Colors()->SetMonthBackColor(designed);
    picker->CalendarAttributes()->Colors()->SetTitleTextColor(designed);
    form.finish();

    const QPalette system = QApplication::palette();
    const TwwCalendarColors *colors = picker->CalendarAttributes()->Colors();
    QCOMPARE(
        colors->MonthBackColor(), becomesSystemColour ? system.color(QPalette::Base) : designed);
    QCOMPARE(colors->TitleTextColor(),
        becomesSystemColour ? system.color(QPalette::HighlightedText) : designed);
}

void tst_utThemeSupport::recordViewHandlers_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("ownHandler");
    QTest::addColumn<bool>("hooked"); // the form's handler runs (calendar fix)
    QTest::addColumn<bool>("ownHandlerCalled");

    // A panel's own handler is chained after the form's fix; a dialog that already has a handler
    // keeps it and gets no fix.
    QTest::newRow("panel with its handler: fix, then its handler") << false << true << true << true;
    QTest::newRow("panel without a handler: fix") << false << false << true << false;
    QTest::newRow("dialog with its handler keeps it") << true << true << false << true;
    QTest::newRow("dialog without a handler: fix") << true << false << true << false;
}

void tst_utThemeSupport::recordViewHandlers()
{
    QFETCH(bool, dialog);
    QFETCH(bool, ownHandler);
    QFETCH(bool, hooked);
    QFETCH(bool, ownHandlerCalled);

    DesignedForm form;
    QObject *view = nullptr;
    // The dialog is a plain child object of the form, while the panel sits in its layout; the form
    // must find both.
    if (dialog)
        view = new TwwRecordViewDialog(&form);
    else
        form.layout()->addWidget(static_cast<TwwRecordViewPanel *>(view = new TwwRecordViewPanel));
    view->setObjectName(u"rvBooking"_s);

    // The own handler sees the calendar already fixed when the form runs first.
    QList<QColor> seenByOwnHandler;
    if (ownHandler) {
        const TAfterCreateControlEvent own
            = [&](QObject *sender, const QString &, QWidget *control) {
                  // The chained handler passes the view itself on as sender.
                  QCOMPARE(sender, view);
                  seenByOwnHandler.append(static_cast<TwwDBDateTimePicker *>(control)
                                              ->CalendarAttributes()
                                              ->Colors()
                                              ->MonthBackColor());
              };
        // Set through the property, so panel and dialog go through the same path.
        view->setProperty("OnAfterCreateControl", QVariant::fromValue(own));
    }
    form.finish();

    // The record view creates a date picker at run time, white by design.
    TwwDBDateTimePicker created;
    // Read after finish, this is whatever the form left in place: the own handler, the fix alone,
    // or the fix followed by the own handler.
    const auto handler = view->property("OnAfterCreateControl").value<TAfterCreateControlEvent>();
    QVERIFY(handler);
    // Calls it as the record view would after creating a control for a field.
    handler(view, u"DOB"_s, &created);

    const QColor systemBase = QApplication::palette().color(QPalette::Base);
    const QColor expected = hooked ? systemBase : QColor(Qt::white);
    QCOMPARE(created.CalendarAttributes()->Colors()->MonthBackColor(), expected);
    // When chained, the own handler already saw the palette colour, which proves the fix ran
    // first.
    QCOMPARE(seenByOwnHandler, ownHandlerCalled ? QList<QColor> { expected } : QList<QColor> {});
}

void tst_utThemeSupport::recordViewLabelFontMovesOnce()
{
    useSystemFont(u"Tahoma"_s, 9);
    DesignedForm form;
    auto *panel = new TwwRecordViewPanel;
    form.layout()->addWidget(panel);
    panel->SetLabelFont(QFont(u"Tahoma"_s, 8));
    panel->setFont(QFont(u"Tahoma"_s, 8));
    // The label is built from LabelFont; the checks below show the label font, the panel font and
    // the label itself each end at 9 and not 10.
    panel->SetRows({ { { u"BookNo"_s, u"Booking Number"_s, 15 } } });
    form.finish();

    // The face stays Tahoma, so a second pass would move them again.
    QCOMPARE(panel->LabelFont().pointSize(), 9);
    QCOMPARE(panel->font().pointSize(), 9);
    QCOMPARE(panel->findChild<QLabel *>()->font().pointSize(), 9);
}

void tst_utThemeSupport::menuRefresh_data()
{
    QTest::addColumn<bool>("withMenu");
    QTest::addColumn<int>("items");
    QTest::addColumn<bool>("withImages");
    QTest::addColumn<bool>("refreshed");

    // Only a main menu with items that carry images gets refreshed; the other rows must send no
    // change.
    QTest::newRow("menu with images and items") << true << 2 << true << true;
    QTest::newRow("no menu") << false << 0 << false << false;
    QTest::newRow("menu without images") << true << 2 << false << false;
    QTest::newRow("menu without items") << true << 0 << false << false;
}

void tst_utThemeSupport::menuRefresh()
{
    QFETCH(bool, withMenu);
    QFETCH(int, items);
    QFETCH(bool, withImages);
    QFETCH(bool, refreshed);

    DesignedForm form;
    auto *menu = new QMenuBar(&form);
    // A 16 by 16 pixmap makes an icon that is not null.
    QIcon icon(QPixmap(16, 16));
    QList<QAction *> actions;
    for (int i = 0; i < items; ++i) {
        QMenu *sub = menu->addMenu(u"Menu %1"_s.arg(i));
        QAction *item = sub->addAction(u"Item"_s);
        if (withImages)
            item->setIcon(icon);
        actions.append(item);
    }
    if (withMenu)
        form.SetMainMenu(menu);
    form.finish();

    // With no menu items, the spy watches a fresh action that nothing changes, so it stays empty.
    QSignalSpy changes(menu->actions().isEmpty() ? new QAction(&form) : menu->actions().first(),
        &QAction::changed);
    // The refresh happens on show, not in finish.
    form.show();
    QCOMPARE(!changes.isEmpty(), refreshed);
    for (QAction *item : std::as_const(actions))
        QCOMPARE(item->icon().isNull(), !withImages);
    if (items > 0)
        QVERIFY(menu->actions().first()->isVisible());
}

void tst_utThemeSupport::fontChangeReachesEveryOpenForm()
{
    useSystemFont(u"Verdana"_s, 8);
    DesignedForm first;
    DesignedForm second;
    first.finish();
    second.finish();
    first.show();
    second.show();
    QCOMPARE(first.font().pointSize(), 8);

    // What the application sends every window when the system fonts change.
    useSystemFont(u"Verdana"_s, 9);
    // One event object is reused and sent directly to every top-level window.
    QEvent change(QEvent::ApplicationFontChange);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        QCoreApplication::sendEvent(window, &change);
    // Both forms pick up the new size of 9 without a second call to finish.
    QCOMPARE(first.font().pointSize(), 9);
    QCOMPARE(second.font().pointSize(), 9);
}

void tst_utThemeSupport::startupFormTaskBarStepsAreInert()
{
    // This program keeps its main form off the task bar.
    QVERIFY(!TVelmoraStartupForm::MainFormOnTaskBar());
    TVelmoraStartupForm startup;
    // Saved so the checks below can show that showing, hiding and setting the title leave the
    // flags as designed.
    const Qt::WindowFlags designed = startup.windowFlags();
    startup.setWindowTitle(u"Movelog"_s);
    startup.show();
    startup.hide();
    // With the main form off the task bar, SetAppWindowText does nothing and reports false.
    QVERIFY(!startup.SetAppWindowText());
    QCOMPARE(startup.windowFlags(), designed);
    QCOMPARE(startup.windowTitle(), u"Movelog"_s);

    // Were it on the task bar, a start-up window would get its own entry.
    TVelmoraStartupForm::SetMainFormOnTaskBar(true);
    TVelmoraStartupForm own;
    // Even with the flag on, SetAppWindowText still reports false, and the window is not turned
    // into a Tool window.
    QVERIFY(!own.SetAppWindowText());
    QVERIFY(own.windowType() != Qt::Tool);
}

QTEST_MAIN(tst_utThemeSupport)
#include "tst_utThemeSupport.moc"
