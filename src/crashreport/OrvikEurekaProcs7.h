#pragma once

#include "config/FileSystemProbe.h"
#include "platform/crash/CrashHandlers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <typeindex>
#include <typeinfo>

// The six custom fields in report order, with their maximum lengths.
enum CustomField { cfPerNo, cfUserName, cfFullName, cfAgencyName, cfAgencyAbbrev, cfState };
struct CustomErrorField {
    const char16_t *name;
    int maxLength;
};
inline constexpr CustomErrorField CustomErrorFields[] = {
    { u"QXPerNo", 15 },
    { u"QXUserName", 20 },
    { u"QXFullName", 50 },
    { u"QXAgencyName", 50 },
    { u"QXAgencyAbbrev", 4 },
    { u"QXState", 2 },
};

// Named custom report fields over two parallel lists: entry i of the values
// belongs to entry i of the names. Names compare without regard to case.
class TQxCustomErrorInfo {
public:
    // Works on the caller's lists, which must outlive this object.
    TQxCustomErrorInfo(QStringList *AFieldNames, QStringList *AFieldValues);
    // Two empty lists of its own.
    TQxCustomErrorInfo();
    ~TQxCustomErrorInfo();

    TQxCustomErrorInfo(const TQxCustomErrorInfo &) = delete;
    TQxCustomErrorInfo &operator=(const TQxCustomErrorInfo &) = delete;

    bool OwnFieldLists() const { return FOwnFieldLists; }
    QStringList &FieldNames() { return *FFieldNames; }
    QStringList &FieldValues() { return *FFieldValues; }

    // Empty when the name is missing or has no value at its position.
    QString GetFieldValue(const QString &AFieldName) const;
    // Stores AFieldValue without surrounding blanks and control characters,
    // cut to AMaxLength characters when AMaxLength is above 0; replaces the
    // value of a known name, else appends name and value.
    void SetFieldValue(const QString &AFieldName, const QString &AFieldValue, int AMaxLength);

    QString PerNo() const { return field(cfPerNo); }
    void setPerNo(const QString &value) { setField(cfPerNo, value); }
    QString UserName() const { return field(cfUserName); }
    void setUserName(const QString &value) { setField(cfUserName, value); }
    QString FullName() const { return field(cfFullName); }
    void setFullName(const QString &value) { setField(cfFullName, value); }
    QString AgencyName() const { return field(cfAgencyName); }
    void setAgencyName(const QString &value) { setField(cfAgencyName, value); }
    QString AgencyAbbrev() const { return field(cfAgencyAbbrev); }
    void setAgencyAbbrev(const QString &value) { setField(cfAgencyAbbrev, value); }
    QString State() const { return field(cfState); }
    void setState(const QString &value) { setField(cfState, value); }

private:
    QString field(CustomField which) const;
    void setField(CustomField which, const QString &value);

    bool FOwnFieldLists;
    QStringList *FFieldNames;
    QStringList *FFieldValues;
};

// The unit's state lives from the construction of this object to its end:
// the program makes one at start, before any window exists. Construction
// makes the custom-field lists with QXUserName and QXAgencyName "UNKNOWN",
// registers ConfigureErrorReport and AddErrorReportFields at the front of
// the reporter's handlers and excludes EDBEditError. Only one may exist.
class OrvikEurekaProcs7Unit {
public:
    // probe: where the program and the configuration folder are looked for.
    explicit OrvikEurekaProcs7Unit(
        CrashHandlers &reporter, std::shared_ptr<const IFileSystemProbe> probe = nullptr);
    ~OrvikEurekaProcs7Unit();

    OrvikEurekaProcs7Unit(const OrvikEurekaProcs7Unit &) = delete;
    OrvikEurekaProcs7Unit &operator=(const OrvikEurekaProcs7Unit &) = delete;
};

// Whether the unit object exists, for callers that may run without it.
bool OrvikEurekaProcs7Running();

// The unit's state; each raises std::logic_error outside the unit's life.
QStringList &CustomFieldNames();
QStringList &CustomFieldValues();
TQxCustomErrorInfo &CustomErrorInfo();
const QList<std::type_index> &ExcludedExceptionClasses();
// The full name of the logged-in user's agency, kept by the login session.
QString CurrentAgencyName();
void SetCurrentAgencyName(const QString &value);
// The running program's file name without its extension.
QString ProgramBaseName();

// Adds the very class (not its subclasses) to the classes never reported,
// unless it is there already.
void ExcludeExceptionClass(const std::type_info &AClass);
template <typename E> void ExcludeExceptionClass()
{
    ExcludeExceptionClass(typeid(E));
}

// The folder of the site configuration, with its separator at the end: the
// program folder on a mobile unit, else the folder of the site INI file
// (the site INI search). Raises EIniFileException "FIELDNET.INI not found"
// or "ORVIK.INI not found.".
QString FindConfigFolder(const QString &AProgramFolder);
QString FindConfigFolder(const QString &AProgramFolder, const IFileSystemProbe &probe);

// The notification handler: leaves excluded classes to the plain error
// message, and sets the report options and the delivery of the others from
// "ErrorReporting.ini", read anew each time.
void ConfigureErrorReport(CrashExceptionInfo &info, bool &Handle);

// The extra-fields handler of web uploads: the six custom fields in order,
// each "name=value" with the value cut to its length, then trimmed.
void AddErrorReportFields(QStringList &fields);
