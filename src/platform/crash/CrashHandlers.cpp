/*
 * Keeps the two handler lists and runs them. Both lists take ids from one counter, so unregister
 * can remove an id from both without knowing its kind. Place::First puts a handler ahead of all
 * earlier ones, so with the default placement the most recently registered handler runs first.
 */
#include "CrashHandlers.h"

namespace {

template <typename List, typename H>
CrashHandlers::Id add(List &list, CrashHandlers::Id id, H handler, CrashHandlers::Place place)
{
    if (place == CrashHandlers::Place::First)
        list.push_front({ id, std::move(handler) });
    else
        list.push_back({ id, std::move(handler) });
    return id;
}

} // namespace

CrashHandlers::Id CrashHandlers::registerExceptionNotify(ExceptionNotify handler, Place place)
{
    return add(m_notify, m_nextId++, std::move(handler), place);
}

CrashHandlers::Id CrashHandlers::registerCustomWebFields(CustomWebFields handler, Place place)
{
    return add(m_webFields, m_nextId++, std::move(handler), place);
}

void CrashHandlers::unregister(Id id)
{
    m_notify.remove_if([id](const auto &entry) { return entry.id == id; });
    m_webFields.remove_if([id](const auto &entry) { return entry.id == id; });
}

bool CrashHandlers::notify(CrashExceptionInfo &info) const
{
    bool handle = true;
    for (const auto &entry : m_notify) {
        try {
            // All handlers share one handle flag, so whichever handler writes it last decides the
            // answer.
            entry.handler(info, handle);
        } catch (...) {
            info.HandlerErrors.append(ExceptionMessageOf(std::current_exception()));
        }
    }
    return handle;
}

QStringList CrashHandlers::customWebFields() const
{
    QStringList all;
    for (const auto &entry : m_webFields) {
        QStringList fields;
        // Each handler fills a fresh list, so it cannot see or change the fields of earlier
        // handlers.
        entry.handler(fields);
        all.append(fields);
    }
    return all;
}
