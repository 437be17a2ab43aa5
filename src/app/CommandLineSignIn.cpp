/*
 * Takes the second argument as the name and the third as the level. A missing or blank name
 * refuses sign-in, and any signed-in officer gets grant "XX" and agency "XXXX".
 */
#include "CommandLineSignIn.h"

CommandLineSignIn::CommandLineSignIn(const QStringList &arguments)
    : m_parameters(arguments.size() > 1)
    , m_name(arguments.value(1).trimmed())
    , m_level(arguments.value(2).trimmed())
{
}

std::optional<StationOfficer> CommandLineSignIn::SignIn()
{
    if (m_name.isEmpty())
        return std::nullopt;
    return StationOfficer { m_name, m_level, QStringLiteral("XX") };
}

QString CommandLineSignIn::OfficerNumber(const QString &)
{
    return {};
}

QString CommandLineSignIn::Agency()
{
    return QStringLiteral("XXXX");
}
