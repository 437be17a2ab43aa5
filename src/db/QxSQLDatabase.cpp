/*
 * Converts Provider settings between enumeration names, identifier text and the connection
 * string's Provider item, and implements TQxSQLDatabase, whose connection string comes from the
 * linked configuration object keyed by ProgramName. TQxSQLDatabaseOptions keeps the provider,
 * whether it was read as an identifier, and the text that was read, so that ProviderText returns
 * the form that was stored. On each open, DoConnect reloads the string, rejects an empty one, adds
 * a Provider item when the string lacks one, and then hands over to the base connection.
 */
#include "db/QxSQLDatabase.h"

#include "config/OrvikCfg.h"
#include "db/QxMSAccess.h"
#include "platform/sql/ConnectionString.h"
#include "platform/sql/EDatabaseError.h"
#include "platform/sql/SqlQuery.h"

namespace {

struct KnownIdentifier {
    const char16_t *identifier;
    TQxProvider provider;
};

// Several identifiers map to one provider, and a match here sets readAsIdentifier.
constexpr KnownIdentifier knownIdentifiers[] = {
    { u"SQLOLEDB.1", TQxProvider::prSQL },
    { u"SQLNCLI.1", TQxProvider::prNativeClient },
    { u"SQLNCLI10.1", TQxProvider::prNativeClient },
    { u"SQLNCLI11.1", TQxProvider::prNativeClient },
    { u"MICROSOFT.SQLSERVER.MOBILE.OLEDB.3.0", TQxProvider::prCompact },
    { u"MICROSOFT.SQLSERVER.MOBILE.OLEDB.3.5", TQxProvider::prCompact },
    { u"MICROSOFT.SQLSERVER.MOBILE.OLEDB.4.0", TQxProvider::prCompact },
};

// The identifier a provider set by name stands for: its latest version.
QString defaultIdentifier(TQxProvider provider)
{
    // prAuto has no identifier, so no Provider item is added when connecting.
    switch (provider) {
    case TQxProvider::prAuto:
        return {};
    case TQxProvider::prSQL:
        return QStringLiteral("SQLOLEDB.1");
    case TQxProvider::prNativeClient:
        return QStringLiteral("SQLNCLI11.1");
    case TQxProvider::prCompact:
        return QStringLiteral("MICROSOFT.SQLSERVER.MOBILE.OLEDB.4.0");
    }
    // This is reached only for a value outside the listed enumerators.
    return {};
}

} // namespace

QString ProviderName(TQxProvider provider)
{
    switch (provider) {
    case TQxProvider::prAuto:
        return QStringLiteral("prAuto");
    case TQxProvider::prSQL:
        return QStringLiteral("prSQL");
    case TQxProvider::prNativeClient:
        return QStringLiteral("prNativeClient");
    case TQxProvider::prCompact:
        return QStringLiteral("prCompact");
    }
    return {};
}

std::optional<TQxProviderValue> ProviderFromText(const QString &text)
{
    const QString t = text.trimmed();
    // Names are tried first. For example, " prsql " is trimmed and gives prSQL with identifier
    // "SQLOLEDB.1" and readAsIdentifier false.
    for (TQxProvider p : { TQxProvider::prAuto, TQxProvider::prSQL, TQxProvider::prNativeClient,
             TQxProvider::prCompact }) {
        if (t.compare(ProviderName(p), Qt::CaseInsensitive) == 0)
            return TQxProviderValue { p, defaultIdentifier(p), false };
    }
    // For example, "sqlncli10.1" gives prNativeClient, the table's spelling "SQLNCLI10.1", and
    // readAsIdentifier true.
    for (const KnownIdentifier &known : knownIdentifiers) {
        const QString identifier = QString::fromUtf16(known.identifier);
        if (t.compare(identifier, Qt::CaseInsensitive) == 0)
            return TQxProviderValue { known.provider, identifier, true };
    }
    return std::nullopt;
}

void TQxSQLDatabaseOptions::SetProvider(TQxProvider provider)
{
    if (provider == FProvider)
        return;
    // FLoadedProviderValueType stays set, so after reading "SQLNCLI10.1", a call to
    // SetProvider(prCompact) makes ProviderText return the compact identifier.
    FProvider = provider;
    // A different provider forgets the version that was read.
    if (FLoadedProviderValueType)
        FLoadedProviderText = defaultIdentifier(provider);
}

void TQxSQLDatabaseOptions::SetProviderText(const QString &text)
{
    const std::optional<TQxProviderValue> value = ProviderFromText(text);
    // On failure, all three fields keep their earlier values.
    if (!value)
        throw EDatabaseError(QStringLiteral("Invalid Provider value \"%1\"").arg(text));
    FProvider = value->provider;
    FLoadedProviderValueType = value->readAsIdentifier;
    FLoadedProviderText = value->identifier;
}

QString TQxSQLDatabaseOptions::ProviderText() const
{
    return FLoadedProviderValueType ? ProviderIdentifier() : ProviderName(FProvider);
}

QString TQxSQLDatabaseOptions::ProviderIdentifier() const
{
    // Loaded text whose provider differs from FProvider is ignored. For example, after reading
    // "prSQL", a call to SetProvider(prCompact) leaves "SQLOLEDB.1" stored, which maps to prSQL,
    // so the compact default is returned.
    if (!FLoadedProviderText.isEmpty()
        && ProviderFromText(FLoadedProviderText)->provider == FProvider)
        return FLoadedProviderText;
    return defaultIdentifier(FProvider);
}

TQxSQLDatabase::TQxSQLDatabase(QObject *AOwner)
    : SqlConnection(AOwner)
{
    ClearConnectString();
}

void TQxSQLDatabase::SetProgramName(const QString &value)
{
    // A non-empty name reloads the string, but only when a configuration object is linked.
    const QString old = FProgramName;
    FProgramName = value;
    // When the name goes from empty to empty, the string is left as it is.
    if (!value.isEmpty())
        LoadConnectString();
    else if (!old.isEmpty())
        ClearConnectString();
}

void TQxSQLDatabase::SetQxConfigInfo(TQxCustomConfigInfo *value)
{
    FQxConfigInfo = value;
    // Without a program name there is nothing to derive, and only the link is stored.
    if (FProgramName.isEmpty())
        return;
    if (value)
        LoadConnectString();
    else
        ClearConnectString();
}

TQxSQLDatabaseOptions TQxSQLDatabase::Options() const
{
    TQxSQLDatabaseOptions options = FOptions;
    // The timeout is read from the connection itself, not from the stored copy.
    options.DefaultLockTimeout = DefaultLockTimeout();
    return options;
}

void TQxSQLDatabase::SetOptions(const TQxSQLDatabaseOptions &value)
{
    FOptions = value;
    // The timeout is kept by the connection, and FOptions holds the rest.
    SetDefaultLockTimeout(value.DefaultLockTimeout);
}

void TQxSQLDatabase::LoadConnectString()
{
    // Without a link, the current string stays unchanged.
    if (FQxConfigInfo)
        SetConnectString(FQxConfigInfo->GetConnectString(FProgramName));
}

void TQxSQLDatabase::ClearConnectString()
{
    SetConnectString(QString());
}

QString TQxSQLDatabase::HelpFilePath() const
{
    return FQxConfigInfo ? FQxConfigInfo->GetHelpPath(FProgramName) : QString();
}

QString TQxSQLDatabase::LogFilePath() const
{
    return FQxConfigInfo ? FQxConfigInfo->GetLogPath(FProgramName) : QString();
}

SqlQuery *TQxSQLDatabase::CreateDataSet(QObject *owner)
{
    // Ownership goes to owner, and the query is bound to this connection.
    auto *query = new TQxMSQuery(owner);
    query->SetConnection(this);
    return query;
}

void TQxSQLDatabase::DoConnect()
{
    // Every open derives the string anew, so a changed connection library
    // row or overlay counts at the next open.
    LoadConnectString();
    // Without a link, the check applies to whatever string was last set.
    if (ConnectString().trimmed().isEmpty()) {
        throw EDatabaseError(FProgramName.isEmpty()
                ? QStringLiteral("Cannot connect: the connection string is empty")
                : QStringLiteral("Cannot connect: the connection string for program "
                                 "\"%1\" is empty")
                      .arg(FProgramName));
    }
    // A string without a Provider item takes the connection's own setting.
    const QString identifier = FOptions.ProviderIdentifier();
    // For example, "Data Source=x" under prSQL becomes "Provider=SQLOLEDB.1;Data Source=x". The
    // contains check keeps a string that is not reloaded from gaining a second prefix on a later
    // open.
    if (!identifier.isEmpty()
        && !ConnectionString::parse(ConnectString()).contains(QStringLiteral("Provider")))
        SetConnectString(QStringLiteral("Provider=") + identifier + u';' + ConnectString());
    SqlConnection::DoConnect();
}
