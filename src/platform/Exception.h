#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Root of every error this program raises: an exception carrying the
// message text the user will read.
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    const QString &message() const { return m_message; }
    void setMessage(QString message);

    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
