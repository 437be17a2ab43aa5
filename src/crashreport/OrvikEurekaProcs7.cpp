/*
 * Configures the crash reporter for the program and keeps the custom user fields that go out with
 * each report. Constructing OrvikEurekaProcs7Unit builds one UnitState behind g_unit and registers
 * ConfigureErrorReport and AddErrorReportFields with the reporter. The free accessors reach that
 * state through unit(), which throws outside the unit object's life. When an exception is
 * reported, ConfigureErrorReport skips excluded classes, sets fixed report options and then reads
 * the delivery method from ErrorReporting.ini in the configuration folder. TQxCustomErrorInfo
 * stores named values in two parallel lists, and AddErrorReportFields turns the six known fields
 * into "name=value" lines.
 */
#include "OrvikEurekaProcs7.h"

#include "config/IniFile.h"
#include "config/OrvikCfg.h"
#include "platform/EDBEditError.h"

#include <stdexcept>

namespace {

const QString kSection = QStringLiteral("ErrorReporting");
const QString kSettingsFile = QStringLiteral("ErrorReporting.ini");
const QString kUnknown = QStringLiteral("UNKNOWN");

// Defaults of the settings file's keys; a site's own values go in the file.
const QString kDefaultEmailDestAddress = QStringLiteral("support@orvik.example");
const QString kDefaultMessage = QStringLiteral(
    "An untrapped exception occured, see attached log and screenshot for more details.");
const QString kDefaultSMTPFrom = QStringLiteral("no-reply@orvik.example");
const QString kDefaultSMTPHost = QStringLiteral("mail.orvik.example");
const QString kDefaultURL
    = QStringLiteral("http://reports.orvik.example/Scripts/EurekaDispatcher.exe");
// Used when the settings file is missing or has no ZipPassword key.
const QString kDefaultZipPassword = QStringLiteral("{7A21C0D3-5E9F-4B68-A1C7-03F2E6D94B5A}");

// Everything the unit owns; one instance lives behind g_unit while the unit object exists.
struct UnitState {
    // A null probe never arrives here, because the unit's constructor substitutes the system probe
    // first.
    UnitState(CrashHandlers &r, std::shared_ptr<const IFileSystemProbe> p)
        : reporter(r)
        , probe(std::move(p))
    {
    }

    CrashHandlers &reporter;
    std::shared_ptr<const IFileSystemProbe> probe;
    QStringList names;
    QStringList values;
    // Declared after names and values so the pointers it receives refer to lists that are already
    // built; it does not own them, so they die with this struct.
    TQxCustomErrorInfo info { &names, &values };
    // Compared by exact type, so a subclass of an excluded class is still reported.
    QList<std::type_index> excluded;
    QString programBaseName;
    QString currentAgencyName;
    CrashHandlers::Id notifyId = 0;
    CrashHandlers::Id fieldsId = 0;
};

// Set by the unit object's constructor only once the state is complete, and cleared by its
// destructor.
UnitState *g_unit = nullptr;

UnitState &unit()
{
    if (!g_unit)
        throw std::logic_error("OrvikEurekaProcs7 is used outside the life of its unit object");
    return *g_unit;
}

// Delphi's Trim: everything up to the space counts as blank.
QString trimmedOfBlanksAndControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Any code unit at or below U+0020 counts, so tabs and line breaks go too: "\t ab \r\n" gives
    // "ab", and an all-blank text gives an empty one.
    while (first < last && text[first] <= u' ')
        ++first;
    while (last > first && text[last - 1] <= u' ')
        --last;
    return text.mid(first, last - first);
}

qsizetype indexOfName(const QStringList &names, const QString &name)
{
    // A linear, case-insensitive search where the first match wins, so "qxstate" finds "QXState".
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The value at the name's position, when both exist.
const QString *valueOf(const QStringList &names, const QStringList &values, const QString &name)
{
    const qsizetype index = indexOfName(names, name);
    // A name whose position lies past the end of the values list counts as absent rather than
    // being read out of range.
    return index >= 0 && index < values.size() ? &values[index] : nullptr;
}

QString folderOf(const QString &path)
{
    // Either separator counts. With neither, last is -1 and the result is empty. "C:\App\prog.exe"
    // gives "C:\App\" with its separator kept.
    const qsizetype last = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.left(last + 1);
}

// The file name part of a program path without its extension, for either
// kind of separator.
QString withoutExtension(const QString &path)
{
    QString name = path.mid(folderOf(path).size());
    // The test dot > 0 keeps a name that only starts with a dot whole; "a.b.exe" gives "a.b".
    if (const qsizetype dot = name.lastIndexOf(u'.'); dot > 0)
        name.truncate(dot);
    return name;
}

// The fixed options every reported exception gets before the INI file chooses delivery.
void setReportOptions(CrashOptions &o)
{
    using enum SendOption;
    for (SendOption option : { sndShowSendDialog, sndAddDateInFileName, sndSendScreenshot,
             sndUseOnlyActiveWindow, sndSendEntireLog })
        o.SendOptions.include(option);

    o.ExceptionDialogType = QStringLiteral("TEurekaLogDialog");
    using enum DialogOption;
    for (DialogOption option :
        { edoSendErrorReportChecked, edoAttachScreenshotChecked, edoShowDetailsButton,
            edoShowInTopMostMode, edoShowSendErrorReportOption, edoShowAttachScreenshotOption })
        o.DialogOptions.include(option);

    // Turns on every report item from 0 up to ReportItemCount - 1.
    for (int item = 0; item < ReportItemCount; ++item)
        o.ReportItems.include(static_cast<ReportItem>(item));

    using enum LogOption;
    for (LogOption option : { loNoDuplicateErrors, loAppendReproduceText,
             loSaveModulesAndProcessesSections, loSaveAssemblerAndCPUSections })
        o.LogOptions.include(option);
    o.SaveLogFile = false;

    o.TerminateBtnOperation = TerminateOperation::Terminate;
    o.ErrorsNumberToShowTerminateBtn = 2;
    o.AutoCloseDialogSecs = 30;
    o.AutoCrashOperation = TerminateOperation::None;
    o.FreezeActivate = true;
    o.FreezeTimeout = 60;
    // Replaced by the INI file's ZipPassword when that file is found.
    o.ZipPassword = kDefaultZipPassword;
}

// Methods 1 to 3 pick the shell, SMTP server or SMTP client sender. The caller keeps method in
// that range, since it indexes senders directly.
void setEmailDelivery(CrashOptions &o, int method, const IniFile &ini)
{
    static constexpr EmailSenderKind senders[] = { EmailSenderKind::TELMailShellSender,
        EmailSenderKind::TELMailSMTPServerSender, EmailSenderKind::TELMailSMTPClientSender };
    EmailDelivery &mail = o.Email;
    // Web delivery is switched off so that only email is active.
    o.Web.Active = false;
    mail.To
        = ini.readString(kSection, QStringLiteral("EmailDestAddress"), kDefaultEmailDestAddress);
    mail.Subject = ini.readString(kSection, QStringLiteral("Subject"),
        QStringLiteral("Technical support from: ") + unit().programBaseName);
    mail.Message = ini.readString(kSection, QStringLiteral("Message"), kDefaultMessage);
    mail.Sender = senders[method - 1];
    mail.Active = true;
    // Both SMTP senders take a From address; only the SMTP client (3) also needs host, port and
    // credentials.
    if (method >= 2)
        mail.From = ini.readString(kSection, QStringLiteral("SMTPFrom"), kDefaultSMTPFrom);
    if (method == 3) {
        mail.Host = ini.readString(kSection, QStringLiteral("SMTPHost"), kDefaultSMTPHost);
        mail.Port = ini.readInteger(kSection, QStringLiteral("SMTPPort"), 25);
        mail.UserID = ini.readString(kSection, QStringLiteral("SMTPUserID"));
        mail.Password = ini.readString(kSection, QStringLiteral("SMTPPassword"));
        mail.CAFile = ini.readString(kSection, QStringLiteral("CAFile"));
    }
}

// Methods 4, 5 and 6 give plain HTTP on port 80, HTTP over SSL on 443 and FTP on 21. The port
// serves only as the default for a missing WebPort key.
void setWebDelivery(CrashOptions &o, int method, const IniFile &ini)
{
    static constexpr int defaultPorts[] = { 80, 443, 21 };
    WebDelivery &web = o.Web;
    o.Email.Active = false;
    web.Sender = method == 6 ? WebSenderKind::TELFTPSender : WebSenderKind::TELHTTPSender;
    // Only method 5 uses SSL, and only then is a CA file read.
    web.SSL = method == 5;
    web.Active = true;
    web.URL = ini.readString(kSection, QStringLiteral("URL"), kDefaultURL);
    web.User = ini.readString(kSection, QStringLiteral("WebUser"));
    web.Password = ini.readString(kSection, QStringLiteral("WebPassword"));
    web.Port = ini.readInteger(kSection, QStringLiteral("WebPort"), defaultPorts[method - 4]);
    if (web.SSL)
        web.CAFile = ini.readString(kSection, QStringLiteral("CAFile"));
}

} // namespace

// Borrows the caller's lists; the destructor leaves them alone.
TQxCustomErrorInfo::TQxCustomErrorInfo(QStringList *AFieldNames, QStringList *AFieldValues)
    : FOwnFieldLists(false)
    , FFieldNames(AFieldNames)
    , FFieldValues(AFieldValues)
{
}

TQxCustomErrorInfo::TQxCustomErrorInfo()
    : FOwnFieldLists(true)
    , FFieldNames(new QStringList)
    , FFieldValues(new QStringList)
{
}

TQxCustomErrorInfo::~TQxCustomErrorInfo()
{
    // Deletes only the lists this object allocated itself.
    if (FOwnFieldLists) {
        delete FFieldNames;
        delete FFieldValues;
    }
}

QString TQxCustomErrorInfo::GetFieldValue(const QString &AFieldName) const
{
    const QString *value = valueOf(*FFieldNames, *FFieldValues, AFieldName);
    return value ? *value : QString();
}

void TQxCustomErrorInfo::SetFieldValue(
    const QString &AFieldName, const QString &AFieldValue, int AMaxLength)
{
    // Trims first, then cuts: "  Texas  " with a length of 2 becomes "Te". A length of 0 or less
    // keeps the whole trimmed text.
    QString value = trimmedOfBlanksAndControls(AFieldValue);
    if (AMaxLength > 0)
        value.truncate(AMaxLength);
    const qsizetype index = indexOfName(*FFieldNames, AFieldName);
    if (index >= 0 && index < FFieldValues->size()) {
        (*FFieldValues)[index] = value;
        return;
    }
    FFieldNames->append(AFieldName);
    FFieldValues->append(value);
}

QString TQxCustomErrorInfo::field(CustomField which) const
{
    // The enum value indexes CustomErrorFields, so the enum and the table must stay in the same
    // order.
    return GetFieldValue(QString::fromUtf16(CustomErrorFields[which].name));
}

void TQxCustomErrorInfo::setField(CustomField which, const QString &value)
{
    const CustomErrorField &field = CustomErrorFields[which];
    // Applies the table's maximum length, so a user name longer than 20 characters is cut to 20.
    SetFieldValue(QString::fromUtf16(field.name), value, field.maxLength);
}

OrvikEurekaProcs7Unit::OrvikEurekaProcs7Unit(
    CrashHandlers &reporter, std::shared_ptr<const IFileSystemProbe> probe)
{
    // Every accessor reads the single g_unit, so only one state may exist at a time.
    if (g_unit)
        throw std::logic_error("OrvikEurekaProcs7 is started twice");
    // The unique_ptr frees the state if anything below throws before the state is published.
    std::unique_ptr<UnitState> state(
        new UnitState(reporter, probe ? std::move(probe) : IFileSystemProbe::system()));
    // Both fields start as "UNKNOWN", so a report sent before anyone sets them still carries them.
    state->info.setUserName(kUnknown);
    state->info.setAgencyName(kUnknown);
    state->programBaseName = withoutExtension(state->probe->programFilePath());
    state->notifyId = reporter.registerExceptionNotify(ConfigureErrorReport);
    state->fieldsId = reporter.registerCustomWebFields(AddErrorReportFields);
    // Published before the exclusion below, because ExcludeExceptionClass goes through unit() and
    // would throw while g_unit is null.
    g_unit = state.release();
    ExcludeExceptionClass<EDBEditError>();
}

OrvikEurekaProcs7Unit::~OrvikEurekaProcs7Unit()
{
    // The handlers are removed before the state is deleted, so the reporter cannot call into freed
    // state.
    g_unit->reporter.unregister(g_unit->notifyId);
    g_unit->reporter.unregister(g_unit->fieldsId);
    delete g_unit;
    g_unit = nullptr;
}

bool OrvikEurekaProcs7Running()
{
    return g_unit != nullptr;
}

QStringList &CustomFieldNames()
{
    return unit().names;
}

QStringList &CustomFieldValues()
{
    return unit().values;
}

TQxCustomErrorInfo &CustomErrorInfo()
{
    return unit().info;
}

const QList<std::type_index> &ExcludedExceptionClasses()
{
    return unit().excluded;
}

QString CurrentAgencyName()
{
    return unit().currentAgencyName;
}

void SetCurrentAgencyName(const QString &value)
{
    unit().currentAgencyName = value;
}

QString ProgramBaseName()
{
    return unit().programBaseName;
}

void ExcludeExceptionClass(const std::type_info &AClass)
{
    QList<std::type_index> &excluded = unit().excluded;
    // Adding the same class twice keeps a single entry.
    if (!excluded.contains(std::type_index(AClass)))
        excluded.append(std::type_index(AClass));
}

QString FindConfigFolder(const QString &AProgramFolder)
{
    // Uses the system probe rather than the unit's, so it works without the unit object.
    return FindConfigFolder(AProgramFolder, *IFileSystemProbe::system());
}

QString FindConfigFolder(const QString &AProgramFolder, const IFileSystemProbe &probe)
{
    static const OrvikIniSearchErrors errors { QStringLiteral("FIELDNET.INI not found"),
        QStringLiteral("ORVIK.INI not found.") };
    // Cuts the located INI path to its folder and keeps the trailing separator, so a file name can
    // be appended directly.
    return folderOf(LocateOrvikIni(AProgramFolder, probe, errors));
}

void ConfigureErrorReport(CrashExceptionInfo &info, bool &Handle)
{
    UnitState &state = unit();
    // A null ExceptionClass is never excluded, and the match is by exact type.
    if (info.ExceptionClass && state.excluded.contains(std::type_index(*info.ExceptionClass))) {
        // Setting Handle to false leaves the exception to the ordinary error message.
        Handle = false;
        return;
    }
    Handle = true;
    CrashOptions &o = info.Options;
    setReportOptions(o);

    const IFileSystemProbe &probe = *state.probe;
    // FindConfigFolder throws when no site INI file is found. An empty result from existingFile
    // means ErrorReporting.ini is absent.
    const QString path = probe.existingFile(
        FindConfigFolder(folderOf(probe.programFilePath()), probe) + kSettingsFile);
    // Without the settings file, reports go by plain HTTP to the default URL on port 80, with the
    // default zip password from setReportOptions.
    if (path.isEmpty()) {
        o.Web.Active = true;
        o.Web.Sender = WebSenderKind::TELHTTPSender;
        o.Web.SSL = false;
        o.Web.URL = kDefaultURL;
        o.Web.Port = 80;
        return;
    }

    const IniFile ini = IniFile::load(path);
    o.ZipPassword = ini.readString(kSection, QStringLiteral("ZipPassword"), kDefaultZipPassword);
    // A missing Method key means 4, plain HTTP.
    const int method = ini.readInteger(kSection, QStringLiteral("Method"), 4);
    // A value of 0 turns both deliveries off. Values outside 0 to 6 leave delivery as the
    // reporter's options already had it.
    if (method == 0) {
        o.Email.Active = false;
        o.Web.Active = false;
    } else if (method >= 1 && method <= 3) {
        setEmailDelivery(o, method, ini);
    } else if (method >= 4 && method <= 6) {
        setWebDelivery(o, method, ini);
    }
}

void AddErrorReportFields(QStringList &fields)
{
    const UnitState &state = unit();
    // The list is rebuilt from scratch on each call.
    fields.clear();
    // Output follows the table's order, not the lists' order. Names outside the table are never
    // sent, and fields that were never set are skipped.
    for (const CustomErrorField &field : CustomErrorFields) {
        const QString name = QString::fromUtf16(field.name);
        // Cuts the value before trimming it, the reverse of SetFieldValue, so a raw "  AB" stored
        // for QXState (length 2) goes out as "QXState=".
        if (const QString *value = valueOf(state.names, state.values, name))
            fields.append(QStringLiteral("%1=%2").arg(
                name, trimmedOfBlanksAndControls(value->left(field.maxLength))));
    }
}
