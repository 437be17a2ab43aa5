#pragma once

#include "platform/keys/IKeySynthesiser.h"

#include <memory>

// Key presses through the X server's XTest extension. On a desktop without
// an X server (Wayland sessions, no display) keys cannot be pressed.
class XTestKeySynthesiser final : public IKeySynthesiser {
public:
    XTestKeySynthesiser();
    ~XTestKeySynthesiser() override;

    bool PressAndRelease(SynthesisedKey key) override;
    QString Unavailable() const override { return m_unavailable; }

private:
    struct Display;
    std::unique_ptr<Display> m_display;
    QString m_unavailable;
};
