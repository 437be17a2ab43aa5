#include "alerts/LateArrivals.h"

#include "ManualClock.h"

#include <QTest>

using namespace Qt::StringLiterals;
using alerts::Acknowledgement;
using alerts::LateArrivalWatch;
using alerts::Trip;

namespace {

// Checked out at 09:30:15 (the manual clock's start).
const QDateTime Out(QDate(2026, 12, 13), QTime(9, 30, 15));

Trip trip(const QString &key, const QString &last, int transitMinutes, qint64 secondsBefore = 0)
{
    roll::Inmate inmate;
    inmate.bookNo = u"B-"_s + key;
    inmate.lastName = last;
    return { key, inmate, u"BOOKING"_s, u"MEDICAL"_s, Out.addSecs(-secondsBefore), transitMinutes };
}

// "KEY:minutes" for each overdue inmate, in the order listed.
QStringList lateness(const QList<alerts::OverdueInmate> &overdue)
{
    QStringList shown;
    for (const alerts::OverdueInmate &inmate : overdue)
        shown << u"%1:%2"_s.arg(inmate.trip.recordKey).arg(inmate.minutesLate);
    return shown;
}

} // namespace

class tst_LateArrivals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Overdue one second past the transit minutes, as the roll counts it;
    // then a minute late until two whole minutes past.
    void minutesLate_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<int>("late"); // -1: not overdue

        QTest::newRow("a minute before the boundary") << qint64(4 * 60) << -1;
        QTest::newRow("exactly the transit minutes") << qint64(5 * 60) << -1;
        QTest::newRow("a second past the boundary") << qint64(5 * 60 + 1) << 1;
        QTest::newRow("one whole minute past") << qint64(6 * 60) << 1;
        QTest::newRow("just short of two minutes past") << qint64(7 * 60 - 1) << 1;
        QTest::newRow("two whole minutes past") << qint64(7 * 60) << 2;
        QTest::newRow("an hour past") << qint64(65 * 60 + 30) << 60;
    }

    void minutesLate()
    {
        QFETCH(qint64, seconds);
        QFETCH(int, late);
        QCOMPARE(alerts::minutesLate(seconds, 5).value_or(-1), late);
        QCOMPARE(roll::overdueAfter(seconds, 5), late > 0);
    }

    // The station's clock drives the boundary: at exactly the transit
    // minutes nobody is late and the next change is one second on; the
    // alert sounds once for the inmate, however often the station looks.
    void overdueAtTheMinuteBoundary()
    {
        ManualClock clock(Out);
        LateArrivalWatch watch;
        watch.follow({ trip(u"R1"_s, u"ADAMS"_s, 5), trip(u"R2"_s, u"BAKER"_s, 10) }, {});

        clock.advanceSeconds(5 * 60);
        QCOMPARE(lateness(watch.look(clock.now()).overdue), QStringList());
        QCOMPARE(watch.nextChange(clock.now()), Out.addSecs(5 * 60 + 1));

        clock.set(watch.nextChange(clock.now()));
        LateArrivalWatch::Look look = watch.look(clock.now());
        QCOMPARE(lateness(look.overdue), QStringList({ u"R1:1"_s }));
        QCOMPARE(lateness(look.newlyOverdue), QStringList({ u"R1:1"_s }));
        // R1 is two minutes late before R2 becomes late at all.
        QCOMPARE(watch.nextChange(clock.now()), Out.addSecs(7 * 60));

        clock.set(Out.addSecs(10 * 60 + 1));
        look = watch.look(clock.now());
        QCOMPARE(lateness(look.overdue), QStringList({ u"R1:5"_s, u"R2:1"_s }));
        QCOMPARE(lateness(look.newlyOverdue), QStringList({ u"R2:1"_s }));
        QCOMPARE(lateness(watch.look(clock.now()).newlyOverdue), QStringList());
    }

    // An acknowledgement read with the trips marks the inmate, and one made
    // elsewhere before this station saw the inmate late keeps it quiet.
    void acknowledgedInmatesAreMarkedAndQuiet()
    {
        const QDateTime late = Out.addSecs(20 * 60);
        const Acknowledgement known { u"R1"_s, u"SGT1"_s, u"P9"_s, late, u"Escort delayed"_s };
        LateArrivalWatch watch;
        watch.follow({ trip(u"R1"_s, u"ADAMS"_s, 5), trip(u"R2"_s, u"BAKER"_s, 5) }, { known });

        const LateArrivalWatch::Look look = watch.look(late);
        QCOMPARE(lateness(look.overdue), QStringList({ u"R1:15"_s, u"R2:15"_s }));
        QCOMPARE(look.overdue.at(0).acknowledged, std::optional(known));
        QCOMPARE(look.overdue.at(1).acknowledged, std::nullopt);
        QCOMPARE(lateness(look.newlyOverdue), QStringList({ u"R2:15"_s }));
    }

    // An arrival (or a forced check-in elsewhere, or a release) takes the
    // trip out of what the station reads: its alert ends, and with nobody
    // on the way there is nothing to wake up for.
    void arrivalEndsTheAlert()
    {
        LateArrivalWatch watch;
        watch.follow({ trip(u"R1"_s, u"ADAMS"_s, 5, 600) }, {});
        QCOMPARE(lateness(watch.look(Out).overdue), QStringList({ u"R1:5"_s }));

        watch.follow({}, {});
        QCOMPARE(lateness(watch.look(Out).overdue), QStringList());
        QVERIFY(!watch.nextChange(Out).isValid());
    }
};

QTEST_GUILESS_MAIN(tst_LateArrivals)
#include "tst_LateArrivals.moc"
