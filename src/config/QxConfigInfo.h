#pragma once

#include "config/OrvikCfg.h"

// Looks program names up in the connection library (table ConnectLib of
// the database the site connection string names). Nothing is cached: each
// lookup opens its own short-lived connection, so a changed row counts at
// the next lookup. Failures propagate as EDatabaseError.
class TQxConfigInfo : public TQxCustomConfigInfo {
    Q_OBJECT

public:
    using TQxCustomConfigInfo::TQxCustomConfigInfo;

    static QString QxVersion() { return QStringLiteral("2.1"); }

    // The column AFieldName of the ConnectLib row of AProgramID; ADefault
    // when the row's UseInitial is set; empty text without a row or for
    // NULL. AFieldName is one of the table's column names.
    QString LookupConnectLib(
        const QString &AProgramID, const QString &AFieldName, const QString &ADefault) override;

    // Replaces APrograms with every ProgramID of ConnectLib, ascending; on
    // failure the list keeps its contents.
    void GetProgramList(QStringList &APrograms) override;

    // The statements, one per dialect.
    static QString LookupStatement(const QString &AFieldName, bool sqlServer);
    static QString ProgramListStatement(bool sqlServer);
};
