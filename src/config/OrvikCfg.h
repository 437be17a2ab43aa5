#pragma once

#include "config/FileSystemProbe.h"
#include "config/IniFile.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Full path of the site INI file for the program whose executable is
// AFileName, or for the running program when AFileName is empty: a
// "Fieldnet.ini" beside the program, else the first "Orvik.Cfg/Orvik.ini"
// of the fixed search order. Raises EIniFileException when none exists.
QString LocateOrvikIni(const QString &AFileName);
QString LocateOrvikIni(const QString &AFileName, const IFileSystemProbe &probe);

// The two failures of the search, worded by the caller: the crash-report
// configuration runs the same search under upper-case names.
struct OrvikIniSearchErrors {
    QString mobileIniGone = QStringLiteral("Fieldnet.ini not found");
    QString noneFound = QStringLiteral("Orvik.ini not found.");
};
QString LocateOrvikIni(
    const QString &AFileName, const IFileSystemProbe &probe, const OrvikIniSearchErrors &errors);

// The site settings of this workstation, read from the site INI file.
// In override mode the values are set by code instead. Connections that
// link to a configuration object learn of its end through QObject::destroyed.
class TOrvikIni : public QObject {
    Q_OBJECT

public:
    // Immediate: locate and read the file during construction.
    // Deferred: the caller sets the override switches and values first and
    // then calls Loaded(), as when the object is restored with its owner.
    enum class LoadMode { Immediate, Deferred };

    explicit TOrvikIni(QObject *AOwner = nullptr, LoadMode mode = LoadMode::Immediate,
        std::shared_ptr<const IFileSystemProbe> probe = nullptr);
    ~TOrvikIni() override;

    // Locates the file (unless its path is overridden) and reads it.
    void Loaded();

    bool OverrideIniFileName() const { return FOverrideIniFileName; }
    void setOverrideIniFileName(bool value);
    bool OverrideSettings() const { return FOverrideSettings; }
    void setOverrideSettings(bool value);

    bool PagingEnabled() const { return FPagingEnabled; }
    void setPagingEnabled(bool value);
    bool IsMobile() const { return FIsMobile; }
    void setIsMobile(bool value);
    QString OrvikIni() const { return FOrvikIni; }
    void setOrvikIni(const QString &value);
    // The base string with the overlay applied; writing sets the base string.
    QString ConnectionString() const;
    void setConnectionString(const QString &value);
    QString ConnectionStringOverlay() const { return FConnectionStringOverlay; }
    void setConnectionStringOverlay(const QString &value);
    QString HelpFilePath() const { return FHelpFilePath; }
    void setHelpFilePath(const QString &value);
    QString LogFilePath() const { return FLogFilePath; }
    void setLogFilePath(const QString &value);
    QString ServerKey() const { return FServerKey; }
    void setServerKey(const QString &value);
    // LibPathUnexpanded made absolute against the folder of OrvikIni.
    QString LibPath() const;
    QString LibPathUnexpanded() const { return FLibPathUnexpanded; }
    void setLibPathUnexpanded(const QString &value);

    // Merges the "Key=Value" items of Overlay into Original: a value
    // replaces the item of that name in place or is appended, an empty
    // value removes it.
    static QString ApplyConnectionStringOverlay(const QString &Original, const QString &Overlay);
    // The overlay that puts a SQL Server login in place of integrated
    // security: "Integrated Security=;User ID=...;Password=...", the values
    // quoted where they hold ";", "=", quotes or braces, so they reach the
    // server whole and cannot add settings of their own.
    static QString SqlLoginOverlay(const QString &userName, const QString &password);

protected:
    void DetectMobile();
    void ReadSettings();

    const IFileSystemProbe &probe() const { return *FProbe; }

private:
    void checkOverrideSettings(const char *propertyName) const;

    std::shared_ptr<const IFileSystemProbe> FProbe;
    bool FOverrideSettings = false;
    bool FOverrideIniFileName = false;
    bool FPagingEnabled = false;
    QString FLogFilePath;
    QString FHelpFilePath;
    QString FLibPathUnexpanded;
    QString FOrvikIni;
    bool FIsMobile = false;
    QString FServerKey;
    QString FBaseConnectionString;
    QString FConnectionStringOverlay;
};

// What connections ask of their configuration: per-program connection
// strings, help and log folders. Where they come from is the subclass's
// business; the site values are the fallback.
class TQxCustomConfigInfo : public TOrvikIni {
    Q_OBJECT

public:
    using TOrvikIni::TOrvikIni;

    // The AFieldName column of the connection-library row of AProgramID,
    // or ADefault when that row says to use the site values.
    virtual QString LookupConnectLib(
        const QString &AProgramID, const QString &AFieldName, const QString &ADefault)
        = 0;
    // The connection string of AProgramID with the overlay applied; empty
    // without a site connection string or a program name.
    virtual QString GetConnectString(const QString &AProgramID);
    virtual QString GetHelpPath(const QString &AProgramID);
    virtual QString GetLogPath(const QString &AProgramID);
    // All program names of the connection library, ascending.
    virtual void GetProgramList(QStringList &APrograms) = 0;

    // Lookups are skipped only while forms are being designed, which this
    // program never does.
    bool SkipLookups() const { return false; }
};
