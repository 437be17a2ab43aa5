#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QString>

#include <functional>

class QMenuBar;

// What a record view calls for every value control it creates: the sender,
// the field the control shows and the control.
using TAfterCreateControlEvent = std::function<void(QObject *, const QString &, QWidget *)>;
Q_DECLARE_METATYPE(TAfterCreateControlEvent)

// The base of every window: the form font follows the system's message font
// (kept between 8 and 9 points) and carries the change into controls that
// used the designed face; date-picker calendars lose hard-coded white; record
// views get the same treatment for the controls they create later; the main
// menu is redrawn when the window is shown.
//
// A derived window builds its controls in its constructor and then calls
// AfterConstruction(), which hooks the components and sets the font, so the
// window's own creation step sees the final font.
class TVelmoraThemeForm : public QDialog {
    Q_OBJECT

public:
    explicit TVelmoraThemeForm(QWidget *parent = nullptr);
    ~TVelmoraThemeForm() override;

    // Where the system message font comes from; tests put their own here.
    using FontSource = std::function<QFont()>;
    static void SetSystemMessageFontSource(FontSource source);
    static QFont SystemMessageFont();

    // The menu refreshed when the form is shown; none by default.
    void SetMainMenu(QMenuBar *menu) { FMainMenu = menu; }
    QMenuBar *MainMenu() const { return FMainMenu; }

public Q_SLOTS:
    // For a theme-change notification; nothing in the program binds it.
    void ThemeChange(QObject *Sender);

protected:
    void AfterConstruction();

    virtual void ApplyThemeToControls(QWidget *control);
    virtual void PropagateFont(QWidget *control, const QFont &oldFont, const QFont &newFont);
    virtual void RefreshMenuImages(QMenuBar *menu);
    virtual void HookComponents(QObject *component);
    virtual void UpdateFormFont();
    virtual void ApplyTheme();
    virtual void FixCalendarColors(QObject *object);
    virtual void AfterCreateControl(QObject *Sender, const QString &curField, QWidget *Control);

    // The form's own show step (its OnShow), run before the menu refresh.
    virtual void FormShow() { }
    virtual void DoShow();

    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void TakeOverAfterCreateControl(QObject *recordView);

    // Previous handlers of hooked record views, by "<name>.OnAfterCreateControl".
    QHash<QString, TAfterCreateControlEvent> FOrigEventHandlers;
    QMenuBar *FMainMenu = nullptr;
};

// Marks main windows; adds nothing.
class TVelmoraMainThemeForm : public TVelmoraThemeForm {
    Q_OBJECT

public:
    using TVelmoraThemeForm::TVelmoraThemeForm;
};

// The splash and the login dialog. When the application shows its main form
// on the task bar, a start-up window without an active main form gets its
// own task-bar entry. This program keeps the main form off the task bar, so
// the steps do not take effect; they stay for the other modules.
class TVelmoraStartupForm : public TVelmoraThemeForm {
    Q_OBJECT

public:
    explicit TVelmoraStartupForm(QWidget *parent = nullptr);

    static void SetMainFormOnTaskBar(bool value);
    static bool MainFormOnTaskBar();

    bool SetAppWindowText() const { return FSetAppWindowText; }

protected:
    void CreateParams();
    void DoShow() override;
    void hideEvent(QHideEvent *event) override;

private:
    bool FSetAppWindowText = false;
};

// AdjustFont of the font property named property of object: a font with the
// old face (compared without regard to case) gets the new face and its size
// moved by the difference; other faces are left alone. False when nothing
// changed.
bool AdjustFont(QObject *object, const char *property, const QFont &oldFont, const QFont &newFont);

// The size clamp of the form font: above 9 points 9, below 8 points 8.
QFont ClampFormFont(QFont font);
