#pragma once

#include "reports/ReportRun.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

// Runs one report at a time on a thread of its own, over a connection of
// its own to the JAIL database, so that the window asking stays responsive.
// Progress and the outcome come back as signals on the runner's thread.
// Cancel() ends a run for its asker at once: neither finished() nor
// failed() follows for it, and its thread stops at its next checkpoint.
// Owns its threads and waits for them when destroyed; never touches a
// widget. QtCore + QtSql.
namespace reports {

class ReportRunner : public QObject {
    Q_OBJECT

public:
    explicit ReportRunner(QObject *parent = nullptr);
    ~ReportRunner() override;

    // Starts `request` (cancelling a run still going) on a new connection
    // made from `connectString`; `now` is the log's clock now.
    void Start(const QString &connectString, const ReportRequest &request, const QDateTime &now);
    void Cancel();
    bool Running() const { return bool(m_current); }

Q_SIGNALS:
    void progressed(int percent);
    void finished(std::shared_ptr<const reports::ReportResult> result);
    void failed(const QString &message);
    void cancelled();

private:
    struct Run;

    // On the runner's thread, when the run's thread is done.
    void ended(const std::shared_ptr<Run> &run);

    std::shared_ptr<Run> m_current;
    QList<QThread *> m_threads;
};

} // namespace reports
