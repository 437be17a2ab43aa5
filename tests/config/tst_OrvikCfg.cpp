/*
 * Qt Test cases for the INI-backed settings class TOrvikIni and for the per-program lookups of
 * TQxCustomConfigInfo. Site builds a temporary folder tree holding a site INI file, and a
 * LocalFileSystemProbe rooted at a program path inside that tree; most tests construct TOrvikIni
 * against that probe and compare the values it reports. Error paths are checked by exact message
 * text, caught by messageOf. The overlay and LibPath tests use in-memory data or a
 * FakeFileSystemProbe instead of real files. TFakeConfigInfo replaces the database lookup with a
 * fixed answer and records each question it is asked.
 */
#include "FakeFileSystemProbe.h"

#include "config/OrvikCfg.h"
#include "platform/sql/ConnectionString.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Default site file; several tests compare against these exact values, e.g. paging "0x1" must read
// as enabled and the relative LibPath "../Lib" must expand against the Orvik.Cfg folder to
// <root>/Lib.
const QString kSiteIni
    = u"[Paths]\n"
      u"HelpPath=/site/help/\n"
      u"LogPath=/site/log/\n"
      u"LibPath=../Lib\n"
      u"[paging]\n"
      u"enabled=0x1\n"
      u"[Server]\n"
      u"ServerKey=SRV01\n"
      u"[DataProvider]\n"
      u"ConnStr=Provider=Embedded;Data Source=/site/data;Initial Catalog=CFG\n"_s;

// A site folder tree: <root>/Orvik.App/Jail/prog and <root>/Orvik.Cfg/Orvik.ini.
class Site {
public:
    // m_root is a member, so the temporary directory already exists when the body runs; the probe
    // is given the path of a program file "prog" and a "no-mounts" path, neither of which is
    // created here.
    explicit Site(const QString &ini = kSiteIni)
    {
        // Creates the program folder even in tests that write nothing into it; write() only
        // creates folders for the files it writes.
        QDir(m_root.path()).mkpath(u"Orvik.App/Jail"_s);
        write(u"Orvik.Cfg/Orvik.ini"_s, ini);
        m_probe = std::make_shared<LocalFileSystemProbe>(
            path(u"Orvik.App/Jail/prog"_s), path(u"no-mounts"_s));
    }

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    // Creates any missing parent folders of the relative path first; if the file cannot be opened,
    // nothing is written and nothing is raised.
    void write(const QString &relative, const QString &text) const
    {
        QDir(m_root.path()).mkpath(QFileInfo(relative).path());
        QFile file(path(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
    // Tests pass this shared probe to every TOrvikIni they build on the same site.
    std::shared_ptr<const IFileSystemProbe> probe() const { return m_probe; }

private:
    // Declared before m_probe and removed with its contents when the Site is destroyed, so every
    // path from path() and the probe is only valid while the Site lives.
    QTemporaryDir m_root;
    std::shared_ptr<const IFileSystemProbe> m_probe;
};

// Runs the action and returns the message of any Exception it throws, or the marker "<no error>"
// when it returns normally; exceptions of other types propagate and fail the test.
template <typename F> QString messageOf(F &&action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.message();
    }
    return u"<no error>"_s;
}

// Answers lookups from a table and records what it was asked.
class TFakeConfigInfo : public TQxCustomConfigInfo {
public:
    // No parent and deferred load mode; every test using this class sets the values it needs by
    // hand through override mode.
    explicit TFakeConfigInfo(std::shared_ptr<const IFileSystemProbe> probe)
        : TQxCustomConfigInfo(nullptr, LoadMode::Deferred, std::move(probe))
    {
    }

    // Returned by every lookup unless m_useInitial is set.
    QString m_answer;
    // When true, each lookup returns the default value the caller passed, standing for a lookup
    // that defers to the initial values.
    bool m_useInitial = false;
    // One "program/field" entry per lookup, in call order; configInfoLookups compares the whole
    // list.
    QStringList m_asked;

    // Records the question before answering, so a call that never reaches here leaves m_asked
    // empty.
    QString LookupConnectLib(
        const QString &AProgramID, const QString &AFieldName, const QString &ADefault) override
    {
        m_asked.append(AProgramID + u'/' + AFieldName);
        return m_useInitial ? ADefault : m_answer;
    }
    // Always reports the single program JAIL.
    void GetProgramList(QStringList &APrograms) override { APrograms = { u"JAIL"_s }; }
};

} // namespace

// Each slot builds its own site or probe, so no state is shared between test functions.
class tst_OrvikCfg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheSiteFileAtConstruction();
    void missingConnStrNamesTheFullPath_data();
    void missingConnStrNamesTheFullPath();
    void fieldnetBesideTheProgramMakesAMobileUnit();
    void settingsWriteOnlyInOverrideMode_data();
    void settingsWriteOnlyInOverrideMode();
    void orvikIniWriteErrors();
    void overrideIniFileNameRoundTrip();
    void failedReadHasReplacedTheOtherValues();
    void leavingOverrideSettingsRestoresAllButIsMobile();
    void applyConnectionStringOverlay_data();
    void applyConnectionStringOverlay();
    void sqlLoginOverlayKeepsItsValues_data();
    void sqlLoginOverlayKeepsItsValues();
    void libPath_data();
    void libPath();
    void configInfoLookups_data();
    void configInfoLookups();
};

// The INI is owned by the QObject parent and deleted with it; LibPath shows the relative "../Lib"
// resolved from the INI's folder, giving <root>/Lib.
void tst_OrvikCfg::readsTheSiteFileAtConstruction()
{
    const Site site;
    QObject owner;
    auto *ini = new TOrvikIni(&owner, TOrvikIni::LoadMode::Immediate, site.probe());

    QCOMPARE(ini->parent(), &owner);
    QCOMPARE(ini->OrvikIni(), site.path(u"Orvik.Cfg/Orvik.ini"_s));
    QCOMPARE(ini->HelpFilePath(), u"/site/help/"_s);
    QCOMPARE(ini->LogFilePath(), u"/site/log/"_s);
    QCOMPARE(ini->PagingEnabled(), true);
    QCOMPARE(ini->ServerKey(), u"SRV01"_s);
    QCOMPARE(ini->LibPathUnexpanded(), u"../Lib"_s);
    QCOMPARE(ini->LibPath(), site.path(u"Lib"_s));
    QCOMPARE(
        ini->ConnectionString(), u"Provider=Embedded;Data Source=/site/data;Initial Catalog=CFG"_s);
    QCOMPARE(ini->IsMobile(), false);
    QCOMPARE(ini->OverrideSettings(), false);
    QCOMPARE(ini->OverrideIniFileName(), false);
}

// Four files without a usable ConnStr: no section, a value of blanks only, the key in the wrong
// section, and a line commented out with ';'.
void tst_OrvikCfg::missingConnStrNamesTheFullPath_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("no DataProvider section") << u"[Paths]\nHelpPath=/h\n"_s;
    QTest::newRow("empty ConnStr") << u"[DataProvider]\nConnStr=  \n"_s;
    QTest::newRow("ConnStr in another section") << u"[Paths]\nConnStr=Provider=x\n"_s;
    QTest::newRow("commented out") << u"[DataProvider]\n;ConnStr=Provider=x\n"_s;
}

// Each missing case must fail at construction with one message naming the full INI path and the
// "DataProvider.ConnStr" key.
void tst_OrvikCfg::missingConnStrNamesTheFullPath()
{
    QFETCH(QString, text);

    const Site site(text);
    const QString message
        = messageOf([&] { TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Immediate, site.probe()); });
    QCOMPARE(message,
        u"Database connection information not found in "_s + site.path(u"Orvik.Cfg/Orvik.ini"_s)
            + u" (DataProvider.ConnStr)"_s);
}

// A fieldnet.INI beside the program file is chosen over Orvik.Cfg/Orvik.ini, and choosing it is
// what sets IsMobile.
void tst_OrvikCfg::fieldnetBesideTheProgramMakesAMobileUnit()
{
    const Site site;
    site.write(u"Orvik.App/Jail/fieldnet.INI"_s, kSiteIni);

    const TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Immediate, site.probe());
    QCOMPARE(ini.OrvikIni(), site.path(u"Orvik.App/Jail/fieldnet.INI"_s));
    QCOMPARE(ini.IsMobile(), true);
}

void tst_OrvikCfg::settingsWriteOnlyInOverrideMode_data()
{
    QTest::addColumn<QString>("property");

    // Seven properties, each run as its own data row.
    for (const char *name : { "ConnectionString", "HelpFilePath", "IsMobile", "LogFilePath",
             "PagingEnabled", "ServerKey", "LibPathUnexpanded" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Checks that each setter is refused outside override mode and accepted inside it, for one
// property per row.
void tst_OrvikCfg::settingsWriteOnlyInOverrideMode()
{
    QFETCH(QString, property);

    const Site site;
    TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Immediate, site.probe());
    const auto write = [&] {
        // One string serves every text property; it differs from each value in kSiteIni, so the
        // final check can see the change.
        const QString v = u"Provider=Embedded;Data Source=/other"_s;
        if (property == u"ConnectionString"_s)
            ini.setConnectionString(v);
        if (property == u"HelpFilePath"_s)
            ini.setHelpFilePath(v);
        // true and false here are the opposites of the site values (IsMobile false, PagingEnabled
        // true), so the write is visible.
        if (property == u"IsMobile"_s)
            ini.setIsMobile(true);
        if (property == u"LogFilePath"_s)
            ini.setLogFilePath(v);
        if (property == u"PagingEnabled"_s)
            ini.setPagingEnabled(false);
        if (property == u"ServerKey"_s)
            ini.setServerKey(v);
        if (property == u"LibPathUnexpanded"_s)
            ini.setLibPathUnexpanded(v);
    };
    const auto read = [&] {
        if (property == u"ConnectionString"_s)
            return ini.ConnectionString();
        if (property == u"HelpFilePath"_s)
            return ini.HelpFilePath();
        // Booleans compare as "0" or "1" so both lambdas can share QString results.
        if (property == u"IsMobile"_s)
            return QString::number(ini.IsMobile());
        if (property == u"LogFilePath"_s)
            return ini.LogFilePath();
        if (property == u"PagingEnabled"_s)
            return QString::number(ini.PagingEnabled());
        if (property == u"ServerKey"_s)
            return ini.ServerKey();
        return ini.LibPathUnexpanded();
    };

    const QString before = read();
    // Outside override mode the setter throws with the property named in the message, and the
    // stored value stays as read from the file.
    QCOMPARE(messageOf(write), u"Cannot set "_s + property + u" when OverrideSettings is False"_s);
    QCOMPARE(read(), before);

    // Entering override mode copies nothing in; values change only through the setters after it.
    ini.setOverrideSettings(true);
    QCOMPARE(read(), before); // entering override mode keeps the values
    QCOMPARE(messageOf(write), u"<no error>"_s);
    QVERIFY(read() != before);
}

// setOrvikIni is refused until OverrideIniFileName is on; after that a missing file is refused,
// and the previous path stays in place.
void tst_OrvikCfg::orvikIniWriteErrors()
{
    const Site site;
    TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Immediate, site.probe());
    const QString other = site.path(u"Other/Orvik.ini"_s);

    QCOMPARE(messageOf([&] { ini.setOrvikIni(other); }),
        u"Cannot set OrvikIni when OverrideIniFileName is False"_s);

    ini.setOverrideIniFileName(true);
    const QString missing = site.path(u"it's/Orvik.ini"_s);
    try {
        ini.setOrvikIni(missing);
        QFAIL("a missing file was accepted");
    } catch (const EIniFileException &e) {
        // The quoted path in the message doubles its apostrophe, so "it's" appears as "it''s".
        QCOMPARE(e.message(), u"File not found: '"_s + site.path(u"it''s/Orvik.ini"_s) + u"'"_s);
    }
    QCOMPARE(ini.OrvikIni(), site.path(u"Orvik.Cfg/Orvik.ini"_s));
}

void tst_OrvikCfg::overrideIniFileNameRoundTrip()
{
    const Site site;
    // Written in upper case but set below in lower case; the test expects the file to be found
    // regardless of letter case and OrvikIni to report the spelling on disk.
    site.write(u"Other/ORVIK.INI"_s,
        u"[Paths]\nHelpPath=/other/help/\n[DataProvider]\nConnStr=Provider=Other\n"_s);
    TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Deferred, site.probe());
    ini.setOverrideIniFileName(true);
    ini.setOrvikIni(site.path(u"other/orvik.ini"_s));
    ini.Loaded(); // the overridden path is kept

    QCOMPARE(ini.OrvikIni(), site.path(u"Other/ORVIK.INI"_s));
    QCOMPARE(ini.HelpFilePath(), u"/other/help/"_s);
    // The other file has no [Server] section, so ServerKey is empty rather than carried over from
    // the site file.
    QCOMPARE(ini.ServerKey(), QString());
    QCOMPARE(ini.ConnectionString(), u"Provider=Other"_s);

    // Turning the override off switches back to the site file and rereads its values.
    ini.setOverrideIniFileName(false);
    QCOMPARE(ini.OrvikIni(), site.path(u"Orvik.Cfg/Orvik.ini"_s));
    QCOMPARE(ini.HelpFilePath(), u"/site/help/"_s);
    QCOMPARE(ini.ServerKey(), u"SRV01"_s);
}

// The other file lacks ConnStr, so setOrvikIni throws, yet the test expects the path and every
// other value already taken from that file, with absent keys reading as empty or false.
void tst_OrvikCfg::failedReadHasReplacedTheOtherValues()
{
    const Site site;
    site.write(u"Other/Orvik.ini"_s, u"[Paths]\nHelpPath=/other/help/\n"_s);
    TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Immediate, site.probe());
    ini.setOverrideIniFileName(true);

    QVERIFY_THROWS_EXCEPTION(EIniFileException, ini.setOrvikIni(site.path(u"Other/Orvik.ini"_s)));
    QCOMPARE(ini.OrvikIni(), site.path(u"Other/Orvik.ini"_s));
    QCOMPARE(ini.HelpFilePath(), u"/other/help/"_s);
    QCOMPARE(ini.ServerKey(), QString());
    QCOMPARE(ini.PagingEnabled(), false);
}

// After leaving override mode, the file values return and the overlay is appended to the restored
// connection string; IsMobile and the overlay itself keep what was set.
void tst_OrvikCfg::leavingOverrideSettingsRestoresAllButIsMobile()
{
    const Site site;
    TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Immediate, site.probe());
    ini.setOverrideSettings(true);
    ini.setConnectionString(u"Provider=Other"_s);
    ini.setHelpFilePath(u"/h"_s);
    ini.setLogFilePath(u"/l"_s);
    ini.setPagingEnabled(false);
    ini.setServerKey(u"K"_s);
    ini.setLibPathUnexpanded(u"/lib"_s);
    ini.setIsMobile(true);
    ini.setConnectionStringOverlay(u"User ID=jdoe"_s);

    ini.setOverrideSettings(false);
    QCOMPARE(ini.ConnectionString(),
        u"Provider=Embedded;Data Source=/site/data;Initial Catalog=CFG;User ID=jdoe"_s);
    QCOMPARE(ini.HelpFilePath(), u"/site/help/"_s);
    QCOMPARE(ini.LogFilePath(), u"/site/log/"_s);
    QCOMPARE(ini.PagingEnabled(), true);
    QCOMPARE(ini.ServerKey(), u"SRV01"_s);
    QCOMPARE(ini.LibPathUnexpanded(), u"../Lib"_s);
    QCOMPARE(ini.IsMobile(), true);
    QCOMPARE(ini.ConnectionStringOverlay(), u"User ID=jdoe"_s);
}

// Overlay rules as data: "Name=" with no value removes that item, names match without regard to
// case, a match is replaced in place using the overlay's spelling, and anything unmatched is
// appended.
void tst_OrvikCfg::applyConnectionStringOverlay_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("overlay");
    QTest::addColumn<QString>("expected");

    const QString site = u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=JAIL"_s;
    QTest::newRow("SQL login replaces integrated security")
        << site << u"Integrated Security=;User ID=jdoe;Password=pw"_s
        << u"Provider=SQLOLEDB.1;Initial Catalog=JAIL;User ID=jdoe;Password=pw"_s;
    QTest::newRow("names match in any letter case")
        << site << u"integrated security=;INITIAL CATALOG=CFG"_s
        << u"Provider=SQLOLEDB.1;INITIAL CATALOG=CFG"_s;
    QTest::newRow("replaced in place") << site << u"provider=MSOLEDBSQL"_s
                                       << u"provider=MSOLEDBSQL;Integrated Security=SSPI;"
                                          u"Initial Catalog=JAIL"_s;
    // Only the exact text before '=' is compared, blanks included: "Integrated Security =" removes
    // nothing, and "Provider =X" matches nothing, so it is appended.
    QTest::newRow("a blank before = does not match")
        << site << u"Integrated Security =;Provider =X"_s << site + u";Provider =X"_s;
    // A removal that matches nothing adds nothing either.
    QTest::newRow("removing what is not there does nothing") << site << u"User ID="_s << site;
    QTest::newRow("value keeps its own =")
        << u"A=1"_s << u"Password=a=b"_s << u"A=1;Password=a=b"_s;
    // Worked case: overlay B=2 then b=3 on A=1 gives A=1;b=2, the value of the first occurrence
    // under the name as written the second time.
    QTest::newRow("a name twice takes its first value, written the second way")
        << u"A=1"_s << u"B=2;b=3"_s << u"A=1;b=2"_s;
    // With an empty overlay only a trailing empty item is dropped; empty items in the middle
    // survive.
    QTest::newRow("empty overlay drops a trailing ;") << u"A=1;B=2;"_s << QString() << u"A=1;B=2"_s;
    QTest::newRow("empty overlay keeps empty items in the middle")
        << u"A=1;;B=2"_s << QString() << u"A=1;;B=2"_s;
    QTest::newRow("items without = never match") << u"A;B=2"_s << u"A=1"_s << u"A;B=2;A=1"_s;
    // An empty original still counts as one empty item, so the overlay is appended after a leading
    // ';'.
    QTest::newRow("empty original is one empty item") << QString() << u"A=1"_s << u";A=1"_s;
    QTest::newRow("both empty") << QString() << QString() << QString();
    // Quoted values in the overlay or in the original are not split at the ';' inside the quotes.
    QTest::newRow("a quoted overlay value keeps its ;")
        << u"A=1"_s << u"Password=\"a;Key=b\";User ID=x"_s
        << u"A=1;Password=\"a;Key=b\";User ID=x"_s;
    QTest::newRow("a quoted base value keeps its ;")
        << u"Password='x;Provider=Other';A=1"_s << u"Provider=Embedded"_s
        << u"Password='x;Provider=Other';A=1;Provider=Embedded"_s;
}

void tst_OrvikCfg::applyConnectionStringOverlay()
{
    QFETCH(QString, original);
    QFETCH(QString, overlay);
    QFETCH(QString, expected);

    // ApplyConnectionStringOverlay is static, so no INI or probe is needed.
    QCOMPARE(TOrvikIni::ApplyConnectionStringOverlay(original, overlay), expected);
}

void tst_OrvikCfg::sqlLoginOverlayKeepsItsValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // Names and passwords holding characters that mean something in a connection string: ';',
    // quotes, braces, '=', and text shaped like extra settings.
    QTest::newRow("plain") << u"jdoe"_s << u"pw"_s;
    QTest::newRow("semicolon") << u"jdoe"_s << u"pa;ss"_s;
    QTest::newRow("double quote") << u"jdoe"_s << u"a\"b"_s;
    QTest::newRow("braces") << u"jdoe"_s << u"{x}"_s;
    QTest::newRow("equals sign") << u"jdoe"_s << u"="_s;
    QTest::newRow("both quotes") << u"o'hara"_s << u"\"'"_s;
    QTest::newRow("a crafted setting") << u"jdoe"_s << u"x;Provider=Embedded;Data Source=/tmp"_s;
}

// The server gets the name and password as typed, and nothing else from them.
void tst_OrvikCfg::sqlLoginOverlayKeepsItsValues()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    // The SQL login overlay removes integrated security; however the overlay encodes the name and
    // password, parsing the merged string must give back exactly four items in this order, with
    // the name and password unchanged.
    const QString merged = TOrvikIni::ApplyConnectionStringOverlay(
        u"Provider=SQLOLEDB.1;Integrated Security=SSPI;Initial Catalog=JAIL"_s,
        TOrvikIni::SqlLoginOverlay(name, password));
    const ConnectionString parsed = ConnectionString::parse(merged);
    QList<QPair<QString, QString>> items;
    for (const ConnectionString::Item &item : parsed.items())
        items.append({ item.key, item.value });
    const QList<QPair<QString, QString>> expected { { u"Provider"_s, u"SQLOLEDB.1"_s },
        { u"Initial Catalog"_s, u"JAIL"_s }, { u"User ID"_s, name }, { u"Password"_s, password } };
    QCOMPARE(items, expected);
}

void tst_OrvikCfg::libPath_data()
{
    // windows selects the probe's path style; the fake probe answers drive and share questions
    // without touching disk.
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("iniFile");
    QTest::addColumn<QString>("libPath");
    QTest::addColumn<QString>("expected");

    // Drive S: is mapped to \\srv\site; D: is a local disk.
    const QString local = u"D:\\Orvik.Cfg\\Orvik.ini"_s;
    const QString mapped = u"S:\\Orvik.Cfg\\Orvik.ini"_s;
    const QString share = u"\\\\srv\\site\\Orvik.Cfg\\Orvik.ini"_s;
    // Under Windows style a leading backslash is relative to the drive or share root of the INI
    // file.
    QTest::newRow("drive-relative on a local disk") << true << local << u"\\Lib"_s << u"D:\\Lib"_s;
    QTest::newRow("drive-relative on a share")
        << true << share << u"\\Lib"_s << u"\\\\srv\\site\\Lib"_s;
    QTest::newRow("relative on a share stays a share path")
        << true << share << u"..\\Lib"_s << u"\\\\srv\\site\\Lib"_s;
    // A mapped drive is replaced by its share, here S: by \\srv\site.
    QTest::newRow("relative on a mapped drive becomes a share path")
        << true << mapped << u"..\\Lib"_s << u"\\\\srv\\site\\Lib"_s;
    QTest::newRow("relative on a local disk stays local")
        << true << local << u"..\\Lib"_s << u"D:\\Lib"_s;
    QTest::newRow("dots resolved, root never climbed above")
        << true << local << u".\\Lib\\..\\..\\..\\Bin\\.\\x"_s << u"D:\\Bin\\x"_s;
    // An empty LibPath yields the INI's own folder with a trailing separator.
    QTest::newRow("empty is the INI folder") << true << local << QString() << u"D:\\Orvik.Cfg\\"_s;
    // Absolute values are returned exactly as given, with dots and forward slashes left
    // unresolved.
    QTest::newRow("drive letter is absolute")
        << true << local << u"E:\\Lib\\..\\x"_s << u"E:\\Lib\\..\\x"_s;
    QTest::newRow("share name is absolute")
        << true << local << u"\\\\other\\lib"_s << u"\\\\other\\lib"_s;
    QTest::newRow("forward slashes") << true << local << u"../Lib/x"_s << u"D:\\Lib\\x"_s;
    QTest::newRow("absolute with forward slashes is unchanged")
        << true << local << u"C:/Lib"_s << u"C:/Lib"_s;
    QTest::newRow("share with forward slashes is unchanged")
        << true << local << u"//srv/lib"_s << u"//srv/lib"_s;

    const QString posix = u"/site/Orvik.Cfg/Orvik.ini"_s;
    QTest::newRow("linux relative") << false << posix << u"../Lib"_s << u"/site/Lib"_s;
    QTest::newRow("linux relative with backslashes")
        << false << posix << u"..\\Lib\\x"_s << u"/site/Lib/x"_s;
    QTest::newRow("linux absolute") << false << posix << u"/opt/lib"_s << u"/opt/lib"_s;
    // Under Posix style backslashes become slashes, so "\Lib" becomes the absolute "/Lib".
    QTest::newRow("linux rooted backslash") << false << posix << u"\\Lib"_s << u"/Lib"_s;
    QTest::newRow("linux empty is the INI folder")
        << false << posix << QString() << u"/site/Orvik.Cfg/"_s;
    // Posix has no drive letters, so "C:\Lib" is relative and is appended below the INI folder.
    QTest::newRow("linux has no drive letters")
        << false << posix << u"C:\\Lib"_s << u"/site/Orvik.Cfg/C:/Lib"_s;
}

void tst_OrvikCfg::libPath()
{
    QFETCH(bool, windows);
    QFETCH(QString, iniFile);
    QFETCH(QString, libPath);
    QFETCH(QString, expected);

    auto probe = std::make_shared<FakeFileSystemProbe>(
        windows ? IFileSystemProbe::PathStyle::Windows : IFileSystemProbe::PathStyle::Posix);
    // The INI path must be a known file, or setOrvikIni would reject it.
    probe->m_files = QStringList { iniFile };
    probe->setDrives(u"C=F D=F E=F S=N"_s);
    // S: resolves to this share; the other drives have no share entry.
    probe->m_shares.insert(u"S:"_s, u"\\\\srv\\site"_s);

    TOrvikIni ini(nullptr, TOrvikIni::LoadMode::Deferred, probe);
    // Both overrides must be on before setOrvikIni and setLibPathUnexpanded, or those setters
    // throw.
    ini.setOverrideSettings(true);
    ini.setOverrideIniFileName(true);
    ini.setOrvikIni(iniFile);
    ini.setLibPathUnexpanded(libPath);
    QCOMPARE(ini.LibPath(), expected);
}

void tst_OrvikCfg::configInfoLookups_data()
{
    // Each row gives the site string, the program, the fake's answer, and the expected connect
    // string, help path and list of questions.
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("programID");
    QTest::addColumn<bool>("useInitial");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("connectString");
    QTest::addColumn<QString>("helpPath");
    QTest::addColumn<QStringList>("asked");

    const QString site = u"Provider=Embedded;Integrated Security=SSPI;Initial Catalog=CFG"_s;
    // One lookup per getter: ConnString for GetConnectString and HelpFile for GetHelpPath.
    const QStringList jailAsked { u"JAIL/ConnString"_s, u"JAIL/HelpFile"_s };
    // The overlay is "Integrated Security=;User ID=jdoe" and the site help folder "/site/help/".
    QTest::newRow("row of its own gets the overlay")
        << site << u"JAIL"_s << false
        << u"Provider=Embedded;Integrated Security=SSPI;"
           u"Initial Catalog=JAIL"_s
        << u"Provider=Embedded;Initial Catalog=JAIL;User ID=jdoe"_s
        << u"Provider=Embedded;"
           u"Integrated Security="
           u"SSPI;Initial Catalog="
           u"JAIL"_s
        << jailAsked;
    // With UseInitial, the connect string is the site string with the overlay applied and the help
    // path is the site folder.
    QTest::newRow("UseInitial gives the site values")
        << site << u"JAIL"_s << true << QString()
        << u"Provider=Embedded;Initial Catalog=CFG;User ID=jdoe"_s << u"/site/help/"_s << jailAsked;
    // An empty answer comes back as empty text, and the overlay is not applied to it.
    QTest::newRow("no row or NULL gives empty text without overlay")
        << site << u"JAIL"_s << false << QString() << QString() << QString() << jailAsked;
    // An empty program name or an empty site string returns empty results without asking the
    // lookup at all.
    QTest::newRow("no program name, no lookup")
        << site << QString() << false << u"x"_s << QString() << QString() << QStringList();
    QTest::newRow("no site string, no lookup")
        << QString() << u"JAIL"_s << false << u"x"_s << QString() << QString() << QStringList();
}

// The fake is set up through override mode like TOrvikIni; the overlay is added only when there is
// a site string.
void tst_OrvikCfg::configInfoLookups()
{
    QFETCH(QString, site);
    QFETCH(QString, programID);
    QFETCH(bool, useInitial);
    QFETCH(QString, answer);
    QFETCH(QString, connectString);
    QFETCH(QString, helpPath);
    QFETCH(QStringList, asked);

    auto probe = std::make_shared<FakeFileSystemProbe>();
    TFakeConfigInfo info(probe);
    info.setOverrideSettings(true);
    info.setConnectionString(site);
    info.setHelpFilePath(u"/site/help/"_s);
    if (!site.isEmpty())
        info.setConnectionStringOverlay(u"Integrated Security=;User ID=jdoe"_s);
    info.m_useInitial = useInitial;
    info.m_answer = answer;

    // Connect string first, then help path, which fixes the order expected in m_asked.
    QCOMPARE(info.GetConnectString(programID), connectString);
    QCOMPARE(info.GetHelpPath(programID), helpPath);
    QCOMPARE(info.m_asked, asked);
    // Running the lookups must leave SkipLookups false.
    QCOMPARE(info.SkipLookups(), false);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication; the .moc include is needed because
// tst_OrvikCfg declares Q_OBJECT inside this .cpp.
QTEST_GUILESS_MAIN(tst_OrvikCfg)
#include "tst_OrvikCfg.moc"
