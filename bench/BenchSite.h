#pragma once

#include "platform/sound/ISoundPlayer.h"
#include "platform/ui/IUserPrompts.h"

#include <QString>
#include <QTemporaryDir>

// A station's officer who says Yes to every question; an error box is a
// fault of the benchmark.
class AlwaysYes final : public IUserPrompts {
public:
    void information(const QString &) override { }
    void warning(const QString &) override { }
    void error(const QString &text) override
    {
        qFatal("unexpected error box: %s", qPrintable(text));
    }
    bool confirmation(const QString &) override { return true; }
};

class Silent final : public ISoundPlayer {
public:
    void play(const QString &) override { }
};

// An embedded site whose Movelog holds a given number of rows: closed
// history of many bookings, plus pools of bookings ready for one kind of
// submission each (every booking used once): checked out towards Here
// (normal check-ins), checked in Elsewhere (forced check-ins), and one
// booking, SCAN, checked in Here.
class BenchSite {
public:
    static inline const QString Here = QStringLiteral("BOOKING");
    static inline const QString Elsewhere = QStringLiteral("INTAKE");

    BenchSite(int rows, int poolSize);

    QString dataFolder() const { return m_dir.filePath(QStringLiteral("Data")); }
    QString connectString() const;

    QString nextArriving();
    QString nextForced();

private:
    QTemporaryDir m_dir;
    int m_poolSize;
    int m_arriving = 0;
    int m_forced = 0;
};
