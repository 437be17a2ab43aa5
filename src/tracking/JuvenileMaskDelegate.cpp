#include "JuvenileMaskDelegate.h"

#include "tracking/MovelogDisplay.h"
#include "tracking/MovelogHistoryModel.h"

#include "platform/Exception.h"
#include "platform/ui/IUserPrompts.h"

#include <QApplication>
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
    return reason + QStringLiteral(" / TfrmMovelogHistory.dgbMovelogDrawDataCell");
}

void JuvenileMaskDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    try {
        const JuvenileView view { m_viewerLevel,
            index.data(MovelogHistoryModel::JuvenileRole).toBool() };
        if (!view.masked()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        initStyleOption(&cell, index);
        cell.text = QString::fromUtf16(JuvenileMaskText);
        cell.displayAlignment = Qt::AlignLeft | Qt::AlignTop;
        cell.features
            &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration);
        cell.features |= QStyleOptionViewItem::HasDisplay;
        cell.icon = QIcon();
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

void JuvenileMaskDelegate::reportFailure(const QString &reason) const
{
    if (m_reportPending)
        return;
    m_reportPending = true;
    QTimer::singleShot(0, this, [this, reason] {
        m_prompts.error(DrawFailureMessage(reason));
        m_reportPending = false;
    });
}
