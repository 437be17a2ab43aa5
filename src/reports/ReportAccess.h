#pragma once

#include <QString>

// The access levels that open the reports and unmask juveniles in them. The
// reports window and movelog-admin report ask the same questions.
namespace reports {

struct AccessSection {
    QString suite;
    QString module;
    QString section;
};

// "FA" here opens the reports.
inline const AccessSection ReportsSection { QStringLiteral("JAIL"), QStringLiteral("TRACKING"),
    QStringLiteral("REPORTS") };
// The station's juvenile-view level: "XX" masks juveniles.
inline const AccessSection JuvenileViewSection { QStringLiteral("JAIL"), QStringLiteral("ALL_APPS"),
    QStringLiteral("VIEWJUV") };

} // namespace reports
