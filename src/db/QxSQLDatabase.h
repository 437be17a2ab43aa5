#pragma once

#include "config/OrvikCfg.h"
#include "platform/sql/SqlConnection.h"

#include <QPointer>
#include <QString>

#include <optional>

// The OLE DB providers a connection can be set to.
enum class TQxProvider { prAuto, prSQL, prNativeClient, prCompact };

// A stored Provider value read either as an enumeration name ("prSQL") or
// as a provider identifier ("SQLOLEDB.1", "SQLNCLI11.1", ...), without
// regard to letter case. Empty when the text is neither.
struct TQxProviderValue {
    TQxProvider provider = TQxProvider::prAuto;
    QString identifier; // the identifier read, or the provider's own
    bool readAsIdentifier = false;
};
std::optional<TQxProviderValue> ProviderFromText(const QString &text);
QString ProviderName(TQxProvider provider);

class TQxSQLDatabaseOptions {
public:
    TQxProvider Provider() const { return FProvider; }
    void SetProvider(TQxProvider provider);
    // Accepts a name or an identifier; throws EDatabaseError for anything else.
    void SetProviderText(const QString &text);
    // The text to store: the identifier when the value was read as one,
    // else the enumeration name.
    QString ProviderText() const;
    // The identifier of the current setting; empty for prAuto.
    QString ProviderIdentifier() const;

    int DefaultLockTimeout = -1;
    bool KeepDesignConnected = false;

private:
    TQxProvider FProvider = TQxProvider::prAuto;
    bool FLoadedProviderValueType = false; // read as an identifier
    QString FLoadedProviderText;
};

// A connection that never holds its own server or credentials: each open
// asks the linked configuration object for the connection string of
// ProgramName (connection library row or site string, overlay applied).
class TQxSQLDatabase : public SqlConnection {
    Q_OBJECT

public:
    explicit TQxSQLDatabase(QObject *AOwner = nullptr);

    static QString QxVersion() { return QStringLiteral("2.1"); }

    QString ProgramName() const { return FProgramName; }
    void SetProgramName(const QString &value);

    // Not owned. When the configuration object is destroyed the link
    // clears itself; the last derived connection string stays.
    TQxCustomConfigInfo *QxConfigInfo() const { return FQxConfigInfo; }
    void SetQxConfigInfo(TQxCustomConfigInfo *value);

    TQxSQLDatabaseOptions Options() const;
    void SetOptions(const TQxSQLDatabaseOptions &value);

    void LoadConnectString();
    void ClearConnectString();

    // The help and log folders of ProgramName; empty without a link.
    QString HelpFilePath() const;
    QString LogFilePath() const;

    // A record-locking TQxMSQuery on this connection.
    SqlQuery *CreateDataSet(QObject *owner = nullptr) override;

protected:
    void DoConnect() override;

private:
    QString FProgramName;
    QPointer<TQxCustomConfigInfo> FQxConfigInfo;
    TQxSQLDatabaseOptions FOptions;
};
