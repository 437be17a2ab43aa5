// The controller's processes: the station processes of a run, each this
// program started through its launcher and read line by line, and a shell
// command run beside them (a failover, an outage). It counts nothing
// itself: the lines go to whoever drives the run.
#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class StationFleet : public QObject {
public:
    // Station `i` runs as: <launcher> <this program> <role> <seed> <arguments(i)...>,
    // each line it prints going to lines(i, line).
    struct Plan {
        int stations = 4;
        // Each station starts through the next of these (none: directly).
        QStringList launchers;
        QString role;
        std::function<QStringList(std::size_t)> arguments;
        // Started again, with a new seed, whenever one ends until stop().
        bool restart = false;
    };
    using Lines = std::function<void(std::size_t station, const QString &line)>;

    StationFleet(Plan plan, Lines lines);

    std::size_t size() const { return m_stations.size(); }
    void startAll();
    // Sends `signal` to each station not ended.
    void signalAll(int signal);
    // SIGKILL to a station drawn at random; false when it was not running.
    bool killOne();
    // No station is started again from now on.
    void stop() { m_stopping = true; }
    bool ended(std::size_t i) const;
    bool allEnded() const;
    // Waits up to `graceMs` for station `i` to end, then kills it, and reads
    // what it printed; false when it had to be killed.
    bool reap(std::size_t i, int graceMs);

private:
    void start(std::size_t i);
    bool running(std::size_t i) const;
    void readLines(std::size_t i);

    Plan m_plan;
    Lines m_lines;
    bool m_stopping = false;
    std::vector<std::unique_ptr<QProcess>> m_stations;
};

// A command run through the shell while the stations carry on. Its lines
// that `ownLine` takes are the controller's; the rest are shown.
class BackgroundCommand : public QObject {
public:
    explicit BackgroundCommand(std::function<bool(const QString &)> ownLine);

    void start(const QString &command);
    // Waits for it to end (60 s at most); false when it failed or never started.
    bool finish();
    bool started() const { return !m_command.isEmpty(); }

private:
    void readLines();

    std::function<bool(const QString &)> m_ownLine;
    QString m_command;
    QProcess m_process;
};
