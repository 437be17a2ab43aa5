#include "SoundEffectPlayer.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

SoundEffectPlayer::SoundEffectPlayer(QObject *parent)
    : SoundEffectPlayer(QDir(QCoreApplication::applicationDirPath()), parent)
{
}

SoundEffectPlayer::SoundEffectPlayer(const QDir &folder, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
{
}

QString SoundEffectPlayer::pathOf(const QString &fileName) const
{
    return m_folder.filePath(fileName);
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
