#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QThread;

// Asks whether a database answers, and tells later: nothing, or why not.
class IDatabaseProbe {
public:
    using Answer = std::function<void(const std::optional<QString> &failure)>;

    virtual ~IDatabaseProbe() = default;
    // Starts a probe unless one is under way; `answer` runs on the caller's
    // thread once it is done.
    virtual void probe(Answer answer) = 0;
    virtual bool probing() const = 0;
};

// Probes off the user's thread, so that a server that does not answer (a
// cut cable: no reply until the connect time-out) never holds the station
// up: a connection of its own, made from the string the station's last
// connection used, opens and runs one statement, then closes. Owns that
// thread and waits for it when destroyed.
class ThreadedDatabaseProbe final : public QObject, public IDatabaseProbe {
    Q_OBJECT
public:
    // `connectString` is asked at each probe (the station's connection
    // derives its string anew at each open).
    explicit ThreadedDatabaseProbe(
        std::function<QString()> connectString, QObject *parent = nullptr);
    ~ThreadedDatabaseProbe() override;

    void probe(Answer answer) override;
    bool probing() const override { return m_thread != nullptr; }

private:
    std::function<QString()> m_connectString;
    QThread *m_thread = nullptr;
};
