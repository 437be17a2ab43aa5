#pragma once

#include "platform/sound/ISoundPlayer.h"

#include <QDir>
#include <QHash>
#include <QObject>

class QSoundEffect;

// Plays WAV files with QSoundEffect, one effect per file kept for the life of
// the player, so repeated scans do not reload the file.
class SoundEffectPlayer final : public QObject, public ISoundPlayer {
    Q_OBJECT

public:
    // By default the files are looked for in the program's folder.
    explicit SoundEffectPlayer(QObject *parent = nullptr);
    explicit SoundEffectPlayer(const QDir &folder, QObject *parent = nullptr);

    void play(const QString &fileName) override;

    // The file a name is played from.
    QString pathOf(const QString &fileName) const;

private:
    QSoundEffect *effectFor(const QString &fileName);

    QDir m_folder;
    QHash<QString, QSoundEffect *> m_effects;
    QSoundEffect *m_playing = nullptr;
};
