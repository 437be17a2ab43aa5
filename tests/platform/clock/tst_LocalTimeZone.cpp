/*
 * Checks how NameLocalTimeZone treats TZ. Each row sets or clears TZ, calls it and reads TZ back,
 * then restores the caller's value before comparing. An unset TZ should become the zone file in
 * force, while a name, a file path or an empty value should be left exactly as given.
 */
#include "platform/clock/Clock.h"

#include <QTest>

#include <cstdlib>
#include <optional>

// The zone a program runs in is named once at start: a TZ the user set
// stays, and a missing one becomes the zone file in force.
class tst_LocalTimeZone : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesTheZoneInForceOnlyWhenNoneIsNamed_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("given");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("none") << std::optional<QByteArray>() << QByteArray(":/etc/localtime");
        QTest::newRow("a zone") << std::optional<QByteArray>("America/Chicago")
                                << QByteArray("America/Chicago");
        QTest::newRow("a zone file") << std::optional<QByteArray>(":/usr/share/zoneinfo/UTC")
                                     << QByteArray(":/usr/share/zoneinfo/UTC");
        // An empty TZ is set, not missing, so it must stay set and empty.
        QTest::newRow("empty, which is UTC") << std::optional<QByteArray>("") << QByteArray("");
    }

    void namesTheZoneInForceOnlyWhenNoneIsNamed()
    {
        QFETCH(std::optional<QByteArray>, given);
        QFETCH(QByteArray, expected);

        // getenv is asked first because qgetenv returns an empty array both when TZ is unset and
        // when it is empty, and the empty row needs the two kept apart.
        const std::optional<QByteArray> saved
            = std::getenv("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;
        if (given)
            setenv("TZ", given->constData(), 1);
        else
            unsetenv("TZ");

        NameLocalTimeZone();
        const std::optional<QByteArray> named
            = std::getenv("TZ") ? std::optional<QByteArray>(qgetenv("TZ")) : std::nullopt;

        if (saved)
            setenv("TZ", saved->constData(), 1);
        else
            unsetenv("TZ");
        // The C library is made to re-read the restored TZ, and all of this happens before the
        // checks, because a failing QVERIFY or QCOMPARE returns at once and would skip it.
        tzset();
        QVERIFY(named);
        QCOMPARE(*named, expected);
    }
};

// No application object is needed, since only the environment is touched.
QTEST_APPLESS_MAIN(tst_LocalTimeZone)
#include "tst_LocalTimeZone.moc"
