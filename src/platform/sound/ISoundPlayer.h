#pragma once

#include <QString>

// Plays a sound file of the program's folder by name. Never waits: the call
// returns at once, and a sound started while another plays cuts that one off.
class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual void play(const QString &fileName) = 0;
};
