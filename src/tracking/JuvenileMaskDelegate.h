#pragma once

#include <QString>
#include <QStyledItemDelegate>

class IUserPrompts;
class QAbstractItemView;

// Draws the history grid's cells, masking juvenile rows: when the viewer's
// juvenile-view level is "XX" and the row's booking is juvenile (the model's
// MovelogHistoryModel::JuvenileRole), every cell shows only its background
// and "[JUVENILE]" at the top left. Attached to a view, it also answers the
// view's Ctrl+C: the view's own copy takes the model's text, which the mask
// only hides from sight.
class JuvenileMaskDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit JuvenileMaskDelegate(IUserPrompts &prompts, QObject *parent = nullptr);

    QString ViewerLevel() const { return m_viewerLevel; }
    void SetViewerLevel(const QString &level) { m_viewerLevel = level; }

    // Draws the view's cells and copies its current cell as it is shown.
    void Attach(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    // A masked cell is as large as the mask, whatever it hides.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The message of a failure while drawing.
    static QString DrawFailureMessage(const QString &reason);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Puts the current cell of the view on the clipboard, masked or shown.
    void copyAsShown(const QAbstractItemView &view) const;
    // Whether the cell is masked for this viewer.
    bool masked(const QModelIndex &index) const;
    // The cell's drawing options with the mask in place of its content.
    QStyleOptionViewItem maskedCell(
        const QStyleOptionViewItem &option, const QModelIndex &index) const;

    // Shown once the paint is over: a modal box inside a paint would paint
    // again and fail again.
    void reportFailure(const QString &reason) const;

    IUserPrompts &m_prompts;
    QString m_viewerLevel;
    mutable bool m_reportPending = false;
};
