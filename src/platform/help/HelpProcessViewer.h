#pragma once

#include "IHelpViewer.h"

#include <QHash>
#include <QObject>

#include <chrono>

class IUserPrompts;
class QProcess;

// The station's help viewer: each help file is shown by a help viewer
// program of its own (`movelog-help FILE`), so a file that crashes or hangs
// the reader ends only that process. The child gets the file's path and
// the display's environment, nothing else: no inherited file (database
// sockets, record locks) and no other variable. It says "shown" on its
// output once its window is up; one that ends first, refuses the file,
// dies later or stays silent past the opening limit is reported as
// "The help file '…' could not be shown." and the station goes on.
// Owns its child processes and ends them when it goes.
class HelpProcessViewer : public QObject, public IHelpViewer {
    Q_OBJECT

public:
    HelpProcessViewer(IUserPrompts &prompts, QString program,
        std::chrono::milliseconds openingLimit = std::chrono::seconds(20));
    ~HelpProcessViewer() override;

    // One window per file: asking again for an open file shows its
    // contents again. The window id is the child's own number; 0 when the
    // program could not even be started.
    HelpWindowId Open(
        QWidget *AOwner, const QString &AFileName, quint32 ACommand, quint32 AData) override;
    // Ends the child's window; its ending is not reported.
    void Close(HelpWindowId window) override;

    enum class WindowState { Gone, Opening, Shown };
    // Where the child behind a window id stands.
    WindowState state(HelpWindowId window) const;

    // The environment a help viewer process is started with.
    static QStringList allowedEnvironment();

private:
    struct Child {
        QProcess *process = nullptr;
        QString file;
        bool shown = false;
        bool closing = false;
        QString refusal;
        QByteArray pendingOutput;
    };

    void readOutput(HelpWindowId window);
    void childEnded(HelpWindowId window);
    void fail(HelpWindowId window, const QString &why);
    void end(QProcess *process);

    IUserPrompts &m_prompts;
    QString m_program;
    std::chrono::milliseconds m_openingLimit;
    HelpWindowId m_lastWindow = 0;
    QHash<HelpWindowId, Child> m_children;
};
