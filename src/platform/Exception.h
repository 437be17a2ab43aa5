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

// Stops an operation without a message: whoever catches errors for the
// user shows nothing for it.
class EAbort : public Exception {
public:
    EAbort()
        : Exception(QStringLiteral("Operation aborted"))
    {
    }
};

// A text that does not convert to the value asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
