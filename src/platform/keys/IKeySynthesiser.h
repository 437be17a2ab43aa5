#pragma once

#include <QString>

// The keys the program presses for other programs.
enum class SynthesisedKey { F2 };

// Presses and releases a key system-wide, so it reaches whichever window has
// the keyboard focus (the scanner's trigger key).
class IKeySynthesiser {
public:
    virtual ~IKeySynthesiser() = default;

    // False when keys cannot be pressed on this desktop; Unavailable() says why.
    virtual bool PressAndRelease(SynthesisedKey key) = 0;
    virtual QString Unavailable() const = 0;
};
