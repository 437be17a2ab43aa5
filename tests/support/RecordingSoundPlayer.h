#pragma once

#include "platform/sound/ISoundPlayer.h"

#include <QStringList>

// Records the file names played, in order.
class RecordingSoundPlayer final : public ISoundPlayer {
public:
    void play(const QString &fileName) override { m_played.append(fileName); }
    const QStringList &played() const { return m_played; }

private:
    QStringList m_played;
};
