/*
 * Decides for each cell, from the viewer level and the row's juvenile flag, whether the mask is
 * drawn, and routes painting, sizing and copying through that one test. paint and sizeHint build
 * the masked cell's options the same way, so what is measured is what is drawn. On an attached
 * view, the event filter takes over Ctrl+C and copies the cell as drawn. When the test fails, the
 * cell is blanked and the failure is reported once, later, through the prompts.
 */
#include "JuvenileMaskDelegate.h"

#include "tracking/MovelogDisplay.h"
#include "tracking/MovelogHistoryModel.h"

#include "platform/Exception.h"
#include "platform/ui/IUserPrompts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTimer>

JuvenileMaskDelegate::JuvenileMaskDelegate(IUserPrompts &prompts, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_prompts(prompts)
{
}

QString JuvenileMaskDelegate::DrawFailureMessage(const QString &reason)
{
    // The reason gets a fixed suffix: "x" becomes "x / TfrmMovelogHistory.dgbMovelogDrawDataCell".
    return reason + QStringLiteral(" / TfrmMovelogHistory.dgbMovelogDrawDataCell");
}

bool JuvenileMaskDelegate::masked(const QModelIndex &index) const
{
    return JuvenileView { m_viewerLevel, index.data(MovelogHistoryModel::JuvenileRole).toBool() }
        .masked();
}

void JuvenileMaskDelegate::Attach(QAbstractItemView *view)
{
    // The filter acts only while this delegate is still the view's, so setting the delegate and
    // the filter together keeps copying in step with drawing.
    view->setItemDelegate(this);
    view->installEventFilter(this);
}

bool JuvenileMaskDelegate::eventFilter(QObject *watched, QEvent *event)
{
    const auto *view = qobject_cast<QAbstractItemView *>(watched);
    // Anything other than a Copy key press on a view this delegate draws passes on. The copy
    // itself is consumed, so the view's own copy never runs.
    if (view == nullptr || view->itemDelegate() != this || event->type() != QEvent::KeyPress
        || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
        return QStyledItemDelegate::eventFilter(watched, event);
    copyAsShown(*view);
    return true;
}

void JuvenileMaskDelegate::copyAsShown(const QAbstractItemView &view) const
{
    const QModelIndex current = view.currentIndex();
    if (!current.isValid())
        return;
    // The masked test reads the model and may throw; on failure the clipboard is left as it was.
    try {
        QGuiApplication::clipboard()->setText(masked(current)
                ? QString::fromUtf16(JuvenileMaskText)
                : displayText(current.data(), view.locale()));
    } catch (const Exception &error) {
        // Nothing of a row that cannot be told apart leaves the grid.
        reportFailure(error.message());
    }
}

QStyleOptionViewItem JuvenileMaskDelegate::maskedCell(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.text = QString::fromUtf16(JuvenileMaskText);
    // Options are filled from the index first, then stripped of check box and icon, so only the
    // background and the mask text remain.
    cell.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
    cell.features
        &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration);
    cell.features |= QStyleOptionViewItem::HasDisplay;
    cell.icon = QIcon();
    return cell;
}

void JuvenileMaskDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    try {
        if (!masked(index)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        cell = maskedCell(option, index);
    } catch (const Exception &error) {
        // Nothing of the row is shown when it cannot be told apart.
        cell = option;
        cell.text.clear();
        cell.features = QStyleOptionViewItem::None;
        reportFailure(error.message());
    }
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
}

QSize JuvenileMaskDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    try {
        if (!masked(index))
            return QStyledItemDelegate::sizeHint(option, index);
        const QStyleOptionViewItem cell = maskedCell(option, index);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        return style->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), widget);
    } catch (const Exception &error) {
        reportFailure(error.message());
        // An invalid QSize is returned on failure.
        return {};
    }
}

void JuvenileMaskDelegate::reportFailure(const QString &reason) const
{
    // A failing paint repeats for many cells; this flag turns one pass into one message. It is
    // cleared only after the message returns, so failures while the box is up are dropped as well.
    if (m_reportPending)
        return;
    m_reportPending = true;
    // A zero-delay timer shows the prompt from the event loop after the paint. Its context is this
    // delegate, so the call is dropped if the delegate is destroyed first.
    QTimer::singleShot(0, this, [this, reason] {
        m_prompts.error(DrawFailureMessage(reason));
        m_reportPending = false;
    });
}
