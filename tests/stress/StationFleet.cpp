/*
 * Runs each station as a child QProcess of this same program and hands every complete output line
 * to the Lines callback, while standard error passes straight through. BackgroundCommand does the
 * same for one shell command, printing only the lines its filter does not take. The fleet owns one
 * QProcess per station for its whole life and reuses it on each restart.
 */
#include "StationFleet.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

#include <csignal>

StationFleet::StationFleet(Plan plan, Lines lines)
    : m_plan(std::move(plan))
    , m_lines(std::move(lines))
{
    for (int i = 0; i < m_plan.stations; ++i)
        m_stations.push_back(std::make_unique<QProcess>());
}

void StationFleet::startAll()
{
    for (std::size_t i = 0; i < m_stations.size(); ++i)
        start(i);
}

void StationFleet::start(std::size_t i)
{
    QProcess &station = *m_stations[i];
    // start runs again on the same QProcess at each restart, so the old connections must go;
    // otherwise every line would be read, and the station restarted, once per earlier start.
    station.disconnect(this);
    QStringList command;
    if (!m_plan.launchers.isEmpty())
        command = QProcess::splitCommand(m_plan.launchers.at(int(i) % m_plan.launchers.size()));
    command << QCoreApplication::applicationFilePath() << m_plan.role
            << QString::number(QRandomGenerator::global()->generate());
    if (m_plan.arguments)
        command << m_plan.arguments(i);
    // The first word, the launcher's or else this program's path, is what runs; the rest become
    // its arguments.
    station.setProgram(command.takeFirst());
    station.setArguments(command);
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&station, &QProcess::readyReadStandardOutput, this, [this, i] { readLines(i); });
    connect(&station, &QProcess::finished, this, [this, i] {
        // Reads whatever output is left before any restart, so no line of the ended run is lost.
        readLines(i);
        if (!m_stopping && m_plan.restart)
            start(i);
    });
    station.start();
}

void StationFleet::signalAll(int signal)
{
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        if (!ended(i))
            ::kill(pid_t(m_stations[i]->processId()), signal);
    }
}

bool StationFleet::killOne()
{
    // Draws an index, not a running station, so the draw may land on an ended one; in that case
    // the call returns false.
    const std::size_t i = QRandomGenerator::global()->bounded(quint32(m_stations.size()));
    if (!running(i))
        return false;
    ::kill(pid_t(m_stations[i]->processId()), SIGKILL);
    return true;
}

bool StationFleet::running(std::size_t i) const
{
    return m_stations[i]->state() == QProcess::Running;
}

bool StationFleet::ended(std::size_t i) const
{
    return m_stations[i]->state() == QProcess::NotRunning;
}

bool StationFleet::allEnded() const
{
    for (std::size_t i = 0; i < m_stations.size(); ++i) {
        if (!ended(i))
            return false;
    }
    return true;
}

bool StationFleet::reap(std::size_t i, int graceMs)
{
    QProcess &station = *m_stations[i];
    // An ended station does not wait at all. A killed one gets up to ten more seconds to be reaped
    // before its last lines are read.
    const bool inTime = ended(i) || station.waitForFinished(graceMs);
    if (!inTime) {
        station.kill();
        station.waitForFinished(10000);
    }
    readLines(i);
    return inTime;
}

void StationFleet::readLines(std::size_t i)
{
    QProcess &station = *m_stations[i];
    // Only complete lines are taken; a partial line waits for the next signal or for the final
    // read.
    while (station.canReadLine())
        m_lines(i, QString::fromUtf8(station.readLine()).trimmed());
}

BackgroundCommand::BackgroundCommand(std::function<bool(const QString &)> ownLine)
    : m_ownLine(std::move(ownLine))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] { readLines(); });
}

void BackgroundCommand::start(const QString &command)
{
    m_command = command;
    m_process.start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), command });
}

bool BackgroundCommand::finish()
{
    if (!started())
        return false;
    if (!m_process.waitForFinished(60000))
        m_process.kill();
    readLines();
    // Counts as done only on a normal exit with code 0, so a command killed after the 60 seconds,
    // or one that crashed, fails.
    const bool done = m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    if (!done)
        QTextStream(stderr) << "station_stress: this failed: " << m_command << '\n';
    return done;
}

void BackgroundCommand::readLines()
{
    while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!m_ownLine(line))
            QTextStream(stdout) << line << Qt::endl;
    }
}
