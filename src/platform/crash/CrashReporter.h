#pragma once

#include "platform/crash/CrashHandlers.h"
#include "platform/crash/CrashRecord.h"
#include "platform/crash/ICrashUi.h"
#include "platform/crash/ReportSenders.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class IUserPrompts;

// The crash reporter: an EAbort (an operation stopped on purpose) passes
// without a word; every other error that reaches it passes the registered
// notification handlers; one they leave alone is shown as a plain error
// message, any other gets the error dialog and a report, packed and sent
// as the handlers configured it. A report that cannot be sent is kept in
// the state folder and offered again at the next start, as are the records
// that fatal signals, std::terminate and freezes leave behind. The state
// folder and everything in it are the account's alone (0700 and 0600).
class CrashReporter : public CrashHandlers {
public:
    enum class Outcome { Silent, PlainMessage, Duplicate, Reported };

    // The reporter of the running program.
    static CrashReporter &instance();

    // stateFolder: where records and unsent reports live; by default
    // $XDG_STATE_HOME (or ~/.local/state)/<program>/crash.
    explicit CrashReporter(QString stateFolder = defaultStateFolder());

    static QString defaultStateFolder();
    const QString &stateFolder() const { return m_stateFolder; }
    QString recordFolder() const;
    QString unsentFolder() const;
    QString mailedFolder() const;

    // The options every error starts from before the handlers run.
    CrashOptions &BuiltInOptions() { return m_builtIn; }

    void setPrompts(IUserPrompts *prompts) { m_prompts = prompts; }
    void setUi(ICrashUi *ui) { m_ui = ui; }
    void setMxLookup(MxLookup lookup) { m_mx = std::move(lookup); }
    // What Terminate and Restart do; by default the process ends at once
    // (Restart starting the program again first).
    void setTerminator(std::function<void(TerminateOperation)> terminator)
    {
        m_terminate = std::move(terminator);
    }

    // The standard notification, for catch blocks: the current exception.
    Outcome HandleCurrentException();
    Outcome Report(CrashExceptionInfo info);

    // Signal and terminate handlers writing to recordFolder().
    bool InstallFatalHandlers();
    // Turns the records of earlier runs into reports and offers the unsent
    // reports again.
    void OfferKeptReports();
    // Only the records: crashes and freezes.
    void OfferRecords();

    // The options the handlers give an error of no class, for the
    // watchdog and for sending kept reports.
    CrashOptions ConfiguredOptions();

    // Sends one packed report as `options` say; raises Exception with the
    // reason when a sender fails.
    void Deliver(const OutgoingReport &report, const CrashOptions &options) const;

    // The error dialog's text for an error.
    static QString DialogText(const CrashExceptionInfo &info);

private:
    QString sendReport(const CrashExceptionInfo &info, const QString &text,
        const QByteArray &screenshot, const ICrashUi::Choices &choices);
    QString packedName(const CrashExceptionInfo &info) const;
    void keepUnsent(const QString &path) const;
    // A folder of the state folder, the two of them private to the account.
    bool makeFolder(const QString &folder) const;
    bool autoCrashDue(const CrashOptions &options);
    void terminate(TerminateOperation operation);
    void offerUnsent();
    void showError(const QString &text) const;

    QString m_stateFolder;
    CrashOptions m_builtIn;
    IUserPrompts *m_prompts = nullptr;
    ICrashUi *m_ui = nullptr;
    MxLookup m_mx;
    std::function<void(TerminateOperation)> m_terminate;
    QDateTime m_appStart;
    QSet<QString> m_reported; // class, message and place of each error reported
    QStringList m_earlierErrors;
    QList<QDateTime> m_errorTimes;
    int m_errorCount = 0;
    bool m_reporting = false;
};
