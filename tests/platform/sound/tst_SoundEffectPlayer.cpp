#include "platform/sound/SoundEffectPlayer.h"

#include <QFileInfo>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Plays the station's own sound files; playback state is read at once,
// nothing waits for audio.
class tst_SoundEffectPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filesComeFromTheGivenFolder();
    void aFileMissingFromTheFirstFolderComesFromTheNext();
    void aNewSoundCutsTheOldOneOff();

private:
    QSoundEffect *effectOf(const SoundEffectPlayer &player, const QString &fileName) const;
    const QDir m_resources { QStringLiteral(MOVELOG_RESOURCES_DIR) };
};

QSoundEffect *tst_SoundEffectPlayer::effectOf(
    const SoundEffectPlayer &player, const QString &fileName) const
{
    for (QSoundEffect *effect : player.findChildren<QSoundEffect *>()) {
        if (effect->source() == QUrl::fromLocalFile(m_resources.filePath(fileName)))
            return effect;
    }
    return nullptr;
}

void tst_SoundEffectPlayer::filesComeFromTheGivenFolder()
{
    const SoundEffectPlayer player(ProgramFiles({ m_resources.path() }));
    QCOMPARE(player.pathOf(u"CheckIn.Wav"_s), m_resources.filePath(u"CheckIn.Wav"_s));
    QVERIFY(QFileInfo::exists(player.pathOf(u"CheckIn.Wav"_s)));
}

void tst_SoundEffectPlayer::aFileMissingFromTheFirstFolderComesFromTheNext()
{
    const QTemporaryDir besideProgram;
    const SoundEffectPlayer player(ProgramFiles({ besideProgram.path(), m_resources.path() }));
    QCOMPARE(player.pathOf(u"CheckOut.Wav"_s), m_resources.filePath(u"CheckOut.Wav"_s));
    // Found nowhere, it is played from the first place it was looked for.
    QCOMPARE(
        player.pathOf(u"Missing.Wav"_s), QDir(besideProgram.path()).filePath(u"Missing.Wav"_s));
}

void tst_SoundEffectPlayer::aNewSoundCutsTheOldOneOff()
{
    SoundEffectPlayer player(ProgramFiles({ m_resources.path() }));

    player.play(u"UnexpectedStatus.Wav"_s);
    QSoundEffect *first = effectOf(player, u"UnexpectedStatus.Wav"_s);
    QVERIFY(first);
    QVERIFY(first->isPlaying());

    player.play(u"CheckIn.Wav"_s);
    QSoundEffect *second = effectOf(player, u"CheckIn.Wav"_s);
    QVERIFY(second);
    QVERIFY(second->isPlaying());
    QVERIFY(!first->isPlaying());

    // Played again, a sound reuses its effect.
    player.play(u"UnexpectedStatus.Wav"_s);
    QCOMPARE(player.findChildren<QSoundEffect *>().size(), 2);
    QVERIFY(first->isPlaying());
    QVERIFY(!second->isPlaying());

    // Qt's sample cache loads on a thread of its own; one still starting
    // when the process exits is never told to stop, and the exit waits for
    // it for ever.
    for (const QSoundEffect *effect : { first, second })
        QTRY_VERIFY(effect->status() != QSoundEffect::Loading);
}

QTEST_MAIN(tst_SoundEffectPlayer)
#include "tst_SoundEffectPlayer.moc"
