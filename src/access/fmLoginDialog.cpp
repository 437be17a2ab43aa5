/*
 * Builds a fixed-size modal login dialog from hand-placed panels: the name and password edits with
 * a drawn badge beside them, an optional tick-box panel, and a row with Login and Cancel. The
 * constructor places every child at fixed coordinates, then stacks the two outer panels in a
 * fixed-size vertical layout, so the dialog's height follows the height SetAllowChangePassword
 * gives pnlLogin. While the dialog is shown, FormShow disables the other top-level main-theme
 * windows, and both closeEvent and done enable them again. An event filter on the edits and the
 * tick box turns Enter into moving on or logging in, and turns Escape in the password edit into
 * Cancel. ExecuteLoginDialog runs one dialog and reads its flag, texts and tick box after exec
 * returns.
 */
#include "access/fmLoginDialog.h"

#include "access/AccessWidgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace AccessWidgets;

namespace {

constexpr int BorderWidth = 5;
constexpr int PanelWidth = 385;
// With the 30-pixel tick-box panel and a 1-pixel bevel above and below, pnlLogin is 89 + 2 = 91
// pixels high without the tick box and 121 with it.
constexpr int NameAndPasswordHeight = 89;
constexpr int RequestChangeHeight = 30;
constexpr int LoginBevelWidth = 1;

// The suite's badge, drawn rather than shipped as a file.
QPixmap suiteLogo(const QSize &size)
{
    // The badge fills a square of side size.height() at the left, and the text fills the rest of
    // the width.
    QPixmap logo(size);
    logo.fill(Qt::black);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor gold(0xD4, 0xAF, 0x37);
    painter.setPen(QPen(gold, 2));
    // Leaves an 8-pixel margin inside the square: for a height of 64, r is 24 and the centre is
    // (32, 32).
    const int r = size.height() / 2 - 8;
    const QPoint centre(size.height() / 2, size.height() / 2);
    painter.drawEllipse(centre, r, r);
    // Both cross strokes stop 6 pixels short of the circle.
    painter.drawLine(centre.x(), centre.y() - r + 6, centre.x(), centre.y() + r - 6);
    painter.drawLine(centre.x() - r + 6, centre.y(), centre.x() + r - 6, centre.y());
    QFont font = painter.font();
    font.setBold(true);
    font.setPointSize(11);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text box starts 4 pixels inside the square's right edge and runs to 2 pixels short of
    // the pixmap's right edge.
    painter.drawText(QRect(size.height() - 4, 0, size.width() - size.height() + 2, size.height()),
        Qt::AlignCenter, QStringLiteral("ORVIK"));
    return logo;
}

} // namespace

TfrmLoginDialog::TfrmLoginDialog(QWidget *parent)
    : TVelmoraStartupForm(parent)
{
    setObjectName(QStringLiteral("frmLoginDialog"));
    setWindowTitle(QStringLiteral("Velmora Login"));
    // Single border, no system menu and no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    // pnlLogin's height is left to SetAllowChangePassword, which runs at the end of the
    // constructor.
    pnlLogin = NewPanel(this, "pnlLogin", PanelWidth, 0, QFrame::Raised);
    pnlNameAndPassword = NewPanel(
        pnlLogin, "pnlNameAndPassword", PanelWidth - 2 * LoginBevelWidth, NameAndPasswordHeight);
    // Inset by the bevel width so the raised border of pnlLogin stays visible around the inner
    // panel.
    pnlNameAndPassword->move(LoginBevelWidth, LoginBevelWidth);
    edtUserName = NewUpperCaseEdit(pnlNameAndPassword, "edtUserName", 70, 13, 175);
    lblUserName = NewLabel(pnlNameAndPassword, "lblUserName", QStringLiteral("&User Name:"), 0, 16,
        66, edtUserName, true);
    edtPassword = NewPasswordEdit(pnlNameAndPassword, "edtPassword", 70, 56, 175);
    lblPassword = NewLabel(pnlNameAndPassword, "lblPassword", QStringLiteral("&Password:"), 0, 59,
        66, edtPassword, true);
    pnlImage = NewPanel(pnlNameAndPassword, "pnlImage", 133, 70, QFrame::Sunken);
    pnlImage->move(253 - LoginBevelWidth, 12);
    pnlImage->setStyleSheet(QStringLiteral("QFrame#pnlImage { background: black; }"));
    imgOrvik = new QLabel(pnlImage);
    imgOrvik->setObjectName(QStringLiteral("imgOrvik"));
    // The label must have its final size before the next line, because the pixmap is drawn at that
    // size.
    imgOrvik->setGeometry(pnlImage->contentsRect());
    imgOrvik->setPixmap(suiteLogo(imgOrvik->size()));

    pnlRequestChangePassword = NewPanel(pnlLogin, "pnlRequestChangePassword",
        PanelWidth - 2 * LoginBevelWidth, RequestChangeHeight);
    // Sits directly below the name-and-password panel, inside the same bevel.
    pnlRequestChangePassword->move(LoginBevelWidth, LoginBevelWidth + NameAndPasswordHeight);
    ckRequestChangePassword
        = new QCheckBox(QStringLiteral("&Change password after login"), pnlRequestChangePassword);
    ckRequestChangePassword->setObjectName(QStringLiteral("ckRequestChangePassword"));
    ckRequestChangePassword->setGeometry(70, 2, 179, 17);

    pnlButtons = NewPanel(this, "pnlButtons", PanelWidth, 31);
    btnLogin = new QPushButton(QStringLiteral("&Login"), pnlButtons);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    // Both anchored to the right edge of the panel.
    btnLogin->setGeometry(PanelWidth - 158, 8, 75, 23);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Login spans x 227 to 302 and Cancel spans x 309 to 384, which leaves 1 pixel free at the
    // panel's right edge.
    btnCancel->setGeometry(PanelWidth - 76, 8, 75, 23);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(BorderWidth, BorderWidth, BorderWidth, BorderWidth);
    layout->setSpacing(0);
    layout->addWidget(pnlLogin);
    layout->addWidget(pnlButtons);
    // With a fixed size constraint, the dialog always takes the layout's size hint, so adjustSize
    // shrinks or grows it whenever the tick-box panel is shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(edtUserName, edtPassword);
    setTabOrder(edtPassword, ckRequestChangePassword);
    setTabOrder(ckRequestChangePassword, btnLogin);
    setTabOrder(btnLogin, btnCancel);

    connect(btnLogin, &QPushButton::clicked, this, &TfrmLoginDialog::btnLoginClick);
    // Cancel never sets xbModalResult, so Confirmed stays false.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Only these three controls are filtered; the buttons keep their own key handling.
    for (QWidget *control : { static_cast<QWidget *>(edtUserName),
             static_cast<QWidget *>(edtPassword), static_cast<QWidget *>(ckRequestChangePassword) })
        control->installEventFilter(this);

    // Must run after all the children exist: it hides the tick-box panel and gives pnlLogin its
    // first height.
    SetAllowChangePassword(false);
    AfterConstruction();
}

void TfrmLoginDialog::UpdateFormFont()
{
    // The base class applies the form's font first; the column and the tick box are then fitted to
    // it.
    TVelmoraStartupForm::UpdateFormFont();
    // The labels and the tick box keep their texts whole in the form's font.
    AlignLabelColumn({ lblUserName, lblPassword }, 0, 66);
    // Keeps the tick box aligned with the edits' left edge, and never narrower than 179 pixels.
    ckRequestChangePassword->move(edtUserName->x(), ckRequestChangePassword->y());
    ckRequestChangePassword->resize(std::max(179, ckRequestChangePassword->sizeHint().width()), 17);
}

void TfrmLoginDialog::SetAllowChangePassword(bool value)
{
    // For true, pnlLogin becomes 89 + 30 + 2 = 121 pixels high; for false, 91.
    FAllowChangePassword = value;
    pnlRequestChangePassword->setVisible(value);
    pnlLogin->setFixedHeight(
        NameAndPasswordHeight + (value ? RequestChangeHeight : 0) + 2 * LoginBevelWidth);
    adjustSize();
}

bool TfrmLoginDialog::RequestChangePassword() const
{
    // A box that was ticked and then hidden reports false.
    return FAllowChangePassword && ckRequestChangePassword->isChecked();
}

QString TfrmLoginDialog::UserNameText() const
{
    return edtUserName->text();
}

QString TfrmLoginDialog::PasswordText() const
{
    return edtPassword->text();
}

void TfrmLoginDialog::FormShow()
{
    EnableMainWindow(false);
    // Resets the flag so that a dialog shown again does not report an earlier Login.
    xbModalResult = false;
    edtUserName->setFocus();
    repaint();
}

void TfrmLoginDialog::EnableMainWindow(bool enabled)
{
    // At start-up there is no main window yet.
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Matches by type and skips this dialog; when no main-theme window exists yet, the loop
    // changes nothing.
    for (QWidget *window : windows) {
        if (window != this && qobject_cast<TVelmoraMainThemeForm *>(window))
            window->setEnabled(enabled);
    }
}

void TfrmLoginDialog::closeEvent(QCloseEvent *event)
{
    // The window-close path enables the main windows again.
    EnableMainWindow(true);
    TVelmoraStartupForm::closeEvent(event);
}

void TfrmLoginDialog::done(int result)
{
    // Accept and reject both pass through done, so both also enable the main windows again;
    // enabling them twice only sets the same state.
    EnableMainWindow(true);
    TVelmoraStartupForm::done(result);
}

void TfrmLoginDialog::btnLoginClick()
{
    // The flag is set before accept, so it is already true when done runs and exec returns.
    xbModalResult = true;
    accept();
}

bool TfrmLoginDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Every event other than a key press goes straight to the base filter.
    if (event->type() != QEvent::KeyPress)
        return TVelmoraStartupForm::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (watched == edtUserName && IsEnterKey(key)) {
        // Enter in the user name moves on to the password, following the tab order set in the
        // constructor.
        focusNextChild();
        return true;
    }
    if ((watched == edtPassword || watched == ckRequestChangePassword) && IsEnterKey(key)) {
        // Enter in the password edit or on the tick box counts as pressing Login.
        btnLoginClick();
        return true;
    }
    // Escape is caught only in the password edit; anywhere else it goes to the base filter.
    if (watched == edtPassword && key == Qt::Key_Escape) {
        reject();
        return true;
    }
    return TVelmoraStartupForm::eventFilter(watched, event);
}

LoginDialogEntries ExecuteLoginDialog(const QString &caption, bool allowChangePassword)
{
    // The dialog lives on the stack, so every entry is read from it after exec and before it is
    // destroyed.
    TfrmLoginDialog dialog;
    // Replaces the title set in the constructor.
    dialog.setWindowTitle(QStringLiteral("Velmora Login: ") + caption);
    dialog.SetAllowChangePassword(allowChangePassword);
    dialog.exec();
    return { dialog.Confirmed(), dialog.UserNameText(), dialog.PasswordText(),
        dialog.RequestChangePassword() };
}
