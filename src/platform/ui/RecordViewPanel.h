#pragma once

#include "platform/ui/utThemeSupport.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

class QAction;

// One value of a record view: the field it shows, its label, its width in
// characters, and whether it is a yes/no value shown as a check box.
struct RecordViewField {
    QString name;
    QString label;
    int width = 10;
    bool check = false;
};

// Labelled read-only values of a record, laid out in rows (label above
// value). The controls are created by SetRows, each announced through
// OnAfterCreateControl, which the themed form takes over.
class TwwRecordViewPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QFont LabelFont READ LabelFont WRITE SetLabelFont)
    Q_PROPERTY(TAfterCreateControlEvent OnAfterCreateControl READ OnAfterCreateControl WRITE
            SetOnAfterCreateControl)

public:
    explicit TwwRecordViewPanel(QWidget *parent = nullptr);

    QFont LabelFont() const { return FLabelFont; }
    void SetLabelFont(const QFont &font);

    TAfterCreateControlEvent OnAfterCreateControl() const { return FOnAfterCreateControl; }
    void SetOnAfterCreateControl(TAfterCreateControlEvent handler)
    {
        FOnAfterCreateControl = std::move(handler);
    }

    // Replaces the controls with these rows of fields.
    void SetRows(const QList<QList<RecordViewField>> &rows);

    void SetText(const QString &field, const QString &text);
    void SetChecked(const QString &field, bool checked);
    // Empty texts and clear check boxes.
    void Clear();

    // Offers `action` in the panel's context menu, over its values too
    // (after their own Copy and Select All).
    void AddContextMenuAction(QAction *action);

    QWidget *Control(const QString &field) const { return FControls.value(field.toUpper()); }
    QString Text(const QString &field) const;
    bool Checked(const QString &field) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *CreateControl(const RecordViewField &field);

    QWidget *FBody = nullptr;
    QFont FLabelFont;
    TAfterCreateControlEvent FOnAfterCreateControl;
    QHash<QString, QWidget *> FControls; // by upper-case field name
    QList<QWidget *> FLabels;
};
