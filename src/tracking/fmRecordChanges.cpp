#include "fmRecordChanges.h"

#include "tracking/JuvenileMaskDelegate.h"
#include "tracking/MovelogHistoryModel.h"

#include "audit/AuditVerify.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString actionText(const audit::Entry &entry)
{
    if (entry.action == QLatin1String("INSERT"))
        return QStringLiteral("Created");
    if (entry.action == QLatin1String("UPDATE"))
        return QStringLiteral("Changed");
    if (entry.action == QLatin1String("DELETE"))
        return QStringLiteral("Deleted");
    if (entry.action == QLatin1String("BASELINE"))
        return QStringLiteral("Found at audit start");
    return entry.action;
}

} // namespace

TfrmRecordChanges::TfrmRecordChanges(const QList<audit::Entry> &entries, const JuvenileView &view,
    IUserPrompts &prompts, QWidget *parent)
    : TVelmoraThemeForm(parent)
{
    setObjectName(QStringLiteral("frmRecordChanges"));
    setWindowTitle(QStringLiteral("Record changes"));

    m_model = new QStandardItemModel(0, Changes + 1, this);
    m_model->setHorizontalHeaderLabels(
        { QStringLiteral("Time"), QStringLiteral("Change"), QStringLiteral("Login"),
            QStringLiteral("Officer"), QStringLiteral("Computer"), QStringLiteral("Program"),
            QStringLiteral("Book No Entry"), QStringLiteral("Changed Columns") });
    for (const audit::Entry &entry : entries) {
        QList<QStandardItem *> row;
        for (const QString &text : { entry.changedAt, actionText(entry), entry.loginName,
                 entry.officerNo, entry.computerName, entry.programName, entry.scanSource,
                 audit::changeLines(entry).join(u'\n') }) {
            auto *item = new QStandardItem(text);
            item->setEditable(false);
            item->setData(view.bookingJuvenile, MovelogHistoryModel::JuvenileRole);
            row << item;
        }
        m_model->appendRow(row);
    }

    auto *mask = new JuvenileMaskDelegate(prompts, this);
    mask->SetViewerLevel(view.viewerLevel);
    dgbChanges = new QTableView(this);
    dgbChanges->setObjectName(QStringLiteral("dgbChanges"));
    dgbChanges->setModel(m_model);
    dgbChanges->setItemDelegate(mask);
    dgbChanges->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgbChanges->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgbChanges->setSelectionMode(QAbstractItemView::SingleSelection);
    dgbChanges->setWordWrap(true);
    dgbChanges->setTabKeyNavigation(false);
    dgbChanges->verticalHeader()->hide();
    dgbChanges->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dgbChanges->horizontalHeader()->setStretchLastSection(true);

    auto *lblEmpty
        = new QLabel(QStringLiteral("The audit trail holds no changes of this record."), this);
    lblEmpty->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty->setVisible(entries.isEmpty());

    auto *pbClose = new QPushButton(QStringLiteral("&Close"), this);
    pbClose->setObjectName(QStringLiteral("pbClose"));
    connect(pbClose, &QPushButton::clicked, this, &QWidget::close);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblEmpty);
    bottom->addStretch();
    bottom->addWidget(pbClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(dgbChanges, 1);
    layout->addLayout(bottom);

    AfterConstruction();
    resize(980, 420);
    dgbChanges->resizeColumnsToContents();
    dgbChanges->setColumnWidth(Changes, 360);
    dgbChanges->resizeRowsToContents();
}

QAction *TfrmRecordChanges::NewMenuAction(QObject *parent)
{
    auto *action = new QAction(QStringLiteral("Record changes\u2026"), parent);
    action->setObjectName(QStringLiteral("actRecordChanges"));
    return action;
}
