#pragma once

#include "platform/files/ProgramFiles.h"
#include "platform/sound/ISoundPlayer.h"

#include <QHash>
#include <QObject>

class QSoundEffect;

// Plays WAV files with QSoundEffect, one effect per file kept for the life of
// the player, so repeated scans do not reload the file.
class SoundEffectPlayer final : public QObject, public ISoundPlayer {
    Q_OBJECT

public:
    // By default the files are the program's own (beside it or installed).
    explicit SoundEffectPlayer(
        ProgramFiles files = ProgramFiles::installed(), QObject *parent = nullptr);

    void play(const QString &fileName) override;

    // The file a name is played from: the first one found, else where it
    // was looked for first.
    QString pathOf(const QString &fileName) const;

private:
    QSoundEffect *effectFor(const QString &fileName);

    ProgramFiles m_files;
    QHash<QString, QSoundEffect *> m_effects;
    QSoundEffect *m_playing = nullptr;
};
