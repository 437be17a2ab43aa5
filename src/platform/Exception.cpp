/*
 * Every message change refreshes the UTF-8 copy that what() returns.
 */
#include "Exception.h"

Exception::Exception(QString message)
{
    setMessage(std::move(message));
}

void Exception::setMessage(QString message)
{
    m_message = std::move(message);
    m_utf8 = m_message.toUtf8();
}
