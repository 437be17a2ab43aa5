#pragma once

#include "platform/crash/CrashException.h"

#include <QStringList>

#include <functional>
#include <list>

// The two kinds of handlers a program registers with the reporter: one
// decides per error whether the reporter deals with it and sets its
// options, the other fills the extra fields of a web upload.
class CrashHandlers {
public:
    using ExceptionNotify = std::function<void(CrashExceptionInfo &info, bool &Handle)>;
    using CustomWebFields = std::function<void(QStringList &fields)>;
    using Id = unsigned;

    enum class Place { First, Last };

    Id registerExceptionNotify(ExceptionNotify handler, Place place = Place::First);
    Id registerCustomWebFields(CustomWebFields handler, Place place = Place::First);
    void unregister(Id id);

    // Runs the notification handlers in order over info; the answer is the
    // handle flag they leave. A handler that raises does not stop the
    // reporter: its error is noted in info and the next handler runs.
    bool notify(CrashExceptionInfo &info) const;

    // Lines "name=value" from the field handlers, in their order.
    QStringList customWebFields() const;

    std::size_t exceptionNotifyCount() const { return m_notify.size(); }
    std::size_t customWebFieldsCount() const { return m_webFields.size(); }

private:
    template <typename H> struct Entry {
        Id id;
        H handler;
    };
    Id m_nextId = 1;
    std::list<Entry<ExceptionNotify>> m_notify;
    std::list<Entry<CustomWebFields>> m_webFields;
};
