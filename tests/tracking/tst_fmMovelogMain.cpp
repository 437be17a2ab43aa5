/*
 * Exercises the movelog station window over a temporary embedded site, or over in-memory records
 * with that site's configuration. init seeds the site with a link from the configuration database
 * to JAIL, three locations, one facility, one booking with a photograph and a scanner setting. It
 * also makes program, data and workstation folders, with an empty file for every sound. station()
 * builds a fresh session and window on first use, wired to recording prompts, sounds, keys,
 * sign-in and a manual clock, and open() creates, shows and activates it. Tests drive controls by
 * object name and check recorded prompts, sounds and keys, the JAIL rows and audit rows read over
 * a separate connection.
 */
#include "tracking/fmMovelogMain.h"

#include "FailingConnection.h"
#include "FakeStationSignIn.h"
#include "InMemoryBookingLookup.h"
#include "InMemoryMovelogStore.h"
#include "InMemoryStationLookups.h"
#include "ManualClock.h"
#include "RecordChangesSeen.h"
#include "RecordingKeySynthesiser.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TemporaryEmbeddedSite.h"
#include "TextRecorder.h"
#include "TimedKeys.h"

#include "alerts/LateArrivalMonitor.h"
#include "db/QxSQLDatabase.h"
#include "db/QxUniqueID.h"
#include "platform/spell/SpellChecker.h"
#include "platform/sql/SqlQuery.h"
#include "platform/sysinfo/SystemInfo.h"
#include "platform/ui/PhotographView.h"
#include "platform/ui/RecordViewPanel.h"
#include "tracking/MovelogSounds.h"
#include "tracking/dlgSelectFacility.h"
#include "tracking/fmRecordChanges.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Qt::StringLiterals;
using Prompt = RecordingPrompts::Prompt;

// Registered so ScanSource can be a QTest data column in submissionOnTheInMemoryStore.
Q_DECLARE_METATYPE(ScanSource)

namespace {

// Compared whole, so its double spaces and CRLF must match the station's message exactly.
const QString LockedNote = u"Can not save changes to Location record in Movelog.  The \r\n"
                           "record may be in use by another User.  Please try again in 60 "
                           "seconds."_s;
// Only the start of the refusal is fixed; the lock details after it are checked line by line.
const QString NoteLockRefused
    = u"The Location record in Movelog is in use by another User.  Your note is kept: save "
      "it again when the record is free.\r\n\r\nDetailed information is listed below:\r\n"_s;

// A 30 by 40 dark green image saved as JPEG into memory gives a photograph the station can decode;
// a truncated copy serves as one it cannot.
QByteArray jpeg()
{
    QImage image(30, 40, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
}

// Runs a look at the window before each box, then records it.
class WatchingPrompts final : public IUserPrompts {
public:
    // m_watch is held by reference, so assigning the suite's m_atPrompt later changes what runs
    // before a box without rebuilding the prompts.
    WatchingPrompts(RecordingPrompts &recording, std::function<void()> &watch)
        : m_recording(recording)
        , m_watch(watch)
    {
    }

    // Every prompt kind looks first and then forwards to the recorder, so the look sees the window
    // as it stands when the box would appear.
    void information(const QString &text) override
    {
        look();
        m_recording.information(text);
    }
    void warning(const QString &text) override
    {
        look();
        m_recording.warning(text);
    }
    void error(const QString &text) override
    {
        look();
        m_recording.error(text);
    }
    // The answer is whatever the recorder was scripted to give.
    bool confirmation(const QString &text) override
    {
        look();
        return m_recording.confirmation(text);
    }

private:
    // An empty function means there is nothing to look at.
    void look()
    {
        if (m_watch)
            m_watch();
    }

    RecordingPrompts &m_recording;
    std::function<void()> &m_watch;
};

} // namespace

// The station over a whole embedded site, or over in-memory records with the
// site's configuration, with recording prompts, sounds, keys and sign-in.
class tst_fmMovelogMain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void creation_data();
    void creation();
    void soundsFoundInTheDataFolder();
    void showing_data();
    void showing();
    void facilityCaption_data();
    void facilityCaption();
    void facilityDialogSearch();
    void facilityDialogColumns();
    void outerSize();
    void noteTimerAcrossHiding_data();
    void noteTimerAcrossHiding();
    void spellCheckerInTheWorkstationFolder_data();
    void spellCheckerInTheWorkstationFolder();
    void scannerSetting_data();
    void scannerSetting();
    void submissionThroughTheStore();
    void checkInFirstAsksForALocation();
    void entryBoxInput_data();
    void entryBoxInput();
    void entryBoxForgetsEarlierNumbers_data();
    void entryBoxForgetsEarlierNumbers();
    void scanActions_data();
    void scanActions();
    void tabOrder();
    void scanningTimer();
    void scanningRefusedByTheDesktop();
    void commentsSaved_data();
    void commentsSaved();
    void commentsLockedElsewhereStayPending();
    void commentsOfARecordGoneElsewhere();
    void failedSubmissionKeepsTheNumber();
    void juvenileMasking_data();
    void juvenileMasking();
    void photographThatIsNoJpeg();
    void emptyCommentsAreNotSpellChecked();
    void historyRollHelpAndExit();
    void reportsForTheirLevelOnly_data();
    void reportsForTheirLevelOnly();
    void scanSourceInTheAuditRow_data();
    void scanSourceInTheAuditRow();
    void recordChangesOfTheLocationPanel_data();
    void recordChangesOfTheLocationPanel();
    void brokenAuditTrailWarnedOnce();
    void lateArrivalFailureGoesOnceReadAgain();
    void submissionOnTheInMemoryStore_data();
    void submissionOnTheInMemoryStore();

private:
    // The juvenile flag and the photograph are optional; a null picture is stored as SQL NULL.
    void addBooking(const QString &bookNo, const QString &name, bool juvenile = false,
        const QByteArray &picture = {});
    void setFacilities(const QList<Facility> &facilities);
    void writeJailIni(const QString &text);
    TfrmMovelogMain &station();
    // Creates and shows the station; false when either step refused.
    bool open();
    // Aborts the run on a missing control instead of handing a null pointer to a test.
    template <typename T> T *child(const QString &name)
    {
        T *found = station().findChild<T *>(name);
        if (!found)
            qFatal("no control %s", qPrintable(name));
        return found;
    }
    void chooseCurrentLocation(const QString &location);
    void submit(const QString &typed);
    void typeComments(const QString &text);
    // The first column of every row `sql` selects for :BookNo in the site's JAIL.
    QStringList jailValues(const QString &sql, const QString &bookNo) const;
    QString storedComments(const QString &bookNo) const;
    int activeRecords(const QString &bookNo) const;
    // The audit rows of the booking's records: action, login, officer, scan source.
    QStringList auditRows(const QString &bookNo) const;
    // Keys `text` into the entry box one character every `gap` ms, then
    // Enter; no text pastes the clipboard's with Ctrl+V.
    void keyIn(const QString &text, quint64 gap);

    std::unique_ptr<TemporaryEmbeddedSite> m_site;
    std::unique_ptr<QTemporaryDir> m_programFolder;
    std::unique_ptr<QTemporaryDir> m_dataFolder;
    std::unique_ptr<QTemporaryDir> m_workstationFolder;
    RecordingPrompts m_prompts;
    std::function<void()> m_atPrompt; // looks at the window before each box
    // Declared after m_prompts and m_atPrompt, which it refers to, so both exist before it is
    // built.
    WatchingPrompts m_watchingPrompts { m_prompts, m_atPrompt };
    RecordingSoundPlayer m_sounds;
    RecordingKeySynthesiser m_keys;
    FakeStationSignIn m_signIn;
    ManualClock m_clock;
    // Answers for the facility dialog, taken first to last; nullopt stands for a cancelled dialog.
    QList<std::optional<Facility>> m_facilityAnswers;
    // How many times the facility dialog was asked for.
    int m_facilityDialogs = 0;
    // Set before the station is made: it runs on these records in memory.
    std::optional<QList<MovelogRecord>> m_memoryRows;
    InMemoryMovelogStore *m_memoryStore = nullptr; // the session's
    // Set before the station is made: its late arrivals are read over this
    // connection, with no change feed.
    std::unique_ptr<FailingConnection> m_lateArrivalReads;
    // Declared before the station, which is built on it, so the station is destroyed first.
    std::unique_ptr<StationSession> m_session;
    std::unique_ptr<TfrmMovelogMain> m_station;
};

// Rebuilds everything, since Qt Test runs all slots on one instance and members would otherwise
// carry over from the previous test.
void tst_fmMovelogMain::init()
{
    m_site = std::make_unique<TemporaryEmbeddedSite>();
    // Points the JAIL program at the site's own JAIL database.
    m_site->exec(u"CFG"_s,
        u"INSERT INTO ConnectLib (ProgramID, ConnString, UseInitial) VALUES (?, ?, 0)"_s,
        { u"JAIL"_s, m_site->connectString(u"JAIL"_s) });
    // Three locations inserted out of alphabetical order, each with a lower-case description.
    for (const QString &location : { u"INTAKE"_s, u"CELL A"_s, u"MEDICAL"_s }) {
        m_site->exec(u"JAIL"_s,
            u"INSERT INTO CFGMOVE (MOVEMENT, DESCRIPT, UNIQUEKEY) VALUES (?, ?, ?)"_s,
            { location, location.toLower(), NewUniqueKey() });
    }
    // A single facility, so opening asks no facility dialog unless a test sets others.
    setFacilities({ { u"MAIN"_s, u"MAIN JAIL"_s } });
    addBooking(u"B1"_s, u"SMITH"_s, false, jpeg());
    // With AlwaysOn=0 the scan button is shown.
    writeJailIni(u"[Scanner]\nAlwaysOn=0\n"_s);

    m_programFolder = std::make_unique<QTemporaryDir>();
    m_dataFolder = std::make_unique<QTemporaryDir>();
    m_workstationFolder = std::make_unique<QTemporaryDir>();
    // Empty files pass the check for each required sound at creation.
    for (const QString &sound : MovelogSounds::All()) {
        QFile file(m_programFolder->filePath(sound));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Doubles and scripts are reset so nothing recorded or scripted in the previous test remains.
    m_prompts = RecordingPrompts();
    m_sounds = RecordingSoundPlayer();
    m_keys = RecordingKeySynthesiser();
    m_signIn = FakeStationSignIn();
    m_facilityAnswers.clear();
    m_facilityDialogs = 0;
    m_atPrompt = {};
    m_memoryRows.reset();
    m_memoryStore = nullptr;
    m_lateArrivalReads.reset();
}

// The station goes first, then its session, then the folders and the site they used.
void tst_fmMovelogMain::cleanup()
{
    m_station.reset();
    m_session.reset();
    m_lateArrivalReads.reset();
    m_programFolder.reset();
    m_dataFolder.reset();
    m_workstationFolder.reset();
    m_site.reset();
}

// The booking's KIVID is "M-" followed by the number, and Juvenile is stored as 0 or 1.
void tst_fmMovelogMain::addBooking(
    const QString &bookNo, const QString &name, bool juvenile, const QByteArray &picture)
{
    m_site->exec(u"JAIL"_s,
        u"INSERT INTO JailBook (KIVID, BookNo, LName, FName, Juvenile, InmPicture, UNIQUEKEY) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)"_s,
        { u"M-"_s + bookNo, bookNo, name, u"PAT"_s, int(juvenile),
            picture.isNull() ? QVariant() : QVariant(picture), NewUniqueKey() });
}

// Replaces all facilities: an empty list leaves none.
void tst_fmMovelogMain::setFacilities(const QList<Facility> &facilities)
{
    m_site->exec(u"JAIL"_s, u"DELETE FROM CFGFACI"_s);
    for (const Facility &facility : facilities) {
        m_site->exec(u"JAIL"_s,
            u"INSERT INTO CFGFACI (FACILITYID, FACILITYDESC, UNIQUEKEY) VALUES (?, ?, ?)"_s,
            { facility.id, facility.description, NewUniqueKey() });
    }
}

// Truncates, so an empty text leaves an empty file rather than a missing one.
void tst_fmMovelogMain::writeJailIni(const QString &text)
{
    QFile file(m_site->root() + u"/Orvik.Cfg/JailConfig.Ini"_s);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// Builds session and window only once per test; tests may set m_memoryRows, m_lateArrivalReads,
// the sign-in and the facility answers before the first call.
TfrmMovelogMain &tst_fmMovelogMain::station()
{
    if (!m_station) {
        // By default the session reads and writes the site's own tables.
        StationSession::DataOver data = &StationSession::SiteData;
        if (m_memoryRows) {
            // The store keeps the given rows and its pointer is kept to inspect writes; the
            // booking lookup knows only B1234 with a photograph, and the lookups two locations and
            // one facility, so the site's tables play no part here.
            data = [this](TQxSQLDatabase &) {
                auto store = std::make_unique<InMemoryMovelogStore>(*m_memoryRows);
                m_memoryStore = store.get();
                JailBooking jones;
                jones.KIVID = u"M-B1234"_s;
                jones.BookNo = u"B1234"_s;
                jones.LName = u"JONES"_s;
                jones.InmPicture = jpeg();
                auto lookups = std::make_unique<InMemoryStationLookups>();
                lookups->locations = { u"INTAKE"_s, u"MEDICAL"_s };
                lookups->facilities = { { u"MAIN"_s, u"MAIN JAIL"_s } };
                return StationData { std::move(store),
                    std::make_unique<InMemoryBookingLookup>(QList { jones }), std::move(lookups),
                    {}, {}, nullptr };
            };
        }
        // Site data, but with late arrivals read over the failing connection; when m_memoryRows is
        // also set, this replaces the in-memory data.
        if (m_lateArrivalReads) {
            data = [this](TQxSQLDatabase &jail) {
                StationData site = StationSession::SiteData(jail);
                site.lateArrivals
                    = [this](ISoundPlayer &sounds, const IClock &clock, QObject *parent) {
                          return std::make_unique<alerts::LateArrivalMonitor>(
                              *m_lateArrivalReads, QString(), sounds, clock, parent);
                      };
                return site;
            };
        }
        // A new window is a new run of the program: a session of its own.
        m_session = std::make_unique<StationSession>(
            StationSessionServices { .prompts = m_watchingPrompts,
                .sounds = m_sounds,
                .signIn = m_signIn,
                .clock = m_clock },
            m_site->iniPath(), data);
        // The workstation configuration sits in its own temporary folder; sounds are looked for in
        // the program folder, then the data folder, the order in which the missing-sound message
        // names them.
        m_station = std::make_unique<TfrmMovelogMain>(*m_session,
            StationServices { .prompts = m_watchingPrompts,
                .keys = m_keys,
                .workstationFolder = m_workstationFolder->filePath(u"Orvik.Cfg"_s),
                .programFiles = ProgramFiles({ m_programFolder->path(), m_dataFolder->path() }) });
        // Each dialog takes the next scripted answer; a dialog with none left stops the run.
        m_station->ChooseFacility = [this](const QList<Facility> &) {
            ++m_facilityDialogs;
            if (m_facilityAnswers.isEmpty())
                qFatal("facility dialog with no scripted answer");
            return m_facilityAnswers.takeFirst();
        };
    }
    return *m_station;
}

// False without showing when creation is refused; false also when showing ended the station, as
// when no location is configured or the facility dialog is cancelled.
bool tst_fmMovelogMain::open()
{
    if (!station().FormCreate())
        return false;
    station().show();
    // Activation lets focus checks work on the test's window.
    QApplication::setActiveWindow(&station());
    return !station().Ended();
}

// Check Out is clicked first because the location lists are enabled only under it; the chosen
// location stays when another action is picked afterwards.
void tst_fmMovelogMain::chooseCurrentLocation(const QString &location)
{
    QTest::mouseClick(child<QRadioButton>(u"rbCheckOut"_s), Qt::LeftButton);
    auto *list = child<QComboBox>(u"dcbCurrentLocation"_s);
    // findText gives -1 for an unknown location, which leaves no current item.
    list->setCurrentIndex(list->findText(location));
}

void tst_fmMovelogMain::submit(const QString &typed)
{
    auto *entry = child<QLineEdit>(u"edBookNo"_s);
    // Typed key by key, so the box's upper-casing and length limit apply.
    QTest::keyClicks(entry, typed);
    QTest::keyClick(entry, Qt::Key_Return);
}

// Moves the cursor to the end so the text is added after the note already shown.
void tst_fmMovelogMain::typeComments(const QString &text)
{
    auto *comments = child<QPlainTextEdit>(u"dmmComments"_s);
    comments->moveCursor(QTextCursor::End);
    QTest::keyClicks(comments, text);
}

// A connection of its own, apart from the station's, so it reads what was committed to JAIL.
QStringList tst_fmMovelogMain::jailValues(const QString &sql, const QString &bookNo) const
{
    SqlConnection check;
    check.SetConnectString(m_site->connectString(u"JAIL"_s));
    SqlQuery query;
    query.SetConnection(&check);
    query.SetSQL(sql);
    query.ParamByName(u"BookNo"_s).SetValue(bookNo);
    query.Open();
    QStringList values;
    for (query.First(); !query.Eof(); query.Next())
        values << query.Fields(0).AsString();
    return values;
}

// The first active record's comments, or an empty string when none matches.
QString tst_fmMovelogMain::storedComments(const QString &bookNo) const
{
    return jailValues(
        u"SELECT Comments FROM Movelog WHERE BookNo = :BookNo AND Active = 1"_s, bookNo)
        .value(0);
}

// value(0) is empty when no row comes back, and toInt() turns that into 0.
int tst_fmMovelogMain::activeRecords(const QString &bookNo) const
{
    return jailValues(
        u"SELECT COUNT(*) FROM Movelog WHERE BookNo = :BookNo AND Active = 1"_s, bookNo)
        .value(0)
        .toInt();
}

// Trimmed because a row with no scan source ends in a space once coalesce gives ''.
QStringList tst_fmMovelogMain::auditRows(const QString &bookNo) const
{
    QStringList rows
        = jailValues(u"SELECT Action || ' ' || LoginName || ' ' || OfficerNo || ' ' || "
                     "coalesce(ScanSource, '') FROM AuditLog WHERE RecordKey IN "
                     "(SELECT UNIQUEKEY FROM Movelog WHERE BookNo = :BookNo) ORDER BY SeqNo"_s,
            bookNo);
    for (QString &row : rows)
        row = row.trimmed();
    return rows;
}

// Key times start at 7,000,000 ms, and a paste is one Ctrl+V at that time; otherwise SendTimedText
// returns the time of the last key. Return follows one gap later, so gap 7 spaces keys 7 ms apart
// as a scanner would, and 160 spaces them like typing.
void tst_fmMovelogMain::keyIn(const QString &text, quint64 gap)
{
    auto *entry = child<QLineEdit>(u"edBookNo"_s);
    quint64 last = 7'000'000;
    if (text.isEmpty())
        SendTimedKey(entry, Qt::Key_V, {}, last, Qt::ControlModifier);
    else
        last = SendTimedText(entry, text, last, gap);
    SendTimedKey(entry, Qt::Key_Return, u"\r"_s, last + gap);
}

// Each row gives the sounds deleted, whether sign-in succeeds, the officer's name and level, and
// the expected creation result and prompts.
void tst_fmMovelogMain::creation_data()
{
    QTest::addColumn<QStringList>("missingSounds");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QList<Prompt>>("shown");

    const QList<Prompt> none;
    const QList<Prompt> noRights { { PromptKind::Information,
        u"You do not have sufficient rights to access this program."_s } };
    QTest::newRow("FA signs in") << QStringList() << true << u"jdoe"_s << u"FA"_s << true << none;
    // UnexpectedStatus.Wav is reported though CheckOut.Wav is missing too, so the check reaches it
    // first and stops at the first sound missing; the sign-in never happens.
    QTest::newRow("first missing sound in order, before the sign-in")
        << QStringList { u"CheckOut.Wav"_s, u"UnexpectedStatus.Wav"_s } << true << u"jdoe"_s
        << u"FA"_s << false
        << QList<Prompt> { { PromptKind::Error,
               u"Required file not found: %1/UnexpectedStatus.Wav or %2/UnexpectedStatus.Wav"
               "\r\nExiting..."_s } };
    // A cancelled sign-in and an empty name fail without a message, while a lower-case or missing
    // level gets the rights message.
    QTest::newRow("cancelled login, no message")
        << QStringList() << false << QString() << QString() << false << none;
    QTest::newRow("empty name, no message")
        << QStringList() << true << QString() << u"FA"_s << false << none;
    QTest::newRow("lower-case level")
        << QStringList() << true << u"jdoe"_s << u"fa"_s << false << noRights;
    QTest::newRow("no level") << QStringList() << true << u"jdoe"_s << QString() << false
                              << noRights;
}

void tst_fmMovelogMain::creation()
{
    QFETCH(QStringList, missingSounds);
    QFETCH(bool, signedIn);
    QFETCH(QString, name);
    QFETCH(QString, level);
    QFETCH(bool, created);
    QFETCH(QList<Prompt>, shown);

    for (const QString &sound : missingSounds)
        QVERIFY(QFile::remove(m_programFolder->filePath(sound)));
    // The officer's juvenile level is XX in every row; nullopt stands for a cancelled sign-in.
    m_signIn.officer
        = signedIn ? std::optional(StationOfficer { name, level, u"XX"_s, {} }) : std::nullopt;
    int splashFreed = 0;
    // Counts the calls that free the splash.
    station().FreeSplash = [&] { ++splashFreed; };

    QCOMPARE(station().FormCreate(), created);
    // The placeholders take the program folder, then the data folder.
    for (Prompt &prompt : shown)
        prompt.text = prompt.text.arg(m_programFolder->path(), m_dataFolder->path());
    QCOMPARE(m_prompts.shown(), shown);
    // The window has its size even when creation fails.
    QCOMPARE(station().size(), QSize(1024, 768));
    // The splash goes and the user signs in only once the sounds are there.
    QCOMPARE(splashFreed, missingSounds.isEmpty() ? 1 : 0);
    QCOMPARE(m_signIn.signIns, missingSounds.isEmpty() ? 1 : 0);
    // The juvenile level comes from the signed-in officer.
    if (created)
        QCOMPARE(station().JuvenileViewLevel(), u"XX"_s);
}

void tst_fmMovelogMain::soundsFoundInTheDataFolder()
{
    // An installed station: nothing beside the program, the sounds in the
    // package's data folder.
    for (const QString &sound : MovelogSounds::All()) {
        // Every sound is moved, leaving none beside the program.
        QVERIFY(QFile::rename(m_programFolder->filePath(sound), m_dataFolder->filePath(sound)));
    }
    m_signIn.officer = StationOfficer { u"jdoe"_s, u"FA"_s, u"XX"_s, {} };

    QVERIFY(station().FormCreate());
    QCOMPARE(m_prompts.shown(), QList<Prompt>());
}

void tst_fmMovelogMain::showing_data()
{
    QTest::addColumn<bool>("withLocations");
    QTest::addColumn<QList<Facility>>("facilities");
    QTest::addColumn<QList<std::optional<Facility>>>("answers");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QList<Prompt>>("prompts");

    const Facility main { u"MAIN"_s, u"MAIN JAIL"_s };
    const Facility annex { u"ANNEX"_s, u"ANNEX"_s };
    // The blank facility's id is only spaces; Facility{} used below is a default, empty facility.
    const Facility blank { u"  "_s, u"BLANK ROW"_s };
    const QList<Facility> two { main, annex };
    // With no locations the station warns and ends before any facility dialog, so no answer is
    // scripted.
    QTest::newRow("no locations") << false << two << QList<std::optional<Facility>>() << false
                                  << QList<Prompt> { { PromptKind::Warning,
                                         u"No Locations are configured in table CfgMove.  "
                                         "Exiting..."_s } };
    QTest::newRow("facility chosen")
        << true << two << QList<std::optional<Facility>> { annex } << true << QList<Prompt>();
    QTest::newRow("facility dialog cancelled")
        << true << two << QList<std::optional<Facility>> { std::nullopt } << false
        << QList<Prompt>();
    // The blank row and the empty facility are each refused with the same message; only the third
    // answer is accepted.
    QTest::newRow("blank row, then a facility")
        << true << QList<Facility> { blank, main }
        << QList<std::optional<Facility>> { blank, Facility {}, main } << true
        << QList<Prompt> { { PromptKind::Information, u"A facility must be selected."_s },
               { PromptKind::Information, u"A facility must be selected."_s } };
}

void tst_fmMovelogMain::showing()
{
    QFETCH(bool, withLocations);
    QFETCH(QList<Facility>, facilities);
    QFETCH(QList<std::optional<Facility>>, answers);
    QFETCH(bool, shown);
    QFETCH(QList<Prompt>, prompts);

    // Deleting every location makes the station end while showing.
    if (!withLocations)
        m_site->exec(u"JAIL"_s, u"DELETE FROM CFGMOVE"_s);
    setFacilities(facilities);
    m_facilityAnswers = answers;

    QCOMPARE(open(), shown);
    QCOMPARE(m_prompts.shown(), prompts);
    // Every scripted answer must have been used.
    QVERIFY(m_facilityAnswers.isEmpty());
    QCOMPARE(station().Ended(), !shown);
    if (!shown)
        return;
    // The first item is CELL A though INTAKE was inserted first, so the list is not in insertion
    // order.
    QCOMPARE(child<QComboBox>(u"dcbCurrentLocation"_s)->count(), 3);
    QCOMPARE(child<QComboBox>(u"dcbCurrentLocation"_s)->itemText(0), u"CELL A"_s);
    // Neither list is enabled under the default action.
    QVERIFY(!child<QComboBox>(u"dcbCurrentLocation"_s)->isEnabled());
    QVERIFY(!child<QComboBox>(u"dcbDestinationLocation"_s)->isEnabled());
    QCOMPARE(station().OfficerNumber(), u"1042"_s);
    // The note timer runs once the station is shown.
    QVERIFY(child<QTimer>(u"timerPostComments"_s)->isActive());
    QStringList panels;
    for (const QLabel *panel : child<QStatusBar>(u"sbStatus"_s)->findChildren<QLabel *>())
        panels << panel->text();
    // The first three panels are user name, access level and agency; the fourth is checked only
    // for its label, since the version varies.
    QCOMPARE(panels.mid(0, 3),
        (QStringList { u"User Name: [jdoe]"_s, u"User Access Level: [FA]"_s,
            u"Agency: [Harrow County Sheriff]"_s }));
    QVERIFY(panels.at(3).startsWith(u"Version: ["_s));
}

// The caption puts id and description in single quotes and doubles any quote inside them, so
// O'HARE gives 'O''HARE'; it always ends with a space.
void tst_fmMovelogMain::facilityCaption_data()
{
    QTest::addColumn<QList<Facility>>("facilities");
    QTest::addColumn<QString>("caption");

    QTest::newRow("one facility, no dialog") << QList<Facility> { { u"MAIN"_s, u"MAIN JAIL"_s } }
                                             << u"Movelog [ 'MAIN' - 'MAIN JAIL' ] "_s;
    QTest::newRow("a quote doubled") << QList<Facility> { { u"O'HARE"_s, u"JAIL 'A'"_s } }
                                     << u"Movelog [ 'O''HARE' - 'JAIL ''A''' ] "_s;
    // No facility leaves both parts empty and the station still opens.
    QTest::newRow("no facility") << QList<Facility>() << u"Movelog [ '' - '' ] "_s;
    // A facility of only blanks is trimmed to empty and taken without a dialog.
    QTest::newRow("one all-blank facility, taken without asking")
        << QList<Facility> { { u"  "_s, u" "_s } } << u"Movelog [ '' - '' ] "_s;
}

void tst_fmMovelogMain::facilityCaption()
{
    QFETCH(QList<Facility>, facilities);
    QFETCH(QString, caption);

    setFacilities(facilities);
    QVERIFY(open());
    QCOMPARE(m_facilityDialogs, 0);
    QCOMPARE(station().windowTitle(), caption);
}

// The dialog starts on row 0; its search box upper-cases what is typed, and each change selects a
// matching row.
void tst_fmMovelogMain::facilityDialogSearch()
{
    TdlgSelectFacility dialog(
        { { u"ANNEX"_s, u"ANNEX"_s }, { u"MAIN"_s, u"MAIN JAIL"_s }, { u"MED"_s, u"MEDICAL"_s } });
    QCOMPARE(dialog.windowTitle(), u"Select A Facility"_s);
    QCOMPARE(dialog.SelectedRow(), std::optional(0));
    auto *search = dialog.findChild<QLineEdit *>(u"edSearch"_s);
    QTest::keyClicks(search, u"me"_s);
    QCOMPARE(search->text(), u"ME"_s);
    // "ME" selects MED at row 2.
    QCOMPARE(dialog.SelectedRow(), std::optional(2));
    QTest::keyClick(search, Qt::Key_Backspace);
    // After Backspace the text is "M", and MAIN at row 1 is selected ahead of MED.
    QCOMPARE(dialog.SelectedRow(), std::optional(1));
}

void tst_fmMovelogMain::facilityDialogColumns()
{
    TdlgSelectFacility dialog({ { u"MAIN"_s, u"MAIN JAIL"_s } });
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *grid = dialog.findChild<QTableWidget *>(u"grdFacilities"_s);
    // 10 and 30 characters of the grid's font, the last column not stretched.
    const int charWidth = grid->fontMetrics().averageCharWidth();
    QCOMPARE(grid->columnWidth(0), charWidth * 10 + 12);
    QCOMPARE(grid->columnWidth(1), charWidth * 30 + 12);
    dialog.resize(dialog.width() + 200, dialog.height());
    QCOMPARE(grid->columnWidth(1), charWidth * 30 + 12);
}

void tst_fmMovelogMain::outerSize()
{
    QVERIFY(open());
    QVERIFY(QTest::qWaitForWindowExposed(&station()));
    const QMargins frame = station().windowHandle()->frameMargins();
    QVERIFY2(!frame.isNull(), "the platform draws no frame: nothing to tell outer from inner");
    // The whole window, frame included, is 1024 by 768, centred, and keeps its size.
    QCOMPARE(station().frameGeometry().size(), QSize(1024, 768));
    // A minimum equal to the maximum means the station cannot be resized.
    QCOMPARE(station().minimumSize(), station().maximumSize());
    const QRect screen = station().screen()->availableGeometry();
    // The centre must be within 2 pixels; the message shows where the frame sits when it is not.
    QVERIFY2((station().frameGeometry().center() - screen.center()).manhattanLength() <= 2,
        qPrintable(u"frame at %1,%2"_s.arg(station().frameGeometry().x())
                       .arg(station().frameGeometry().y())));
}

void tst_fmMovelogMain::noteTimerAcrossHiding_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("running");

    // Minimizing, with or without restoring, keeps the note timer running; hiding stops it.
    QTest::newRow("minimized and restored") << u"minimize"_s << true;
    QTest::newRow("minimized") << u"minimize only"_s << true;
    QTest::newRow("hidden") << u"hide"_s << false;
}

void tst_fmMovelogMain::noteTimerAcrossHiding()
{
    QFETCH(QString, how);
    QFETCH(bool, running);

    QVERIFY(open());
    auto *timer = child<QTimer>(u"timerPostComments"_s);
    QVERIFY(timer->isActive());
    if (how == u"hide"_s) {
        station().hide();
    } else {
        station().showMinimized();
        QVERIFY(station().isMinimized());
        if (how == u"minimize"_s)
            station().showNormal();
    }
    QCOMPARE(timer->isActive(), running);
}

void tst_fmMovelogMain::spellCheckerInTheWorkstationFolder_data()
{
    QTest::addColumn<QByteArray>("siteList"); // empty: none
    QTest::addColumn<QByteArray>("ownList"); // empty: none
    QTest::addColumn<QByteArray>("listAfter");

    // The site's list is copied into the workstation folder when that folder has none.
    QTest::newRow("copied from the site")
        << QByteArray("Movelog\n") << QByteArray() << QByteArray("Movelog\n");
    // A workstation list is never replaced by the site's.
    QTest::newRow("never overwritten")
        << QByteArray("Movelog\n") << QByteArray("Own\n") << QByteArray("Own\n");
    QTest::newRow("the workstation's own, none at the site")
        << QByteArray() << QByteArray("Own\n") << QByteArray("Own\n");
    // Without a list anywhere, none of the checker's settings point at the workstation folder.
    QTest::newRow("none anywhere") << QByteArray() << QByteArray() << QByteArray();
}

void tst_fmMovelogMain::spellCheckerInTheWorkstationFolder()
{
    QFETCH(QByteArray, siteList);
    QFETCH(QByteArray, ownList);
    QFETCH(QByteArray, listAfter);

    const QString siteFolder = m_site->root() + u"/Orvik.Cfg"_s;
    const QString own = m_workstationFolder->filePath(u"Orvik.Cfg"_s);
    // Writes content to a path, failing the test if the file cannot be opened.
    const auto write = [](const QString &path, const QByteArray &content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    if (!siteList.isEmpty())
        write(siteFolder + u"/American.adm"_s, siteList);
    if (!ownList.isEmpty()) {
        QVERIFY(QDir().mkpath(own));
        write(own + u"/American.adm"_s, ownList);
    }
    // The site folder's files before opening, to show the station adds none there.
    const QStringList siteFiles = QDir(siteFolder).entryList(QDir::Files);

    QVERIFY(open());
    QVERIFY(QDir(own).exists()); // made when missing
    QFile list(own + u"/American.adm"_s);
    // A missing list reads back as empty.
    QCOMPARE(list.open(QIODevice::ReadOnly) ? list.readAll() : QByteArray(), listAfter);
    auto *checker = child<TAddictSpell3>(u"spellChecker"_s);
    // With a list, the checker's dictionary folder, the user's learning dictionary, its
    // configuration file and its configuration id all point into the workstation folder and are
    // named after the signed-in login, and spell.cfg is created there.
    const bool applied = !listAfter.isEmpty();
    QCOMPARE(checker->DictionaryFolder() == own, applied);
    QCOMPARE(checker->LearningDictionary() == own + u"/jdoe_sp.adl"_s, applied);
    QCOMPARE(checker->ConfigurationFile() == own + u"/spell.cfg"_s, applied);
    QCOMPARE(checker->ConfigurationID() == u"jdoe"_s, applied);
    QCOMPARE(QFile::exists(own + u"/spell.cfg"_s), applied);
    // Nothing of the user's goes into the shared site folder.
    QCOMPARE(QDir(siteFolder).entryList(QDir::Files), siteFiles);
}

void tst_fmMovelogMain::scannerSetting_data()
{
    QTest::addColumn<QString>("jailIni"); // empty: no file
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<bool>("buttonShown");
    QTest::addColumn<bool>("failureShown");

    // A missing file hides the button quietly; AlwaysOn=0 shows it, while 1 or a value that is not
    // an integer hides it.
    QTest::newRow("missing file") << QString() << false << false << false;
    QTest::newRow("off") << u"[Scanner]\nAlwaysOn=0\n"_s << false << true << false;
    QTest::newRow("on") << u"[Scanner]\nAlwaysOn=1\n"_s << false << false << false;
    QTest::newRow("not an integer") << u"[Scanner]\nAlwaysOn=yes\n"_s << false << false << false;
    // An unreadable file hides the button and reports one error naming where it failed.
    QTest::newRow("unreadable") << QString() << true << false << true;
}

void tst_fmMovelogMain::scannerSetting()
{
    QFETCH(QString, jailIni);
    QFETCH(bool, unreadable);
    QFETCH(bool, buttonShown);
    QFETCH(bool, failureShown);

    const QString path = m_site->root() + u"/Orvik.Cfg/JailConfig.Ini"_s;
    // Removes the file init wrote, so the "missing file" row really has none.
    QFile::remove(path);
    if (!jailIni.isEmpty())
        writeJailIni(jailIni);
    if (unreadable)
        QVERIFY(QDir().mkpath(path)); // a folder by that name cannot be read as a file

    QVERIFY(open());
    QCOMPARE(child<QPushButton>(u"btnScan"_s)->isVisible(), buttonShown);
    QCOMPARE(m_prompts.shown().size(), failureShown ? 1 : 0);
    if (failureShown) {
        QCOMPARE(m_prompts.shown().first().kind, PromptKind::Error);
        QVERIFY(m_prompts.shown().first().text.endsWith(
            u" On: TfrmJBInmRecView.ReadJailIniFileBol()"_s));
    }
}

void tst_fmMovelogMain::submissionThroughTheStore()
{
    QVERIFY(open());
    // chooseCurrentLocation leaves Check Out on, so Check In is clicked after it; the chosen
    // location stays.
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);

    submit(u"b1"_s); // letters become capitals as they are typed
    // The box takes capitals as typed, so B1 is what the station remembers, and the box empties
    // after the submission.
    QCOMPARE(station().LastInmate(), u"B1"_s);
    QCOMPARE(child<QLineEdit>(u"edBookNo"_s)->text(), QString());
    QCOMPARE(m_sounds.played(), QStringList { u"CheckIn.Wav"_s });
    QVERIFY(m_prompts.shown().isEmpty());
    QCOMPARE(activeRecords(u"B1"_s), 1);
    // A check-in stores one active record whose comments hold the initial note.
    QCOMPARE(storedComments(u"B1"_s), u"NOTE.  Initial check in."_s);

    auto *booking = child<TwwRecordViewPanel>(u"rvBooking"_s);
    auto *location = child<TwwRecordViewPanel>(u"rvLocation"_s);
    // Both panels and the photograph show the new record's booking and location.
    QCOMPARE(booking->Text(u"LName"_s), u"SMITH"_s);
    QVERIFY(child<PhotographView>(u"imgInmPicture"_s)->HasPicture());
    QCOMPARE(location->Text(u"Status"_s), u"CHECKED IN"_s);
    QCOMPARE(location->Text(u"Location"_s), u"INTAKE"_s);
    QCOMPARE(location->Text(u"CheckInOfficerName"_s), u"jdoe"_s);
    QCOMPARE(child<QPlainTextEdit>(u"dmmComments"_s)->toPlainText(), u"NOTE.  Initial check in."_s);
}

void tst_fmMovelogMain::checkInFirstAsksForALocation()
{
    QVERIFY(open());
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    // The list stays disabled under Check In, so no location can be chosen from there.
    QVERIFY(!child<QComboBox>(u"dcbCurrentLocation"_s)->isEnabled());
    auto *entry = child<QLineEdit>(u"edBookNo"_s);
    QTest::keyClicks(entry, u"b1"_s);
    // Submitted by the button rather than by Return.
    QTest::mouseClick(child<QPushButton>(u"btnSubmit"_s), Qt::LeftButton);

    // The number is remembered and the box emptied, yet nothing is stored; the user is told why
    // and hears the invalid-input sound.
    QCOMPARE(station().LastInmate(), u"B1"_s);
    QCOMPARE(entry->text(), QString());
    QVERIFY(entry->hasFocus());
    QCOMPARE(m_prompts.shown().first(),
        (Prompt { PromptKind::Information,
            u"You must specify a current location to check in inmates."_s }));
    QCOMPARE(m_sounds.played().first(), u"InvalidInput.Wav"_s);
    QCOMPARE(activeRecords(u"B1"_s), 0);
}

void tst_fmMovelogMain::entryBoxInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("submitted");

    // Each row gives text put into the box at once and the number the station then takes.
    QTest::newRow("empty") << QString() << QString();
    // Blanks are kept, not trimmed, and quotes and control characters pass through unchanged apart
    // from upper-casing.
    QTest::newRow("blanks kept") << u"  b1 "_s << u"  B1 "_s;
    QTest::newRow("quotes") << u"o'brien\"--"_s << u"O'BRIEN\"--"_s;
    // The box holds at most 15 characters, even for text inserted at once.
    QTest::newRow("at most 15 characters") << QString(10000, u'x') << QString(15, u'X');
    QTest::newRow("control characters") << u"b\u0001\t1"_s << u"B\u0001\t1"_s;
}

void tst_fmMovelogMain::entryBoxInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, submitted);

    QVERIFY(open());
    auto *entry = child<QLineEdit>(u"edBookNo"_s);
    // insert() puts the whole text in at once, as a paste would, without key-by-key typing.
    entry->insert(typed); // as pasted
    QTest::keyClick(entry, Qt::Key_Return);
    QCOMPARE(station().LastInmate(), submitted);
    // Found only by exact match: none of these is B1.
    QCOMPARE(m_sounds.played(), QStringList { u"InmateNotFound.Wav"_s });
    QVERIFY(m_prompts.shown().isEmpty());
    // Nothing found leaves the booking panel empty.
    QCOMPARE(child<TwwRecordViewPanel>(u"rvBooking"_s)->Text(u"LName"_s), QString());
}

void tst_fmMovelogMain::entryBoxForgetsEarlierNumbers_data()
{
    QTest::addColumn<QKeySequence>("keys");

    QTest::newRow("undo") << QKeySequence(QKeySequence::Undo);
    QTest::newRow("redo") << QKeySequence(QKeySequence::Redo);
}

void tst_fmMovelogMain::entryBoxForgetsEarlierNumbers()
{
    QFETCH(QKeySequence, keys);

    // A second booking, so two numbers can be submitted in turn.
    addBooking(u"B2"_s, u"JONES"_s);
    QVERIFY(open());
    auto *entry = child<QLineEdit>(u"edBookNo"_s);
    submit(u"B1"_s);
    submit(u"B2"_s);
    QCOMPARE(entry->text(), QString());
    // The undo history is gone after each submission.
    QVERIFY(!entry->isUndoAvailable());
    // Three presses, more than the two numbers submitted, still bring nothing back.
    for (int i = 0; i < 3; ++i)
        QTest::keySequence(entry, keys);
    QCOMPARE(entry->text(), QString());

    // Within one number too: undo is off in the box.
    QTest::keyClicks(entry, u"b3"_s);
    // Undo and redo do nothing within one number either.
    QTest::keySequence(entry, keys);
    QCOMPARE(entry->text(), u"B3"_s);
}

void tst_fmMovelogMain::scanActions_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("listsEnabled");

    QTest::newRow("Scan Only") << u"rbScan"_s << false;
    QTest::newRow("Check In") << u"rbCheckIn"_s << false;
    QTest::newRow("Check Out") << u"rbCheckOut"_s << true;
}

void tst_fmMovelogMain::scanActions()
{
    QFETCH(QString, choice);
    QFETCH(bool, listsEnabled);

    QVERIFY(open());
    chooseCurrentLocation(u"MEDICAL"_s);
    // Focus is put elsewhere first, so the check below shows that picking an action sends it back
    // to the entry box.
    child<QPlainTextEdit>(u"dmmComments"_s)->setFocus();
    QTest::mouseClick(child<QRadioButton>(choice), Qt::LeftButton);
    // Only Check Out enables both lists.
    QCOMPARE(child<QComboBox>(u"dcbCurrentLocation"_s)->isEnabled(), listsEnabled);
    QCOMPARE(child<QComboBox>(u"dcbDestinationLocation"_s)->isEnabled(), listsEnabled);
    QVERIFY(child<QLineEdit>(u"edBookNo"_s)->hasFocus());
    // The location chosen under Check Out stays chosen.
    QCOMPARE(child<QComboBox>(u"dcbCurrentLocation"_s)->currentText(), u"MEDICAL"_s);
}

void tst_fmMovelogMain::tabOrder()
{
    writeJailIni(QString()); // the scan button hidden
    QVERIFY(open());
    QTest::mouseClick(child<QRadioButton>(u"rbCheckOut"_s), Qt::LeftButton);
    QStringList order;
    // Seven Tab presses, recording the focused control before each.
    for (int i = 0; i < 7; ++i) {
        order << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Only the checked choice of the scan action takes the focus.
    QCOMPARE(order,
        (QStringList { u"edBookNo"_s, u"btnSubmit"_s, u"rbCheckOut"_s, u"dcbCurrentLocation"_s,
            u"dcbDestinationLocation"_s, u"dmmComments"_s, u"btnSpellCheck"_s }));

    // A location picked with the keyboard sends the focus back to the entry box.
    QTest::keyClick(child<QComboBox>(u"dcbCurrentLocation"_s), Qt::Key_Down);
    // No location was chosen here, so the list had no current item and Down picks its first one.
    QCOMPARE(child<QComboBox>(u"dcbCurrentLocation"_s)->currentText(), u"CELL A"_s);
    QVERIFY(child<QLineEdit>(u"edBookNo"_s)->hasFocus());
}

void tst_fmMovelogMain::scanningTimer()
{
    QVERIFY(open());
    auto *button = child<QPushButton>(u"btnScan"_s);
    auto *timer = child<QTimer>(u"timerScan"_s);
    // 4000 ms between synthetic key presses; the timer is idle until scanning starts.
    QCOMPARE(timer->interval(), 4000);
    QVERIFY(!timer->isActive());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(timer->isActive());
    QCOMPARE(button->text(), u"Stop Scanning"_s);
    // One key is pressed as scanning starts, without waiting for the first timeout.
    QCOMPARE(m_keys.pressed().size(), 1); // at once
    // Two timeouts fired by hand, making three F2 presses in all.
    QMetaObject::invokeMethod(timer, "timeout");
    QMetaObject::invokeMethod(timer, "timeout");
    QCOMPARE(m_keys.pressed(), QList<SynthesisedKey>(3, SynthesisedKey::F2));
    QVERIFY(child<QLineEdit>(u"edBookNo"_s)->hasFocus());

    // A second click stops the timer and restores the label.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!timer->isActive());
    QCOMPARE(button->text(), u"Start Scanning"_s);
}

void tst_fmMovelogMain::scanningRefusedByTheDesktop()
{
    // The key synthesiser refuses every press with this message.
    m_keys.refuse(u"This desktop cannot press keys."_s);
    QVERIFY(open());
    auto *button = child<QPushButton>(u"btnScan"_s);
    QTest::mouseClick(button, Qt::LeftButton);
    // After two clicks scanning must still be off, and the refusal is shown once only.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!child<QTimer>(u"timerScan"_s)->isActive());
    QCOMPARE(button->text(), u"Start Scanning"_s);
    // Said once, not at every try.
    QCOMPARE(m_prompts.shown(),
        (QList<Prompt> { { PromptKind::Warning, u"This desktop cannot press keys."_s } }));
}

// Each row gives how a pending note is saved and whether it ends up stored.
void tst_fmMovelogMain::commentsSaved_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Save Note") << u"button"_s << true;
    QTest::newRow("timer while the box has the focus") << u"timer"_s << true;
    // Once the comments box has lost the focus, the timer leaves the note pending.
    QTest::newRow("timer after the box lost the focus") << u"timer, unfocused"_s << false;
    // Submitting a number saves the pending note before going on.
    QTest::newRow("next submission") << u"submission"_s << true;
}

void tst_fmMovelogMain::commentsSaved()
{
    QFETCH(QString, how);
    QFETCH(bool, saved);

    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    submit(u"B1"_s);
    auto *comments = child<QPlainTextEdit>(u"dmmComments"_s);
    auto *entry = child<QLineEdit>(u"edBookNo"_s);
    // The focus is in the comments box before typing, which the timer row relies on.
    comments->setFocus();
    typeComments(u" Seen by nurse."_s);
    // Typing makes the note pending and takes the record's lock; the spell check becomes
    // available.
    QVERIFY(station().CommentsEdit().Pending());
    QVERIFY(station().CommentsEdit().Locked());
    QVERIFY(child<QAction>(u"actSpellCheck"_s)->isEnabled());

    if (how == u"button"_s) {
        QTest::mouseClick(child<QPushButton>(u"btnSaveNote"_s), Qt::LeftButton);
    } else if (how.startsWith(u"timer"_s)) {
        if (how.endsWith(u"unfocused"_s))
            entry->setFocus();
        QMetaObject::invokeMethod(child<QTimer>(u"timerPostComments"_s), "timeout");
    } else {
        // The next submission is made under Scan Only.
        QTest::mouseClick(child<QRadioButton>(u"rbScan"_s), Qt::LeftButton);
        submit(u"B1"_s);
    }

    // The typed text is appended to the stored note; the box shows it in every case, saved or not.
    const QString note = u"NOTE.  Initial check in. Seen by nurse."_s;
    QCOMPARE(storedComments(u"B1"_s), saved ? note : u"NOTE.  Initial check in."_s);
    QCOMPARE(station().CommentsEdit().Pending(), !saved);
    // However the note was handled, the focus ends in the entry box.
    QVERIFY(entry->hasFocus());
    QCOMPARE(comments->toPlainText(), note);
    QVERIFY(m_prompts.shown().isEmpty());
}

void tst_fmMovelogMain::commentsLockedElsewhereStayPending()
{
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    submit(u"B1"_s);

    // Another station begins editing the record first.
    SqlConnection other;
    other.SetConnectString(m_site->connectString(u"JAIL"_s));
    TQxMSTable held;
    held.SetConnection(&other);
    held.SetTableName(u"Movelog"_s);
    held.Open();
    QVERIFY(held.Locate(u"BookNo"_s, u"B1"_s));
    // Edit holds the record until Post.
    held.Edit();

    typeComments(u" Moved to bunk 2."_s);
    QVERIFY(station().CommentsEdit().Pending());
    // Pending but not locked: the station could not take the record.
    QVERIFY(!station().CommentsEdit().Locked());
    // Told at the first keystroke, once, and who holds the record.
    QCOMPARE(m_prompts.shown().size(), 1);
    const Prompt refusal = m_prompts.shown().first();
    QCOMPARE(refusal.kind, PromptKind::Error);
    QVERIFY2(refusal.text.startsWith(NoteLockRefused), qPrintable(refusal.text));
    // Each detail line is cut to 30 characters and ends with CRLF; the lock time only needs some
    // non-blank character after its label.
    for (const QString &line : { u"The requested lock could not be granted."_s,
             u"     User Name: "_s + SystemInfo::userName().left(30),
             u"     Computer Name: "_s + SystemInfo::computerName().left(30),
             u"     Program Name: "_s + SystemInfo::programFileName().left(30) }) {
        QVERIFY2(refusal.text.contains(line + u"\r\n"_s), qPrintable(line));
    }
    QVERIFY(refusal.text.contains(QRegularExpression(u"\r\n     Time Locked: \\S"_s)));
    // Saving while the record is still held adds the locked-note error and keeps the note pending.
    QTest::mouseClick(child<QPushButton>(u"btnSaveNote"_s), Qt::LeftButton);
    QCOMPARE(m_prompts.shown(), (QList<Prompt> { refusal, { PromptKind::Error, LockedNote } }));
    QVERIFY(station().CommentsEdit().Pending());
    QCOMPARE(storedComments(u"B1"_s), u"NOTE.  Initial check in."_s);

    // The other station appends a note and lets go: nothing typed is lost.
    held.FieldByName(u"Comments"_s).SetValue(u"NOTE.  Initial check in.\r\nNOTE.  Other."_s);
    held.Post();
    // The save now goes through without a prompt, and the typed text lands after the other
    // station's note, not in place of it.
    QTest::mouseClick(child<QPushButton>(u"btnSaveNote"_s), Qt::LeftButton);
    QCOMPARE(m_prompts.shown().size(), 2);
    QVERIFY(!station().CommentsEdit().Pending());
    QCOMPARE(
        storedComments(u"B1"_s), u"NOTE.  Initial check in.\r\nNOTE.  Other. Moved to bunk 2."_s);
}

void tst_fmMovelogMain::commentsOfARecordGoneElsewhere()
{
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    submit(u"B1"_s);
    // The record is deleted behind the station's back.
    m_site->exec(u"JAIL"_s, u"DELETE FROM Movelog WHERE BookNo = 'B1'"_s);

    // The note stays pending, and the single prompt says the record could not be locked, worded
    // apart from the in-use refusal.
    typeComments(u" Seen by nurse."_s);
    QVERIFY(station().CommentsEdit().Pending());
    QCOMPARE(m_prompts.shown().size(), 1);
    QVERIFY2(m_prompts.shown().first().text.startsWith(
                 u"The Location record in Movelog could not be locked for the note.  Your note "
                 "is kept: save it again.\r\n\r\nDetailed information is listed below:\r\n"_s),
        qPrintable(m_prompts.shown().first().text));
}

void tst_fmMovelogMain::failedSubmissionKeepsTheNumber()
{
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    submit(u"B1"_s);
    // As in the locked case, another connection holds B1's record, so the pending note cannot be
    // saved.
    SqlConnection other;
    other.SetConnectString(m_site->connectString(u"JAIL"_s));
    TQxMSTable held;
    held.SetConnection(&other);
    held.SetTableName(u"Movelog"_s);
    held.Open();
    QVERIFY(held.Locate(u"BookNo"_s, u"B1"_s));
    held.Edit();
    typeComments(u" Pending."_s);

    QStringList reported;
    // Errors are collected here instead of being shown.
    station().ReportError
        = [&](const std::exception &error) { reported << QString::fromUtf8(error.what()); };
    submit(u"B1"_s); // the pending note cannot be saved first
    // One error is reported; the number stays in the box for another try and the note stays
    // pending.
    QCOMPARE(reported.size(), 1);
    QCOMPARE(child<QLineEdit>(u"edBookNo"_s)->text(), u"B1"_s);
    QVERIFY(station().CommentsEdit().Pending());
}

void tst_fmMovelogMain::juvenileMasking_data()
{
    QTest::addColumn<QString>("juvenileLevel");
    QTest::addColumn<bool>("masked");

    // XX masks the juvenile booking, FA does not.
    QTest::newRow("level XX") << u"XX"_s << true;
    QTest::newRow("level FA") << u"FA"_s << false;
}

void tst_fmMovelogMain::juvenileMasking()
{
    QFETCH(QString, juvenileLevel);
    QFETCH(bool, masked);

    addBooking(u"J1"_s, u"YOUNG"_s, true, jpeg());
    // Only the juvenile level changes; the rest of the officer comes from the sign-in double.
    m_signIn.officer->juvenileLevel = juvenileLevel;
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    // J1 is the juvenile booking.
    submit(u"J1"_s);

    auto *booking = child<TwwRecordViewPanel>(u"rvBooking"_s);
    auto *location = child<TwwRecordViewPanel>(u"rvLocation"_s);
    auto *comments = child<QPlainTextEdit>(u"dmmComments"_s);
    // Masked, the name and location read [JUVENILE], the photograph is absent, the note controls
    // are disabled and the comments box shows a fixed text.
    QCOMPARE(booking->Text(u"LName"_s), masked ? u"[JUVENILE]"_s : u"YOUNG"_s);
    QCOMPARE(location->Text(u"Location"_s), masked ? u"[JUVENILE]"_s : u"INTAKE"_s);
    QCOMPARE(child<PhotographView>(u"imgInmPicture"_s)->HasPicture(), !masked);
    QCOMPARE(child<QPushButton>(u"btnSaveNote"_s)->isEnabled(), !masked);
    QCOMPARE(child<QPushButton>(u"btnSpellCheck"_s)->isEnabled(), !masked);
    QCOMPARE(comments->isEnabled(), !masked);
    QCOMPARE(comments->toPlainText(),
        masked ? u"Juvenile Info Restricted"_s : u"NOTE.  Initial check in."_s);
    // The action's rule governs the comments box, not the history button.
    QCOMPARE(child<QAction>(u"actShowHistory"_s)->isEnabled(), !masked);

    // An adult afterwards shows again, photograph included.
    submit(u"B1"_s);
    QCOMPARE(booking->Text(u"LName"_s), u"SMITH"_s);
    QVERIFY(child<PhotographView>(u"imgInmPicture"_s)->HasPicture());
    QVERIFY(comments->isEnabled());
}

void tst_fmMovelogMain::photographThatIsNoJpeg()
{
    // Bytes that begin a PNG file, and a JPEG cut to 200 bytes: neither decodes as a JPEG.
    addBooking(u"P1"_s, u"PNGMAN"_s, false, QByteArray("\x89PNG\r\n\x1a\n", 8));
    addBooking(u"P2"_s, u"HALFMAN"_s, false, jpeg().left(200));
    QVERIFY(open());
    for (const QString &bookNo : { u"P1"_s, u"P2"_s }) {
        submit(bookNo);
        // No picture, yet the booking is still shown.
        QVERIFY(!child<PhotographView>(u"imgInmPicture"_s)->HasPicture());
        QCOMPARE(child<TwwRecordViewPanel>(u"rvBooking"_s)->Text(u"BookNo"_s), bookNo);
    }
}

void tst_fmMovelogMain::emptyCommentsAreNotSpellChecked()
{
    QVERIFY(open());
    // The spell check on empty comments only tells the user there is nothing to check.
    child<QAction>(u"actSpellCheck"_s)->trigger();
    QCOMPARE(m_prompts.shown(),
        (QList<Prompt> {
            { PromptKind::Information, u"There are no comments to spell check."_s } }));
}

void tst_fmMovelogMain::historyRollHelpAndExit()
{
    m_site->writeIni({});
    QVERIFY(open());
    auto *history = child<QAction>(u"pbShowHistory"_s);
    QVERIFY(!history->isEnabled()); // no history window given
    QStringList opened;
    // The opener is given the last inmate's number.
    station().SetHistoryOpener([&](const QString &bookNo) { opened << bookNo; });
    QStringList helpFiles;
    station().ShowHelp = [&](const QString &file) { helpFiles << file; };

    submit(u"B1"_s);
    history->trigger();
    // The button action and the menu item both open the history for B1.
    child<QAction>(u"miHistory"_s)->trigger();
    QCOMPARE(opened, (QStringList { u"B1"_s, u"B1"_s }));
    QVERIFY(!child<QAction>(u"pbShowRoll"_s)->isEnabled()); // no roll windows given
    QStringList rollOpened;
    // The roll button and the roll menu item share the first opener; the count item uses the
    // second.
    station().SetRollOpeners([&] { rollOpened << u"roll"_s; }, [&] { rollOpened << u"count"_s; });
    child<QAction>(u"pbShowRoll"_s)->trigger();
    child<QAction>(u"miRoll"_s)->trigger();
    child<QAction>(u"miCount"_s)->trigger();
    QCOMPARE(rollOpened, (QStringList { u"roll"_s, u"roll"_s, u"count"_s }));
    // F1 opens the help file found at the site root.
    QTest::keyClick(&station(), Qt::Key_F1);
    QCOMPARE(helpFiles, QStringList { m_site->root() + u"/HelpWardex_Movelog.chm"_s });

    QTest::keyClick(&station(), Qt::Key_Escape); // does not close the station
    QVERIFY(station().isVisible());
    // Alt+X is sent to the window handle and hides the station.
    QTest::keyClick(station().windowHandle(), Qt::Key_X, Qt::AltModifier);
    QVERIFY(!station().isVisible());
}

void tst_fmMovelogMain::reportsForTheirLevelOnly_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("offered");
    // Only FA offers the reports menu item.
    QTest::newRow("full access") << u"FA"_s << true;
    QTest::newRow("no level") << u"XX"_s << false;
    QTest::newRow("another level") << u"RO"_s << false;
}

void tst_fmMovelogMain::reportsForTheirLevelOnly()
{
    QFETCH(QString, level);
    QFETCH(bool, offered);
    m_signIn.officer->reportsLevel = level;
    QVERIFY(open());
    auto *reports = child<QAction>(u"miReports"_s);
    QVERIFY(!reports->isVisible()); // no reports window given
    int opened = 0;
    station().SetReportsOpener([&] { ++opened; });
    // Once the opener is given, visibility follows the officer's reports level.
    QCOMPARE(reports->isVisible(), offered);
    QCOMPARE(reports->text(), u"Re&ports\u2026"_s);
    if (offered) {
        reports->trigger();
        QCOMPARE(opened, 1);
    }
}

void tst_fmMovelogMain::scanSourceInTheAuditRow_data()
{
    QTest::addColumn<quint64>("gap"); // between keys; 0: pasted
    QTest::addColumn<QString>("source");

    // 160 ms between keys counts as typed, 7 ms as scanned, and a Ctrl+V paste as pasted.
    QTest::newRow("typed") << quint64(160) << u"typed"_s;
    QTest::newRow("scanned") << quint64(7) << u"scanned"_s;
    QTest::newRow("pasted") << quint64(0) << u"pasted"_s;
}

void tst_fmMovelogMain::scanSourceInTheAuditRow()
{
    QFETCH(quint64, gap);
    QFETCH(QString, source);

    addBooking(u"B1234"_s, u"JONES"_s);
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    // The clipboard is filled for the pasted row; the other rows type the number.
    QApplication::clipboard()->setText(u"B1234"_s);
    keyIn(gap ? u"B1234"_s : QString(), gap);
    QCOMPARE(activeRecords(u"B1234"_s), 1);

    // A note saved afterwards is no booking number entered.
    typeComments(u" Seen by nurse."_s);
    child<QPushButton>(u"btnSaveNote"_s)->click();
    // The check-in's audit row carries the source; the later note update has none.
    QCOMPARE(auditRows(u"B1234"_s),
        (QStringList { u"INSERT jdoe 1042 "_s + source, u"UPDATE jdoe 1042"_s }));
}

void tst_fmMovelogMain::recordChangesOfTheLocationPanel_data()
{
    QTest::addColumn<QString>("juvenileLevel");
    QTest::addColumn<bool>("masked");

    QTest::newRow("level FA") << u"FA"_s << false;
    QTest::newRow("level XX") << u"XX"_s << true;
}

void tst_fmMovelogMain::recordChangesOfTheLocationPanel()
{
    QFETCH(QString, juvenileLevel);
    QFETCH(bool, masked);

    // A juvenile booking with no photograph.
    addBooking(u"J1"_s, u"YOUNG"_s, true);
    // The first session runs at FA, so the check-in and the note are made unmasked.
    m_signIn.officer->juvenileLevel = u"FA"_s;
    QVERIFY(open());
    auto *action = child<QAction>(u"actRecordChanges"_s);
    QVERIFY(child<TwwRecordViewPanel>(u"rvLocation"_s)->actions().contains(action));
    QVERIFY(!action->isEnabled()); // no record on display
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    submit(u"J1"_s);
    typeComments(u" Seen by nurse."_s);
    // Saving the note adds a change after the creation.
    child<QPushButton>(u"btnSaveNote"_s)->click();
    // Dropping the window makes the next open() build a new session and window, as a new run of
    // the program would.
    m_station.reset();

    m_signIn.officer->juvenileLevel = juvenileLevel;
    QVERIFY(open());
    // The new window starts under Scan Only, so submitting J1 only displays it.
    submit(u"J1"_s); // Scan Only
    action = child<QAction>(u"actRecordChanges"_s);
    QVERIFY(action->isEnabled());
    // The Change and Officer columns are read back.
    const RecordChangesSeen seen
        = TriggerRecordChanges(action, { TfrmRecordChanges::Change, TfrmRecordChanges::Officer });
    // The creation and the note's change, both by officer 1042.
    QCOMPARE(seen.rows, (QStringList { u"Created 1042"_s, u"Changed 1042"_s }));
    if (masked)
        QCOMPARE(seen.heading, u"[JUVENILE]"_s);
    else
        QVERIFY2(seen.heading.startsWith(u"Booking J1 at INTAKE, checked in "_s),
            qPrintable(seen.heading));
    // Unmasked, the drawn changes include the booking number in quotes.
    if (masked)
        QCOMPARE(seen.drawnChanges, QStringList { u"[JUVENILE]"_s });
    else
        QVERIFY2(seen.drawnChanges.join(u' ').contains(u"\"J1\""_s),
            qPrintable(seen.drawnChanges.join(u'|')));
}

void tst_fmMovelogMain::brokenAuditTrailWarnedOnce()
{
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);
    submit(u"B1"_s);
    // Every audit row's officer number is overwritten, so the trail no longer matches the records.
    m_site->exec(u"JAIL"_s, u"UPDATE AuditLog SET OfficerNo = '9999'"_s);

    // Moves go on; the user hears of the break once.
    chooseCurrentLocation(u"INTAKE"_s);
    // A move from INTAKE to MEDICAL under Check Out, then a note, each after the trail has been
    // tampered with again.
    auto *destination = child<QComboBox>(u"dcbDestinationLocation"_s);
    destination->setCurrentIndex(destination->findText(u"MEDICAL"_s));
    submit(u"B1"_s);
    m_site->exec(u"JAIL"_s, u"UPDATE AuditLog SET OfficerNo = '9999'"_s);
    typeComments(u" Escorted."_s);
    child<QPushButton>(u"btnSaveNote"_s)->click();
    // The note is stored despite the broken trail.
    QCOMPARE(storedComments(u"B1"_s).endsWith(u"Escorted."_s), true);
    QList<Prompt> warnings;
    for (const Prompt &prompt : m_prompts.shown()) {
        if (prompt.kind == PromptKind::Warning)
            warnings << prompt;
    }
    // Only one warning across both actions after the break.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().text.startsWith(
                 u"The audit trail of the location records is broken (audit row "_s),
        qPrintable(warnings.first().text));
}

// An officer never sees a failure to read beside a station that reads again.
void tst_fmMovelogMain::lateArrivalFailureGoesOnceReadAgain()
{
    // Set before open() so the session's late-arrival monitor reads over this connection.
    m_lateArrivalReads = std::make_unique<FailingConnection>();
    m_lateArrivalReads->SetConnectString(m_site->connectString(u"JAIL"_s));
    QVERIFY(open());
    chooseCurrentLocation(u"INTAKE"_s);
    auto *status = child<QStatusBar>(u"sbStatus"_s);
    // The session owns the monitor; rereads are triggered by hand here.
    alerts::LateArrivalMonitor *monitor = m_session->LateArrivals();
    QVERIFY(monitor);
    QCOMPARE(status->currentMessage(), QString());

    // An unreachable connection makes the reread fail, and the status bar says why.
    m_lateArrivalReads->setUnreachable(true);
    monitor->reread();
    const QString failure = status->currentMessage();
    QVERIFY2(failure.startsWith(u"The late arrivals at INTAKE could not be read: Injected: "_s),
        qPrintable(failure));
    monitor->reread(); // still failing: still said
    QCOMPARE(status->currentMessage(), failure);

    m_lateArrivalReads->setUnreachable(false);
    // Reachable again, the next reread clears the message.
    monitor->reread();
    QCOMPARE(status->currentMessage(), QString());
}

void tst_fmMovelogMain::submissionOnTheInMemoryStore_data()
{
    QTest::addColumn<quint64>("gap"); // between keys; 0: pasted
    QTest::addColumn<ScanSource>("source");

    QTest::newRow("typed") << quint64(160) << ScanSource::Typed;
    QTest::newRow("scanned") << quint64(7) << ScanSource::Scanned;
    QTest::newRow("pasted") << quint64(0) << ScanSource::Pasted;
}

void tst_fmMovelogMain::submissionOnTheInMemoryStore()
{
    QFETCH(quint64, gap);
    QFETCH(ScanSource, source);

    // An active check-in at INTAKE for B1234, the one booking the in-memory lookup knows.
    MovelogRecord intake;
    intake.UNIQUEKEY = u"K1"_s;
    intake.MNINo = u"M-B1234"_s;
    intake.BookNo = u"B1234"_s;
    intake.Location = u"INTAKE"_s;
    intake.Status = MovelogStatus::CheckedIn;
    intake.Active = true;
    m_memoryRows = QList { intake };
    QVERIFY(open());
    // Two locations, from the in-memory lookups rather than the site's three.
    QCOMPARE(child<QComboBox>(u"dcbCurrentLocation"_s)->count(), 2);
    chooseCurrentLocation(u"MEDICAL"_s);
    // Checking in at MEDICAL an inmate already checked in at INTAKE asks for confirmation of a
    // forced move.
    QTest::mouseClick(child<QRadioButton>(u"rbCheckIn"_s), Qt::LeftButton);

    auto *booking = child<TwwRecordViewPanel>(u"rvBooking"_s);
    auto *location = child<TwwRecordViewPanel>(u"rvLocation"_s);
    QStringList seen;
    // At every prompt this records the last name, the location and whether a picture is shown.
    m_atPrompt = [&] {
        seen << booking->Text(u"LName"_s) + u'|' + location->Text(u"Location"_s) + u'|'
                + QString::number(child<PhotographView>(u"imgInmPicture"_s)->HasPicture());
    };
    // The confirmation is answered yes.
    m_prompts.answer({ true });
    QApplication::clipboard()->setText(u"B1234"_s);
    keyIn(gap ? u"B1234"_s : QString(), gap);
    m_atPrompt = {};

    // The inmate is on screen, the old location gone, while the forced move is asked about.
    QCOMPARE(seen, QStringList(2, u"JONES||1"_s));
    // The last prompt is the confirmation of the forced move.
    QCOMPARE(m_prompts.shown().last().kind, PromptKind::Confirmation);
    QCOMPARE(location->Text(u"Location"_s), u"MEDICAL"_s);
    // The close and the open carry how the number came; nothing reached the site's tables.
    QCOMPARE(m_memoryStore->writeSources(), QList<ScanSource>(2, source));
    QCOMPARE(m_memoryStore->officer(), (QStringList { u"jdoe"_s, u"1042"_s }));
    // The site's own tables have no active row for B1234.
    QCOMPARE(activeRecords(u"B1234"_s), 0);
}

QTEST_MAIN(tst_fmMovelogMain)
#include "tst_fmMovelogMain.moc"
