#pragma once

#include "offline/OfflineScans.h"

#include "tracking/JailReplayLedger.h"
#include "tracking/MovelogTableStore.h"
#include "tracking/StationLookups.h"
#include "tracking/StationSession.h"

#include "FailingConnection.h"
#include "FakeStationSignIn.h"
#include "ManualClock.h"
#include "RecordingPrompts.h"
#include "RecordingSoundPlayer.h"
#include "TemporaryEmbeddedSite.h"

#include <QTemporaryDir>

// What the offline suites share: a station on an embedded site whose
// connection can be cut and whose probe answers when the test says so.
namespace offline_test {

using namespace Qt::StringLiterals;

inline const QDateTime Morning(QDate(2026, 12, 13), QTime(14, 2, 5));

// Answers when the test says so.
class ManualProbe final : public IDatabaseProbe {
public:
    void probe(Answer answer) override
    {
        ++asked;
        m_answer = std::move(answer);
    }
    bool probing() const override { return bool(m_answer); }

    void answer(const std::optional<QString> &failure)
    {
        Answer answer = std::exchange(m_answer, {});
        answer(failure);
    }

    int asked = 0;

private:
    Answer m_answer;
};

inline JournalEntry scan(const QString &bookNo, int secondsAfterMorning, const QString &current)
{
    JournalEntry e;
    e.bookNo = bookNo;
    e.action = JournalEntry::Action::CheckIn;
    e.currentLocation = current;
    e.scannedAt = Morning.addSecs(secondsAfterMorning);
    e.officerNo = u"1001"_s;
    e.officerName = u"jdoe"_s;
    e.loginName = u"JDOE"_s;
    return e;
}

// A station session whose records, lookups and ledger are read and written
// over a connection the test can cut (the session's own JAIL connection
// stays unused); its configuration comes from `iniPath`.
struct SessionOverConnection {
    SessionOverConnection(
        const QString &connectString, const QString &iniPath, const IClock &clockToUse)
        : clock(clockToUse)
    {
        jail.SetConnectString(connectString);
        session = std::make_unique<StationSession>(
            StationSessionServices {
                .prompts = prompts, .sounds = sounds, .signIn = signIn, .clock = clock },
            iniPath, [this](TQxSQLDatabase &) {
                auto store = std::make_unique<MovelogTableStore>(jail);
                auto replays = std::make_unique<JailReplayLedger>(jail, *store, clock);
                ledger = replays.get();
                return StationData { std::move(store), std::make_unique<JailBookQueryLookup>(jail),
                    std::make_unique<StationLookups>(jail), {}, {}, std::move(replays) };
            });
    }

    const IClock &clock;
    FailingConnection jail;
    RecordingPrompts prompts;
    RecordingSoundPlayer sounds;
    FakeStationSignIn signIn;
    IReplayLedger *ledger = nullptr; // the session's
    std::unique_ptr<StationSession> session;
};

// A station on an embedded site whose connection can be cut, with its
// journal in a state folder of its own.
struct Station {
    explicit Station(QTemporaryDir &state, const TemporaryEmbeddedSite &site)
        : over(site.connectString(u"JAIL"_s), site.iniPath(), clock)
        , jail(over.jail)
    {
        auto manual = std::make_unique<ManualProbe>();
        probe = manual.get();
        over.session->KeepScansOffline(
            std::make_unique<OfflineJournal>(state.filePath(u"offline.journal"_s)),
            std::move(manual), 24);
        offline = over.session->Offline();
    }

    ManualClock clock { Morning.addSecs(600) };
    SessionOverConnection over;
    FailingConnection &jail;
    ManualProbe *probe = nullptr;
    OfflineScans *offline = nullptr; // the session's
};

inline void addBookings(const TemporaryEmbeddedSite &site)
{
    for (const QString &bookNo : { u"B1"_s, u"B2"_s })
        site.exec(u"JAIL"_s,
            u"INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, 'SMITH', ?)"_s,
            { bookNo, bookNo, bookNo + u"-KEY"_s });
}

} // namespace offline_test
