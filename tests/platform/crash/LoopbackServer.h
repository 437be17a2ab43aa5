#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// One of the receiver scripts of servers/, run by the Debian python3 on
// 127.0.0.1 with a port of the system's choosing, which it prints first.
class LoopbackServer {
public:
    LoopbackServer(const QString &script, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(MOVELOG_PYTHON3),
            QStringList { QStringLiteral(MOVELOG_TEST_SERVERS) + u'/' + script } + arguments);
        // A guard against a server that never comes up, not a measurement.
        while (m_process.state() != QProcess::NotRunning && !m_process.canReadLine())
            m_process.waitForReadyRead(20000);
        m_port = m_process.readLine().trimmed().toInt();
        if (m_port == 0)
            m_error = QString::fromLocal8Bit(m_process.readAllStandardError());
    }
    ~LoopbackServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return m_port; }
    // Why it did not start, when port() is 0.
    QString error() const { return m_error; }

private:
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
