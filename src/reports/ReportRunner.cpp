/*
 * Runs a report on a new QThread with its own SqlConnection, and hands the result back through a
 * shared Run. The worker, the thread's finished handler and m_current all hold that Run. Start()
 * and Cancel() raise the old Run's cancel flag and drop it from m_current. ended() and the
 * progress relay emit only for the Run still in m_current, so news from a dropped run is
 * discarded.
 */
#include "reports/ReportRunner.h"

#include "platform/Exception.h"
#include "platform/sql/SqlConnection.h"

#include <QThread>

#include <atomic>
#include <optional>

namespace reports {

struct ReportRunner::Run : ReportProgress {
    ReportRunner *runner = nullptr;
    std::atomic_bool cancel = false;
    // Set on the run's thread, read on the runner's once it has ended.
    std::shared_ptr<const ReportResult> result;
    std::optional<QString> failure;

    void reached(int percent) override
    {
        QMetaObject::invokeMethod(
            runner,
            [runner = runner, self = this, percent] {
                // Only the pointers are compared, and self is never dereferenced. Progress from a
                // run that was cancelled or replaced meanwhile is dropped.
                if (runner->m_current.get() == self)
                    Q_EMIT runner->progressed(percent);
            },
            Qt::QueuedConnection);
    }
    bool cancelRequested() const override { return cancel; }
};

ReportRunner::ReportRunner(QObject *parent)
    : QObject(parent)
{
}

ReportRunner::~ReportRunner()
{
    if (m_current)
        m_current->cancel = true;
    for (QThread *thread : std::as_const(m_threads)) {
        // Waiting here lets each worker reach its next checkpoint, see the cancel flag and return.
        thread->wait();
        delete thread;
    }
}

void ReportRunner::Start(
    const QString &connectString, const ReportRequest &request, const QDateTime &now)
{
    Cancel();
    auto run = std::make_shared<Run>();
    run->runner = this;
    m_current = run;
    QThread *thread = QThread::create([run, connectString, request, now] {
        // ReportCancelled derives from Exception, so it must be caught first. A cancelled run
        // leaves both result and failure empty, so ended() emits nothing for it.
        try {
            SqlConnection jail;
            jail.SetConnectString(connectString);
            run->result
                = std::make_shared<const ReportResult>(runReport(jail, request, now, run.get()));
        } catch (const ReportCancelled &) {
        } catch (const Exception &error) {
            run->failure = error.message();
        } catch (const std::exception &error) {
            run->failure = QString::fromLocal8Bit(error.what());
        }
    });
    m_threads << thread;
    connect(thread, &QThread::finished, this, [this, thread, run] {
        m_threads.removeOne(thread);
        thread->deleteLater();
        ended(run);
    });
    thread->start();
}

void ReportRunner::Cancel()
{
    if (!m_current)
        return;
    m_current->cancel = true;
    m_current.reset();
    Q_EMIT cancelled();
}

void ReportRunner::ended(const std::shared_ptr<Run> &run)
{
    if (m_current != run)
        return;
    m_current.reset();
    if (run->failure)
        Q_EMIT failed(*run->failure);
    else if (run->result)
        Q_EMIT finished(run->result);
}

} // namespace reports
