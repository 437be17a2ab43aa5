/*
 * Builds a record's read-only values from rows of field descriptions. SetRows throws away the
 * previous body and creates a label-above-control pair for each field. Each control is registered
 * under its upper-cased name, so the setters, getters and Clear find it whatever the case. The
 * panel's actions show in its own context menu and, through an event filter, after each line
 * edit's standard menu.
 */
#include "RecordViewPanel.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <memory>

TwwRecordViewPanel::TwwRecordViewPanel(QWidget *parent)
    : QWidget(parent)
    , FLabelFont(font())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
}

void TwwRecordViewPanel::SetLabelFont(const QFont &font)
{
    FLabelFont = font;
    for (QWidget *label : std::as_const(FLabels))
        label->setFont(FLabelFont);
}

void TwwRecordViewPanel::SetRows(const QList<QList<RecordViewField>> &rows)
{
    // The controls live on one body widget, replaced as a whole.
    delete FBody;
    FControls.clear();
    FLabels.clear();
    FBody = new QWidget(this);
    layout()->addWidget(FBody);
    auto *body = new QVBoxLayout(FBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(4);

    for (const QList<RecordViewField> &row : rows) {
        auto *rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(6);
        for (const RecordViewField &field : row) {
            auto *pair = new QVBoxLayout;
            pair->setSpacing(1);
            // A check box carries its own label text, so only other fields get a separate label.
            if (!field.check) {
                auto *label = new QLabel(field.label, FBody);
                label->setFont(FLabelFont);
                FLabels.append(label);
                pair->addWidget(label);
            }
            QWidget *control = CreateControl(field);
            pair->addWidget(control);
            pair->addStretch();
            // The field's width is also its stretch factor, so wider fields take more of a row's
            // spare room; the trailing stretch keeps a short row to the left.
            rowLayout->addLayout(pair, field.width);
            if (FOnAfterCreateControl)
                FOnAfterCreateControl(this, field.name, control);
        }
        rowLayout->addStretch(1);
        body->addLayout(rowLayout);
    }
    body->addStretch(1);
}

QWidget *TwwRecordViewPanel::CreateControl(const RecordViewField &field)
{
    QWidget *control = nullptr;
    if (field.check) {
        auto *box = new QCheckBox(field.label, FBody);
        // Read only: the box shows the value and takes no clicks.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        control = box;
    } else {
        auto *edit = new QLineEdit(FBody);
        edit->setReadOnly(true);
        const int charWidth = QFontMetrics(font()).averageCharWidth();
        // For example, a width of 10 with an average character of 7 pixels gives a minimum of 78
        // pixels.
        edit->setMinimumWidth(charWidth * field.width + 8);
        edit->installEventFilter(this);
        control = edit;
    }
    control->setObjectName(field.name);
    control->setFocusPolicy(Qt::NoFocus);
    // A field name given again, in any case, takes over the lookup, while the earlier control
    // stays on screen.
    FControls.insert(field.name.toUpper(), control);
    return control;
}

void TwwRecordViewPanel::AddContextMenuAction(QAction *action)
{
    // This makes the panel's own right-click menu list its actions; line edits have their own
    // menus, so eventFilter extends those.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(action);
}

bool TwwRecordViewPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    // With no actions, the edit shows its standard menu unchanged.
    if (!edit || event->type() != QEvent::ContextMenu || actions().isEmpty())
        return QWidget::eventFilter(watched, event);
    const std::unique_ptr<QMenu> menu(edit->createStandardContextMenu());
    menu->addSeparator();
    menu->addActions(actions());
    // Blocks until the menu closes, and the unique_ptr then deletes it. Returning true keeps the
    // edit from opening its own menu as well.
    menu->exec(static_cast<QContextMenuEvent *>(event)->globalPos());
    return true;
}

void TwwRecordViewPanel::SetText(const QString &field, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(Control(field))) {
        edit->setText(text);
        // Shows the start of a long value rather than its end.
        edit->setCursorPosition(0);
    }
}

void TwwRecordViewPanel::SetChecked(const QString &field, bool checked)
{
    if (auto *box = qobject_cast<QCheckBox *>(Control(field)))
        box->setChecked(checked);
}

void TwwRecordViewPanel::Clear()
{
    for (QWidget *control : std::as_const(FControls)) {
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            edit->clear();
        else if (auto *box = qobject_cast<QCheckBox *>(control))
            box->setChecked(false);
    }
}

QString TwwRecordViewPanel::Text(const QString &field) const
{
    const auto *edit = qobject_cast<const QLineEdit *>(Control(field));
    return edit ? edit->text() : QString();
}

bool TwwRecordViewPanel::Checked(const QString &field) const
{
    const auto *box = qobject_cast<const QCheckBox *>(Control(field));
    return box && box->isChecked();
}
