/*
 * Finds the site INI file and turns its values into the settings of TOrvikIni, asking an
 * IFileSystemProbe for the path style, volumes, the current directory and which files exist.
 * LocateOrvikIni tries these places in order and returns the first hit: a Fieldnet.ini beside the
 * program, then Orvik.Cfg/Orvik.ini beside an ORVIK.APP folder, then on the program's volume, then
 * on each fixed or network volume. TOrvikIni either reads the file it found through IniFile or, in
 * override mode, takes its values from setters that refuse otherwise. Connection strings are built
 * from a base string and an overlay through ApplyConnectionStringOverlay. TQxCustomConfigInfo
 * hands per-program lookups to the subclass's LookupConnectLib.
 */
#include "OrvikCfg.h"

#include "platform/sql/ConnectionString.h"

namespace {

using Style = IFileSystemProbe::PathStyle;
using VolumeKind = IFileSystemProbe::VolumeKind;

// If this marker file sits beside the program, LocateOrvikIni returns it as the site file and
// DetectMobile sets IsMobile.
const QString kMobileIni = QStringLiteral("Fieldnet.ini");

QChar separatorOf(Style style)
{
    return style == Style::Windows ? u'\\' : u'/';
}

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

// Both "/" and "\" separate folders; paths are written with the style's own.
QString withSeparators(QString path, Style style)
{
    // Windows style turns each "/" into "\" and Posix style turns each "\" into "/", so "a/b\c"
    // becomes "a\b\c" on Windows.
    return path.replace(style == Style::Windows ? u'/' : u'\\', separatorOf(style));
}

// Up to and including the last separator; empty for a bare file name.
QString folderOf(const QString &path)
{
    // Either separator counts, whatever the style. "C:\app\prog.exe" gives "C:\app\". For "prog",
    // last is -1, so left(0) gives empty text.
    const qsizetype last = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return path.left(last + 1);
}

QString joined(const QString &folder, const QString &name, Style style)
{
    // An empty folder leaves the name bare, and a folder that already ends in either separator
    // gets none added, so "D:\" with "Orvik.ini" gives "D:\Orvik.ini" without a doubled separator.
    if (folder.isEmpty() || isSeparator(folder.back()))
        return folder + name;
    return folder + separatorOf(style) + name;
}

QString iniInCfgFolder(Style style)
{
    return QStringLiteral("Orvik.Cfg") + separatorOf(style) + QStringLiteral("Orvik.ini");
}

bool hasDriveLetter(const QString &path)
{
    // Only a letter followed by a colon is checked, so "D:" and "D:x" both count.
    return path.size() >= 2 && path[0].isLetter() && path[1] == u':';
}

// The root a path hangs from, separator included: "D:\", "\\server\share\"
// or "/"; empty for a relative path.
QString rootOf(const QString &path, Style style)
{
    if (style == Style::Posix)
        return path.startsWith(u'/') ? QStringLiteral("/") : QString();
    if (hasDriveLetter(path))
        return path.left(2) + u'\\';
    // For "\\srv\share\dir" the separator after the server is at 5 and the one after the share at
    // 11, which gives "\\srv\share\". "\\srv" alone gives "\\srv\", and "\\srv\share" gives
    // "\\srv\share\".
    if (path.startsWith(QLatin1String("\\\\"))) {
        const qsizetype server = path.indexOf(u'\\', 2);
        if (server < 0)
            return path + u'\\';
        const qsizetype share = path.indexOf(u'\\', server + 1);
        return share < 0 ? path + u'\\' : path.left(share + 1);
    }
    return {};
}

// The drive part of a path: "D:" or "\\server\share"; none on Posix.
QString driveOf(const QString &path, Style style)
{
    const QString root = rootOf(path, style);
    // The root's trailing separator is chopped, so "D:\" gives "D:" and "\\srv\share\" gives
    // "\\srv\share". An empty root is chopped by nothing and stays empty.
    return style == Style::Windows ? root.chopped(root.isEmpty() ? 0 : 1) : QString();
}

// Made absolute against the current directory, "." and ".." resolved;
// ".." never climbs above the root.
QString fullPath(const QString &path, Style style, const QString &currentDirectory)
{
    const QChar sep = separatorOf(style);
    QString absolute = withSeparators(path, style);
    // A path without a root is joined to the current directory. The exception is a path that
    // starts with a separator: it takes only the directory's drive, so "\lib" with current
    // directory "D:\app" becomes "D:\lib".
    if (rootOf(absolute, style).isEmpty()) {
        const QString cwd = withSeparators(currentDirectory, style);
        if (!absolute.isEmpty() && absolute[0] == sep)
            absolute = driveOf(cwd, style) + absolute;
        else
            absolute = joined(cwd, absolute, style);
    }
    const QString root = rootOf(absolute, style);
    QStringList names;
    // Empty names from doubled separators are skipped. "D:\app\bin\..\lib" has root "D:\" and
    // names app, bin, .., lib, which collapse to app, lib and give "D:\app\lib". A ".." with no
    // name left to drop is ignored, so "D:\.." gives "D:\".
    for (const QString &name : absolute.mid(root.size()).split(sep, Qt::SkipEmptyParts)) {
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        names.append(name);
    }
    QString result = root + names.join(sep);
    // A trailing separator on the input survives unless only the root is left, because the root
    // already ends in one.
    if (!names.isEmpty() && isSeparator(absolute.back()))
        result += sep;
    return result;
}

// Only fixed and network volumes enter the volume loop of LocateOrvikIni; the program's own volume
// is probed without this test.
bool searchedVolume(VolumeKind kind)
{
    return kind == VolumeKind::Fixed || kind == VolumeKind::Network;
}

// Split with the parser's quoting rules, so a quoted value keeps its ";".
QStringList itemsOf(const QString &connectionString)
{
    // Empty text gives one empty item without calling the splitter.
    if (connectionString.isEmpty())
        return { QString() };
    QStringList items = ConnectionString::splitItems(connectionString);
    // A closing ";" leaves an empty last item. It is dropped so that an appended item does not
    // follow an empty one when the list is joined.
    if (items.back().isEmpty())
        items.removeLast();
    return items;
}

// The index of the first item named `name` (the text before its "="); items
// without "=" have no name.
qsizetype indexOfName(const QStringList &items, const QString &name)
{
    // Names compare without regard to letter case, so "user id=x" is found for "User ID". Only the
    // first match counts.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qsizetype equals = items[i].indexOf(u'=');
        if (equals >= 0
            && QStringView(items[i]).left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

QString LocateOrvikIni(const QString &AFileName)
{
    // Searches with the system probe.
    return LocateOrvikIni(AFileName, *IFileSystemProbe::system());
}

QString LocateOrvikIni(const QString &AFileName, const IFileSystemProbe &probe)
{
    // Uses the default wording of OrvikIniSearchErrors.
    return LocateOrvikIni(AFileName, probe, OrvikIniSearchErrors {});
}

QString LocateOrvikIni(
    const QString &AFileName, const IFileSystemProbe &probe, const OrvikIniSearchErrors &errors)
{
    const Style style = probe.pathStyle();
    // folderOf keeps the trailing separator, so kMobileIni is appended directly to it.
    const QString programFolder
        = folderOf(AFileName.isEmpty() ? probe.programFilePath() : AFileName);

    // The marker is first looked for with the folder trimmed of blanks, then taken from the
    // untrimmed folder. If that second lookup finds nothing, the search ends with
    // errors.mobileIniGone and does not go on to Orvik.ini.
    if (!probe.existingFile(programFolder.trimmed() + kMobileIni).isEmpty()) {
        const QString mobileIni = probe.existingFile(programFolder + kMobileIni);
        if (mobileIni.isEmpty())
            throw EIniFileException(errors.mobileIniGone);
        return mobileIni;
    }

    const QString folder = withSeparators(programFolder.trimmed(), style);
    // The first "ORVIK.APP" in any letter case marks the application folder. For
    // "D:\Orvik.App\bin\" it is at 3, so besideApp is "D:\Orvik.Cfg\Orvik.ini".
    const qsizetype appFolder = folder.indexOf(QLatin1String("ORVIK.APP"), 0, Qt::CaseInsensitive);
    // Without an application folder this is relative to the current directory.
    const QString besideApp
        = folder.left(std::max<qsizetype>(appFolder, 0)) + iniInCfgFolder(style);
    if (const QString found = probe.existingFile(besideApp); !found.isEmpty())
        return found;

    QStringList volumes;
    QString programVolume;
    // On Windows every letter from C to Z becomes a candidate, whether or not the drive exists;
    // the volume kind then decides which ones are searched.
    if (style == Style::Windows) {
        for (char16_t letter = u'C'; letter <= u'Z'; ++letter)
            volumes.append(QChar(letter) + QStringLiteral(":\\"));
        // For a share path this names no drive and is never found.
        if (!folder.isEmpty())
            programVolume = folder.left(1) + QStringLiteral(":\\");
    } else {
        // On Posix the probe lists the mount points. programVolume comes from mountPointHolding,
        // given the program folder made absolute against the current directory.
        volumes = probe.mountPoints();
        programVolume
            = mountPointHolding(fullPath(folder, style, probe.currentDirectory()), volumes);
    }

    // The program's volume is tried before the loop, so it wins over an Orvik.Cfg on a lower drive
    // letter. On Windows it may be probed a second time inside the loop.
    if (!programVolume.isEmpty()) {
        const QString found
            = probe.existingFile(joined(programVolume, iniInCfgFolder(style), style));
        if (!found.isEmpty())
            return found;
    }
    // Removable and optical media are not trusted to carry a site's settings.
    for (const QString &volume : std::as_const(volumes)) {
        if (!searchedVolume(probe.volumeKind(volume)))
            continue;
        const QString found = probe.existingFile(joined(volume, iniInCfgFolder(style), style));
        if (!found.isEmpty())
            return found;
    }
    // Reached only when every candidate missed.
    throw EIniFileException(errors.noneFound);
}

TOrvikIni::TOrvikIni(QObject *AOwner, LoadMode mode, std::shared_ptr<const IFileSystemProbe> probe)
    : QObject(AOwner)
    , FProbe(probe ? std::move(probe) : IFileSystemProbe::system())
{
    // Deferred leaves every setting at its default until the caller runs Loaded.
    if (mode == LoadMode::Immediate)
        Loaded();
}

TOrvikIni::~TOrvikIni() = default;

void TOrvikIni::Loaded()
{
    // DetectMobile returns at once in override-settings mode, keeping a mobile flag that code has
    // set.
    DetectMobile();
    if (!FOverrideIniFileName)
        FOrvikIni = LocateOrvikIni(FProbe->programFilePath().trimmed(), *FProbe);
    ReadSettings();
}

void TOrvikIni::DetectMobile()
{
    if (FOverrideSettings)
        return;
    // True when Fieldnet.ini exists beside the program, the same test LocateOrvikIni makes first.
    FIsMobile = !FProbe->existingFile(folderOf(FProbe->programFilePath()) + kMobileIni).isEmpty();
}

void TOrvikIni::ReadSettings()
{
    if (FOverrideSettings)
        return;
    // A missing file reads as empty here, so it fails below on the connection string rather than
    // inside load.
    const IniFile ini = IniFile::load(FOrvikIni);
    FHelpFilePath = ini.readString(QStringLiteral("Paths"), QStringLiteral("HelpPath"));
    FLogFilePath = ini.readString(QStringLiteral("Paths"), QStringLiteral("LogPath"));
    FPagingEnabled = ini.readBool(QStringLiteral("Paging"), QStringLiteral("Enabled"), false);
    FServerKey = ini.readString(QStringLiteral("Server"), QStringLiteral("ServerKey"));
    FLibPathUnexpanded = ini.readString(QStringLiteral("Paths"), QStringLiteral("LibPath"));
    FBaseConnectionString
        = ini.readString(QStringLiteral("DataProvider"), QStringLiteral("ConnStr"));
    // When this raises, the other fields have already been assigned, so a file without ConnStr
    // still changes HelpFilePath, LogFilePath and the rest.
    if (FBaseConnectionString.isEmpty())
        throw EIniFileException(QStringLiteral("Database connection information not found in ")
            + FOrvikIni + QStringLiteral(" (DataProvider.ConnStr)"));
}

void TOrvikIni::checkOverrideSettings(const char *propertyName) const
{
    // Guards the setters of values that ReadSettings would otherwise supply; the overlay setter
    // does not call it.
    if (!FOverrideSettings)
        throw Exception(QStringLiteral("Cannot set ") + QLatin1String(propertyName)
            + QStringLiteral(" when OverrideSettings is False"));
}

void TOrvikIni::setOverrideIniFileName(bool value)
{
    // Switching the override on keeps the current path until setOrvikIni replaces it. Switching it
    // off searches again and rereads the file.
    FOverrideIniFileName = value;
    DetectMobile();
    if (!value) {
        FOrvikIni = LocateOrvikIni(FProbe->programFilePath().trimmed(), *FProbe);
        ReadSettings();
    }
}

void TOrvikIni::setOverrideSettings(bool value)
{
    FOverrideSettings = value;
    // Turning override mode off rereads FOrvikIni and discards values set by code. Turning it on
    // keeps the values read so far.
    if (!value)
        ReadSettings();
}

void TOrvikIni::setOrvikIni(const QString &value)
{
    if (!FOverrideIniFileName)
        throw Exception(QStringLiteral("Cannot set OrvikIni when OverrideIniFileName is False"));
    // The probe's form of the path is kept, and the file is read at once.
    const QString found = FProbe->existingFile(value);
    if (found.isEmpty()) {
        QString quoted = value;
        // Quotes inside the name are doubled, so "it's.ini" appears as 'it''s.ini'.
        quoted.replace(u'\'', QLatin1String("''"));
        throw EIniFileException(QStringLiteral("File not found: '") + quoted + u'\'');
    }
    FOrvikIni = found;
    ReadSettings();
}

void TOrvikIni::setPagingEnabled(bool value)
{
    checkOverrideSettings("PagingEnabled");
    FPagingEnabled = value;
}

void TOrvikIni::setIsMobile(bool value)
{
    checkOverrideSettings("IsMobile");
    FIsMobile = value;
}

QString TOrvikIni::ConnectionString() const
{
    // Computed at each call, so a later overlay change shows in the next read without rereading
    // the file.
    return ApplyConnectionStringOverlay(FBaseConnectionString, FConnectionStringOverlay);
}

void TOrvikIni::setConnectionString(const QString &value)
{
    checkOverrideSettings("ConnectionString");
    FBaseConnectionString = value;
}

void TOrvikIni::setConnectionStringOverlay(const QString &value)
{
    // Allowed in either mode, because the overlay never comes from the site file.
    FConnectionStringOverlay = value;
}

void TOrvikIni::setHelpFilePath(const QString &value)
{
    checkOverrideSettings("HelpFilePath");
    FHelpFilePath = value;
}

void TOrvikIni::setLogFilePath(const QString &value)
{
    checkOverrideSettings("LogFilePath");
    FLogFilePath = value;
}

void TOrvikIni::setServerKey(const QString &value)
{
    checkOverrideSettings("ServerKey");
    FServerKey = value;
}

void TOrvikIni::setLibPathUnexpanded(const QString &value)
{
    checkOverrideSettings("LibPathUnexpanded");
    FLibPathUnexpanded = value;
}

QString TOrvikIni::LibPath() const
{
    // For example, LibPath "..\lib" with OrvikIni "D:\Orvik.Cfg\Orvik.ini" gives "D:\lib", or that
    // drive's share name when D: is a network drive.
    const Style style = FProbe->pathStyle();
    const QString path = withSeparators(FLibPathUnexpanded, style);
    const QString ini = withSeparators(FOrvikIni, style);

    // An absolute path is the administrator's, as written; Linux paths only
    // get their separators, as everywhere else.
    const bool twoSeparators = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
    // Two leading separators (a share) or a drive letter mark the path as absolute.
    if (twoSeparators || (style == Style::Windows && path.size() >= 2 && path[1] == u':'))
        return style == Style::Windows ? FLibPathUnexpanded : path;
    // A path starting with a single separator keeps the drive of the INI file: "\lib" with
    // OrvikIni on D: gives "D:\lib".
    if (!path.isEmpty() && isSeparator(path[0]))
        return driveOf(ini, style) + path;

    // A relative path hangs from the INI file's folder. fullPath only uses the current directory
    // when that folder is itself relative.
    QString full = fullPath(folderOf(ini) + path, style, FProbe->currentDirectory());
    // A mapped drive letter means nothing on another workstation, so it is
    // written as the share. Linux mounts shares into the one tree and has no
    // such letter to rewrite.
    if (style == Style::Windows && hasDriveLetter(full)
        && FProbe->volumeKind(full.left(2) + u'\\') == VolumeKind::Network)
        full = FProbe->universalName(full);
    return full;
}

QString TOrvikIni::SqlLoginOverlay(const QString &userName, const QString &password)
{
    // An empty Integrated Security value removes that item from the connection string when the
    // overlay is applied; it does not set it.
    return ConnectionString::write({ { QStringLiteral("Integrated Security"), QString() },
        { QStringLiteral("User ID"), userName }, { QStringLiteral("Password"), password } });
}

QString TOrvikIni::ApplyConnectionStringOverlay(const QString &Original, const QString &Overlay)
{
    // Original "Server=s;Integrated Security=SSPI" with Overlay "Integrated Security=;User
    // ID=u;Password=p" gives "Server=s;User ID=u;Password=p". The empty value removes its item,
    // and the two new names are appended.
    QStringList items = itemsOf(Original);
    const QStringList overlay = itemsOf(Overlay);
    for (const QString &item : overlay) {
        // The name is the text before the first "=", or empty text for an item without one.
        const QString name = item.left(std::max<qsizetype>(item.indexOf(u'='), 0));
        // A name given twice in the overlay takes its first value both times.
        const qsizetype first = indexOfName(overlay, name);
        // The value is everything after the first "=", so "Password=a=b" gives "a=b".
        const QString value
            = first < 0 ? QString() : overlay[first].mid(overlay[first].indexOf(u'=') + 1);
        const qsizetype found = indexOfName(items, name);
        // A replaced item keeps its place in Original; only names that Original lacks go to the
        // end.
        if (!value.isEmpty()) {
            const QString replacement = name + u'=' + value;
            if (found >= 0)
                items[found] = replacement;
            else
                items.append(replacement);
        } else if (found >= 0) {
            items.removeAt(found);
        }
    }
    return items.join(u';');
}

QString TQxCustomConfigInfo::GetConnectString(const QString &AProgramID)
{
    // ConnectionString already carries the overlay. It serves both as the gate and as the value
    // handed back when the program's row uses the site values.
    const QString site = ConnectionString();
    if (site.isEmpty() || AProgramID.isEmpty())
        return {};
    const QString result = LookupConnectLib(AProgramID, QStringLiteral("ConnString"), site);
    // An empty lookup stays empty, because applying the overlay to it would leave only the
    // overlay's items.
    return result.isEmpty() ? result
                            : ApplyConnectionStringOverlay(result, ConnectionStringOverlay());
}

QString TQxCustomConfigInfo::GetHelpPath(const QString &AProgramID)
{
    // Gated like GetConnectString. HelpFilePath is the site value passed for a row that uses the
    // site values.
    if (ConnectionString().isEmpty() || AProgramID.isEmpty())
        return {};
    return LookupConnectLib(AProgramID, QStringLiteral("HelpFile"), HelpFilePath());
}

QString TQxCustomConfigInfo::GetLogPath(const QString &AProgramID)
{
    if (ConnectionString().isEmpty() || AProgramID.isEmpty())
        return {};
    // Gated the same way, with LogFilePath as the site value.
    return LookupConnectLib(AProgramID, QStringLiteral("LogFile"), LogFilePath());
}
