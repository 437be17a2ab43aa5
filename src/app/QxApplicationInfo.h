#pragma once

#include <QString>
#include <QStringList>

// Names a program may set to override those of its version information on
// the splash and the about box. This program sets none of them.
class TQxApplicationInfo {
public:
    QString LongName;
    QString ShortName;
    int Variation = 0;
    QString LongGroupName;
    QString ShortGroupName;
    QString ReportNumberPrefix;
    QString ReportTypeName;
    QString HelpFileName;
    QStringList ConfigStrings;
};

// The program's one instance, alive for the whole run.
TQxApplicationInfo &QxApplicationInfo();
