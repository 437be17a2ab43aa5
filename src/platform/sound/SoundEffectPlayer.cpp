/*
 * Plays named files through QSoundEffect objects cached per name and parented to the player. play
 * stops the effect in m_playing when it is a different one, restarts the requested effect and
 * remembers it.
 */
#include "SoundEffectPlayer.h"

#include <QSoundEffect>
#include <QUrl>

SoundEffectPlayer::SoundEffectPlayer(ProgramFiles files, QObject *parent)
    : QObject(parent)
    , m_files(std::move(files))
{
}

QString SoundEffectPlayer::pathOf(const QString &fileName) const
{
    const QString found = m_files.find(fileName);
    // When nothing is found, the first candidate path is used, or an empty string if there is no
    // candidate.
    return found.isEmpty() ? m_files.candidates(fileName).value(0) : found;
}

void SoundEffectPlayer::play(const QString &fileName)
{
    QSoundEffect *effect = effectFor(fileName);
    if (m_playing && m_playing != effect)
        m_playing->stop();
    // Restarting the same sound begins it again rather than being ignored.
    effect->stop();
    effect->play();
    m_playing = effect;
}

QSoundEffect *SoundEffectPlayer::effectFor(const QString &fileName)
{
    QSoundEffect *&effect = m_effects[fileName];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(pathOf(fileName)));
    }
    return effect;
}
