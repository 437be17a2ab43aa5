#include "platform/keys/XTestKeySynthesiser.h"

#include <QGuiApplication>
#include <QTest>

// Off X11 (here the offscreen platform, as on a Wayland desktop) no key is
// pressed and the reason names the desktop.
class tst_XTestKeySynthesiser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusesOffX11();
};

void tst_XTestKeySynthesiser::refusesOffX11()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    XTestKeySynthesiser keys;
    QVERIFY(!keys.PressAndRelease(SynthesisedKey::F2));
    QVERIFY(keys.Unavailable().contains(QStringLiteral("(offscreen)")));
    QVERIFY(keys.Unavailable().contains(QStringLiteral("scanning mode")));
}

QTEST_MAIN(tst_XTestKeySynthesiser)
#include "tst_XTestKeySynthesiser.moc"
