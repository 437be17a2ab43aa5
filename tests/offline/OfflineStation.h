#pragma once

#include "tracking/JailReplayLedger.h"
#include "offline/OfflineScans.h"

#include "tracking/MovelogTableStore.h"

#include "FailingConnection.h"
#include "ManualClock.h"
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

// A station on an embedded site whose connection can be cut, with its
// journal in a state folder of its own.
struct Station {
    explicit Station(QTemporaryDir &state, const TemporaryEmbeddedSite &site)
    {
        jail.SetConnectString(site.connectString(u"JAIL"_s));
        auto manual = std::make_unique<ManualProbe>();
        probe = manual.get();
        offline = std::make_unique<OfflineScans>(
            std::make_unique<OfflineJournal>(state.filePath(u"offline.journal"_s)), store, bookings,
            ledger, std::move(manual), clock, 24);
    }

    FailingConnection jail;
    MovelogTableStore store { jail };
    JailBookQueryLookup bookings { jail };
    ManualClock clock { Morning.addSecs(600) };
    JailReplayLedger ledger { jail, store, clock };
    ManualProbe *probe = nullptr;
    std::unique_ptr<OfflineScans> offline;
};

inline void addBookings(const TemporaryEmbeddedSite &site)
{
    for (const QString &bookNo : { u"B1"_s, u"B2"_s })
        site.exec(u"JAIL"_s,
            u"INSERT INTO JailBook (KIVID, BookNo, LName, UNIQUEKEY) VALUES (?, ?, 'SMITH', ?)"_s,
            { bookNo, bookNo, bookNo + u"-KEY"_s });
}

} // namespace offline_test
