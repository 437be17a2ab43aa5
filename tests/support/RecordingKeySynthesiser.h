#pragma once

#include "platform/keys/IKeySynthesiser.h"

#include <QList>

// Counts the keys pressed; set a reason to make it refuse like a desktop
// where keys cannot be pressed.
class RecordingKeySynthesiser final : public IKeySynthesiser {
public:
    void refuse(QString reason) { m_unavailable = std::move(reason); }

    bool PressAndRelease(SynthesisedKey key) override
    {
        if (!m_unavailable.isEmpty())
            return false;
        m_pressed.append(key);
        return true;
    }
    QString Unavailable() const override { return m_unavailable; }

    const QList<SynthesisedKey> &pressed() const { return m_pressed; }

private:
    QList<SynthesisedKey> m_pressed;
    QString m_unavailable;
};
