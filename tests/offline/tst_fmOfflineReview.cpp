/*
 * Tests the offline status strip and the review window against a Station built on a temporary
 * embedded site and a temporary state folder. Each test keeps scans in station.offline while the
 * server is unreachable, then calls probeNow and answers the probe with std::nullopt, after which
 * the kept scans have replayed and any that need a decision sit in reviewList(). The window gets
 * recording prompts and a recording sound player, so a test can read back what the officer was
 * asked and heard. Grid cells are read through cellText using the window's column constants.
 */
#include "offline/OfflineStatusStrip.h"
#include "offline/fmOfflineReview.h"

#include "OfflineStation.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace offline_test;

// The offline line of the station and the window that works through the
// scans waiting for review.
class tst_fmOfflineReview : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stripFollowsTheStation();
    void listsTheScansWithWhatTheReplayFound();
    void reviewAsksWhatTheLiveScanWouldAsk();
    void discardWantsAReason_data();
    void discardWantsAReason();
    void laterScansOfABookingWaitTheirTurn();
};

namespace {

// An index outside the model is invalid, and its data converts to an empty string, so a missing
// row shows up as a failed text comparison rather than a crash.
QString cellText(const TfrmOfflineReview &window, int row, int column)
{
    return window.Grid()->model()->index(row, column).data().toString();
}

// Two scans of B1 kept offline behind a live check-in at INTAKE: a forced
// check-in at GYM (for review) and a check-out from GYM (waiting behind it).
void keepTwoScansForReview(Station &station, const TemporaryEmbeddedSite &site)
{
    // This live row puts B1 at INTAKE, so the replayed check-in at GYM finds the booking already
    // checked in elsewhere and can only go ahead as a forced check-in.
    site.exec(u"JAIL"_s,
        u"INSERT INTO Movelog (Status, BookNo, Location, Active, CheckInDate, CheckInTime, "
        u"UNIQUEKEY) VALUES (1, 'B1', 'INTAKE', 1, '2026-12-13 00:00:00', "
        u"'1899-12-30 13:00:00', 'LIVE000000000000000001')"_s);
    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"B1"_s, 0, u"GYM"_s));
    JournalEntry out = scan(u"B1"_s, 60, u"GYM"_s);
    out.action = JournalEntry::Action::CheckOut;
    out.destination = u"COURT"_s;
    station.offline->keep(out);
    // After the replay, the check-in stops for review. The check-out is a later scan of the same
    // booking, so it waits behind it.
    station.offline->probeNow();
    station.probe->answer(std::nullopt);
}

} // namespace

void tst_fmOfflineReview::stripFollowsTheStation()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    QWidget window;
    auto *strip = new OfflineStatusStrip(*station.offline, &window);
    // isVisible() is true only once every ancestor is shown, which is why the parent window is
    // shown before the strip is checked.
    window.show();
    auto *label = strip->findChild<QLabel *>(u"lblOffline"_s);
    auto *review = strip->findChild<QPushButton *>(u"btnOfflineReview"_s);
    // With nothing kept and the station reachable, the strip keeps itself hidden.
    QVERIFY(strip->isHidden());

    station.offline->unreachable(u"connection refused"_s);
    station.offline->keep(scan(u"NOSUCH"_s, 0, u"INTAKE"_s));
    QVERIFY(strip->isVisible());
    QCOMPARE(label->text(), station.offline->statusText());
    QVERIFY(label->text().startsWith(u"Offline since"_s));
    QVERIFY(strip->styleSheet().contains(u"#b3261e"_s));
    // While scans only wait to be sent, there is nothing to review yet, so the red strip has no
    // review button.
    QVERIFY(review->isHidden());

    station.offline->probeNow();
    station.probe->answer(std::nullopt);
    // Once the replay leaves a scan that needs a decision, the strip turns amber, counts that scan
    // and offers the review button.
    QCOMPARE(label->text(), u"1 scan waiting for review"_s);
    QVERIFY(strip->styleSheet().contains(u"#f9c74f"_s));
    QVERIFY(review->isVisible());
}

void tst_fmOfflineReview::listsTheScansWithWhatTheReplayFound()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    keepTwoScansForReview(station, site);
    RecordingPrompts prompts;
    RecordingSoundPlayer sounds;
    TfrmOfflineReview window(*station.offline, prompts, sounds, u"SUPERVISOR"_s);
    // Two scans are kept but only one row is listed, because the check-out is held back until the
    // check-in before it is settled.
    QCOMPARE(window.Grid()->model()->rowCount(), 1);
    QCOMPARE(cellText(window, 0, TfrmOfflineReview::BookNo), u"B1"_s);
    QCOMPARE(cellText(window, 0, TfrmOfflineReview::Scan), u"Check In at GYM"_s);
    QCOMPARE(cellText(window, 0, TfrmOfflineReview::Officer), u"jdoe"_s);
    // The Found cell joins the live scan's warning and its question with a newline.
    QCOMPARE(cellText(window, 0, TfrmOfflineReview::Found),
        u"Inmate SMITH is currently checked in at location: (INTAKE).\n"
        u"Force inmate check in at this location (GYM)?"_s);
    // On opening, the window selects the first entry of reviewList(), and that selection is what
    // enables Review.
    QCOMPARE(window.SelectedId(), station.offline->reviewList().first().id);
    QVERIFY(window.findChild<QPushButton *>(u"btnReview"_s)->isEnabled());
}

// Review puts the live scan's warning and question to the officer; a Yes
// applies it, and the check-out held behind it follows at once.
void tst_fmOfflineReview::reviewAsksWhatTheLiveScanWouldAsk()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    keepTwoScansForReview(station, site);
    RecordingPrompts prompts;
    // The single queued true is the Yes given to the confirmation.
    prompts.answer({ true });
    RecordingSoundPlayer sounds;
    TfrmOfflineReview window(*station.offline, prompts, sounds, u"SUPERVISOR"_s);
    QTest::mouseClick(window.findChild<QPushButton *>(u"btnReview"_s), Qt::LeftButton);
    QCOMPARE(prompts.shown(),
        (QList<RecordingPrompts::Prompt> {
            { PromptKind::Warning,
                u"Inmate SMITH is currently checked in at location: (INTAKE)."_s },
            { PromptKind::Confirmation, u"Force inmate check in at this location (GYM)?"_s } }));
    QCOMPARE(sounds.played().last(), u"CheckIn.Wav"_s);
    // The forced check-in and the check-out that follows it are both applied. That leaves no rows,
    // nothing waiting and an empty status text.
    QCOMPARE(window.Grid()->model()->rowCount(), 0);
    QCOMPARE(station.offline->waiting(), 0);
    QCOMPARE(station.offline->statusText(), QString());
    // With no rows there is no selection, so Review turns off.
    QVERIFY(!window.findChild<QPushButton *>(u"btnReview"_s)->isEnabled());
}

void tst_fmOfflineReview::discardWantsAReason_data()
{
    // answer is what the reason question returns, discarded says whether the check-in leaves the
    // list, and told is the one prompt expected, or empty for none.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("discarded");
    QTest::addColumn<QString>("told");
    QTest::newRow("cancelled") << std::optional<QString>() << false << QString();
    // A reason of only blanks counts as no reason, so the scan stays and the officer is told why.
    QTest::newRow("no reason") << std::optional<QString>(u"  "_s) << false
                               << u"A scan is discarded only with a reason."_s;
    QTest::newRow("a reason") << std::optional<QString>(u"Moved on paper"_s) << true << QString();
}

void tst_fmOfflineReview::discardWantsAReason()
{
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, discarded);
    QFETCH(QString, told);
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    keepTwoScansForReview(station, site);
    RecordingPrompts prompts;
    RecordingSoundPlayer sounds;
    TfrmOfflineReview window(*station.offline, prompts, sounds, u"SUPERVISOR"_s);
    QString asked;
    // This replaces the window's reason question with a lambda. It records which booking it was
    // asked about and returns the row's answer. It captures locals by reference, which holds only
    // while this function runs.
    window.SetReasonQuestion([&](const JournalEntry &entry) {
        asked = entry.bookNo;
        return answer;
    });
    // This acts on the selected row, which on opening is the check-in.
    window.DiscardSelected();
    QCOMPARE(asked, u"B1"_s);
    // Only the refused blank reason shows a prompt. A cancel and a real reason both pass silently.
    QCOMPARE(prompts.shown().isEmpty(), told.isEmpty());
    if (!told.isEmpty())
        QCOMPARE(prompts.shown().first().text, told);
    // Discarded: the check-out behind it replays and goes to review itself
    // (the inmate is at INTAKE, not GYM).
    QCOMPARE(window.Grid()->model()->rowCount(), 1);
    QCOMPARE(cellText(window, 0, TfrmOfflineReview::Scan),
        discarded ? u"Check Out from GYM to COURT"_s : u"Check In at GYM"_s);
}

// The list holds one scan of a booking at a time: the next shows once the
// one before it is done, so nobody reviews them out of order.
void tst_fmOfflineReview::laterScansOfABookingWaitTheirTurn()
{
    TemporaryEmbeddedSite site;
    addBookings(site);
    QTemporaryDir state;
    Station station(state, site);
    keepTwoScansForReview(station, site);
    RecordingPrompts prompts;
    // false declines the forced check-in.
    prompts.answer({ false });
    RecordingSoundPlayer sounds;
    TfrmOfflineReview window(*station.offline, prompts, sounds, u"SUPERVISOR"_s);
    window.ReviewSelected();
    QCOMPARE(window.Grid()->model()->rowCount(), 1);
    // A declined scan stays listed, and its Found text now names the reviewer. QVERIFY2 prints
    // that text if the check fails.
    QVERIFY2(cellText(window, 0, TfrmOfflineReview::Found).startsWith(u"Reviewed by SUPERVISOR"_s),
        qPrintable(cellText(window, 0, TfrmOfflineReview::Found)));
    // The declined check-in is neither applied nor discarded, so the check-out behind it stays out
    // of the list.
    QCOMPARE(station.offline->waiting(), 1);
}

QTEST_MAIN(tst_fmOfflineReview)
#include "tst_fmOfflineReview.moc"
