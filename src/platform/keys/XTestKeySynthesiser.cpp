/*
 * Presses and releases keys by sending fake key events to the X server through the XTest
 * extension. The constructor decides once whether this can work. Outside the xcb platform, without
 * a reachable display, or without the extension, it stores a reason in m_unavailable, and
 * PressAndRelease refuses while that reason is non-empty. The display connection lives in the
 * private Display holder and is closed when the synthesiser is destroyed.
 */
#include "XTestKeySynthesiser.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Holds the raw connection so the unique_ptr closes it; a null handle (not xcb, or the open
// failed) is left alone.
struct XTestKeySynthesiser::Display {
    ::Display *handle = nullptr;
    ~Display()
    {
        if (handle)
            XCloseDisplay(handle);
    }
};

XTestKeySynthesiser::XTestKeySynthesiser()
    : m_display(std::make_unique<Display>())
{
    // Only a program on the X server can press keys that its windows get.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        m_unavailable = QStringLiteral("This desktop (%1) does not let programs press keys, so "
                                       "scanning mode cannot trigger the scanner here.")
                            .arg(QGuiApplication::platformName());
        return;
    }
    m_display->handle = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!m_display->handle) {
        m_unavailable = QStringLiteral("Cannot reach the X display \"%1\" to press keys.")
                            .arg(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    } else if (!XTestQueryExtension(m_display->handle, &event, &error, &major, &minor)) {
        m_unavailable = QStringLiteral(
            "The X server lacks the XTest extension, so scanning mode cannot press keys.");
    }
}

XTestKeySynthesiser::~XTestKeySynthesiser() = default;

bool XTestKeySynthesiser::PressAndRelease(SynthesisedKey key)
{
    if (!m_unavailable.isEmpty())
        return false;
    KeySym symbol = XK_F2;
    switch (key) {
    case SynthesisedKey::F2:
        symbol = XK_F2;
        break;
    }
    // The keysym becomes a keycode in the server's current keyboard map. The press and the release
    // go out with CurrentTime, and XFlush sends both at once instead of leaving them in Xlib's
    // output buffer.
    const KeyCode code = XKeysymToKeycode(m_display->handle, symbol);
    XTestFakeKeyEvent(m_display->handle, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display->handle, code, False, CurrentTime);
    XFlush(m_display->handle);
    return true;
}
