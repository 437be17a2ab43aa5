/*
 * Keeps themed dialogs' fonts in step with the system message font and patches controls that are
 * recognised by their meta-object class name. AfterConstruction first walks the whole object tree,
 * fixing date-picker calendar colours and taking over each record view's after-create-control
 * property. The previous handlers are kept in FOrigEventHandlers and called on from
 * AfterCreateControl. It then sets the clamped message font and walks the children, moving every
 * font that still has the old face. A non-spontaneous show runs FormShow and then redraws the main
 * menu's icons, and an ApplicationFontChange event repeats the font update. Start-up forms read a
 * shared static flag when they are constructed and may turn a tool window into a normal window.
 */
#include "utThemeSupport.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QShowEvent>

#include <utility>

namespace {

// Name of the dynamic property through which a record view holds its handler;
// TakeOverAfterCreateControl reads it and replaces it.
const char *const RecordViewEvent = "OnAfterCreateControl";

// Compares the most-derived class name exactly and case-sensitively, so a subclass that has a
// class name of its own does not match.
bool isClass(const QObject *object, std::initializer_list<const char *> names)
{
    const char *className = object->metaObject()->className();
    for (const char *name : names) {
        if (qstrcmp(className, name) == 0)
            return true;
    }
    return false;
}

bool isDatePicker(const QObject *object)
{
    return isClass(object, { "TwwDBDateTimePicker" });
}

bool isRecordView(const QObject *object)
{
    return isClass(object, { "TwwRecordViewDialog", "TwwRecordViewPanel" });
}

// Gives null when the property is missing or holds no object pointer, which lets FixCalendarColors
// chain two lookups safely.
QObject *objectProperty(const QObject *object, const char *name)
{
    const QVariant value = object->property(name);
    return value.canConvert<QObject *>() ? value.value<QObject *>() : nullptr;
}

// One instance is shared by all forms; while it is empty, SystemMessageFont falls back to the
// platform font.
TVelmoraThemeForm::FontSource &fontSource()
{
    static TVelmoraThemeForm::FontSource source;
    return source;
}

// Shared by all start-up forms; CreateParams reads it in the constructor, so it must be set before
// such a form is built.
bool &mainFormOnTaskBar()
{
    static bool value = false;
    return value;
}

// Every action of the menu tree, for the icon detach and re-attach.
void collectActions(const QList<QAction *> &actions, QList<QAction *> &all)
{
    for (QAction *action : actions) {
        all.append(action);
        // Depth first, so a submenu's actions follow the action that opens it.
        if (QMenu *menu = action->menu())
            collectActions(menu->actions(), all);
    }
}

} // namespace

bool AdjustFont(QObject *object, const char *property, const QFont &oldFont, const QFont &newFont)
{
    const QVariant value = object->property(property);
    // Only a property holding exactly a QFont is touched; a missing property gives an invalid
    // QVariant and is left alone.
    if (!value.isValid() || value.metaType() != QMetaType::fromType<QFont>())
        return false;
    QFont font = value.value<QFont>();
    if (font.family().compare(oldFont.family(), Qt::CaseInsensitive) != 0)
        return false;
    font.setFamily(newFont.family());
    // Example: old 8 pt, new 9 pt, control at 10 pt gives 11 pt. A pixel-sized font reports -1
    // here and keeps its size, changing only its face.
    if (font.pointSizeF() > 0 && oldFont.pointSizeF() > 0 && newFont.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() + newFont.pointSizeF() - oldFont.pointSizeF());
    return object->setProperty(property, font);
}

QFont ClampFormFont(QFont font)
{
    // Example: 10.5 becomes 9, 8.5 stays, 7 becomes 8.
    if (font.pointSizeF() > 9)
        font.setPointSizeF(9);
    else if (font.pointSizeF() < 8)
        font.setPointSizeF(8); // a pixel-sized font (no point size) too
    return font;
}

TVelmoraThemeForm::TVelmoraThemeForm(QWidget *parent)
    : QDialog(parent)
{
}

TVelmoraThemeForm::~TVelmoraThemeForm() = default;

void TVelmoraThemeForm::SetSystemMessageFontSource(FontSource source)
{
    fontSource() = std::move(source);
}

QFont TVelmoraThemeForm::SystemMessageFont()
{
    // A source set through SetSystemMessageFontSource takes precedence over the platform font.
    if (fontSource())
        return fontSource()();
    // The platform theme's message-box font; the application font without one.
    return QApplication::font("QMessageBox");
}

// Must run after the derived constructor has built its controls, since each step only sees the
// children that exist at that moment; controls added later are not hooked here.
void TVelmoraThemeForm::AfterConstruction()
{
    HookComponents(this);
    ApplyTheme();
    UpdateFormFont();
}

void TVelmoraThemeForm::ApplyThemeToControls(QWidget *)
{
    // The one control class the platform restyles does not occur here.
}

void TVelmoraThemeForm::ApplyTheme()
{
    ApplyThemeToControls(this);
}

void TVelmoraThemeForm::ThemeChange(QObject *)
{
    ApplyTheme();
}

void TVelmoraThemeForm::UpdateFormFont()
{
    // Read before setFont so that children still using the previous face can be recognised.
    // Example: form Tahoma 8 and message font Segoe 9 turn a child at Tahoma 10 into Segoe 11.
    const QFont oldFont = font();
    const QFont newFont = ClampFormFont(SystemMessageFont());
    setFont(newFont);
    PropagateFont(this, oldFont, newFont);
}

void TVelmoraThemeForm::PropagateFont(QWidget *control, const QFont &oldFont, const QFont &newFont)
{
    const QObjectList children = control->children();
    for (QObject *child : children) {
        QWidget *widget = qobject_cast<QWidget *>(child);
        // Top-level children such as owned dialogs are skipped, and their subtrees are not visited
        // either.
        if (!widget || widget->isWindow())
            continue;
        // A control without a font of its own follows its parent by itself.
        if (!isClass(widget, { "TDBRichEdit", "TAddictDBRichEdit" })
            && widget->testAttribute(Qt::WA_SetFont))
            AdjustFont(widget, "font", oldFont, newFont);
        if (isDatePicker(widget)) {
            if (QObject *calendar = objectProperty(widget, "CalendarAttributes"))
                AdjustFont(calendar, "Font", oldFont, newFont);
        }
        if (isClass(widget, { "TVideoGrabber" }))
            AdjustFont(widget, "TextOverlay_Font", oldFont, newFont);
        if (isClass(widget, { "TRzDBRadioGroup" }))
            AdjustFont(widget, "CaptionFont", oldFont, newFont);
        // Descends into each non-window widget after its own properties are handled.
        PropagateFont(widget, oldFont, newFont);
    }
    // Checks only the direct children of this control, widgets and plain objects alike; deeper
    // levels are reached only through the recursion above, which follows widgets alone.
    for (QObject *component : children) {
        // A record view that is also a child control had its own font moved
        // above; moving it again would shift a font whose face did not change
        // twice.
        if (isRecordView(component)) {
            if (!component->isWidgetType())
                AdjustFont(component, "font", oldFont, newFont);
            AdjustFont(component, "LabelFont", oldFont, newFont);
        } else if (isClass(component, { "TAddictSpell3", "TAddictAutoLiveSpell" })) {
            AdjustFont(component, "UILanguageFontControls", oldFont, newFont);
            AdjustFont(component, "UILanguageFontText", oldFont, newFont);
        }
    }
}

// Visits every QObject in the tree, not only widgets.
void TVelmoraThemeForm::HookComponents(QObject *component)
{
    const QObjectList children = component->children();
    for (QObject *child : children) {
        if (isDatePicker(child))
            FixCalendarColors(child);
        else if (isRecordView(child))
            TakeOverAfterCreateControl(child);
        HookComponents(child);
    }
}

void TVelmoraThemeForm::TakeOverAfterCreateControl(QObject *recordView)
{
    // An unset property converts to an empty function, so previous is false and nothing is stored.
    const TAfterCreateControlEvent previous
        = recordView->property(RecordViewEvent).value<TAfterCreateControlEvent>();
    // The key is built the same way AfterCreateControl builds it from its sender, so the chain is
    // found only when the sender's name matches the record view's.
    if (previous)
        FOrigEventHandlers.insert(
            recordView->objectName() + QStringLiteral(".OnAfterCreateControl"), previous);
    // A dialog passes its form, not itself, to the handler, so its stored copy
    // could not be found again: a dialog keeps a handler it has.
    if (previous && isClass(recordView, { "TwwRecordViewDialog" }))
        return;
    const TAfterCreateControlEvent hook
        = [this](QObject *sender, const QString &field, QWidget *control) {
              AfterCreateControl(sender, field, control);
          };
    recordView->setProperty(RecordViewEvent, QVariant::fromValue(hook));
}

void TVelmoraThemeForm::AfterCreateControl(
    QObject *Sender, const QString &curField, QWidget *Control)
{
    // Pickers created later get the same colour fix as the ones present at construction.
    if (Control && isDatePicker(Control))
        FixCalendarColors(Control);
    // Without a sender the stored handler's key cannot be built, so no previous handler runs.
    if (!Sender)
        return;
    const auto previous = FOrigEventHandlers.constFind(
        Sender->objectName() + QStringLiteral(".OnAfterCreateControl"));
    if (previous != FOrigEventHandlers.constEnd())
        (*previous)(Sender, curField, Control);
}

// Only pure white is replaced: the month background becomes the palette's Base and the title text
// becomes HighlightedText. A missing property reads as an invalid QColor, which never equals
// white.
void TVelmoraThemeForm::FixCalendarColors(QObject *object)
{
    QObject *calendar = objectProperty(object, "CalendarAttributes");
    QObject *colors = calendar ? objectProperty(calendar, "Colors") : nullptr;
    if (!colors)
        return;
    const QColor white(0xFF, 0xFF, 0xFF);
    const QPalette system = QApplication::palette();
    if (colors->property("MonthBackColor").value<QColor>() == white)
        colors->setProperty("MonthBackColor", system.color(QPalette::Base));
    if (colors->property("TitleTextColor").value<QColor>() == white)
        colors->setProperty("TitleTextColor", system.color(QPalette::HighlightedText));
}

void TVelmoraThemeForm::RefreshMenuImages(QMenuBar *menu)
{
    // A bar without actions has no first action to toggle.
    if (!menu || menu->actions().isEmpty())
        return;
    QList<QAction *> actions;
    collectActions(menu->actions(), actions);
    // Each icon is copied here before it is cleared below.
    QList<std::pair<QAction *, QIcon>> icons;
    for (QAction *action : std::as_const(actions)) {
        if (!action->icon().isNull())
            icons.append({ action, action->icon() });
    }
    if (icons.isEmpty())
        return; // no images to redraw

    // The icons go back on however the toggle ends.
    struct Reattach {
        // Refers to the list declared above, which outlives this guard; the destructor runs on a
        // normal return and also when an exception leaves the function.
        const QList<std::pair<QAction *, QIcon>> &icons;
        ~Reattach()
        {
            for (const auto &[action, icon] : icons)
                action->setIcon(icon);
        }
    } reattach { icons };
    for (const auto &[action, icon] : std::as_const(icons))
        action->setIcon(QIcon());
    QAction *first = menu->actions().constFirst();
    // Toggling twice leaves visibility as it was, but makes the bar lay out and redraw while it
    // has no icons; the guard then puts the icons back.
    first->setVisible(!first->isVisible());
    first->setVisible(!first->isVisible());
}

void TVelmoraThemeForm::DoShow()
{
    // The form's own show step runs first, so a menu it sets or fills is the one refreshed.
    FormShow();
    RefreshMenuImages(FMainMenu);
}

void TVelmoraThemeForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example a restore from minimised;
    // only shows that the program requests run DoShow.
    if (!event->spontaneous())
        DoShow();
}

bool TVelmoraThemeForm::event(QEvent *event)
{
    // A change of the system fonts reaches every open themed window.
    if (event->type() == QEvent::ApplicationFontChange)
        UpdateFormFont();
    return QDialog::event(event);
}

TVelmoraStartupForm::TVelmoraStartupForm(QWidget *parent)
    : TVelmoraThemeForm(parent)
{
    // The static flag is read at this point only, and a later change does not affect this form.
    CreateParams();
}

void TVelmoraStartupForm::SetMainFormOnTaskBar(bool value)
{
    mainFormOnTaskBar() = value;
}

bool TVelmoraStartupForm::MainFormOnTaskBar()
{
    return mainFormOnTaskBar();
}

void TVelmoraStartupForm::CreateParams()
{
    if (!MainFormOnTaskBar())
        return;
    // An active main themed form already has a task-bar entry, so nothing is changed; otherwise a
    // tool window has only its type bits swapped for a normal window, keeping its other flags.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (qobject_cast<const TVelmoraMainThemeForm *>(window) && window->isActiveWindow())
            return;
    }
    // Its own task-bar entry. The hidden application window whose text
    // FSetAppWindowText keeps exists on no platform this program runs on,
    // so the flag stays false.
    if (windowType() == Qt::Tool)
        setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
}

void TVelmoraStartupForm::DoShow()
{
    // The title is set before the base DoShow runs, and hideEvent clears it again.
    if (FSetAppWindowText)
        setWindowTitle(QGuiApplication::applicationDisplayName());
    TVelmoraThemeForm::DoShow();
}

void TVelmoraStartupForm::hideEvent(QHideEvent *event)
{
    if (FSetAppWindowText)
        setWindowTitle(QString());
    TVelmoraThemeForm::hideEvent(event);
}
