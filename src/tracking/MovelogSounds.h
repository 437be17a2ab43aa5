#pragma once

#include <QString>
#include <QStringList>

// The station's sound files, played by name from the program's folder.
namespace MovelogSounds {

inline QString InvalidInput()
{
    return QStringLiteral("InvalidInput.Wav");
}
inline QString InmateNotFound()
{
    return QStringLiteral("InmateNotFound.Wav");
}
inline QString UnexpectedStatus()
{
    return QStringLiteral("UnexpectedStatus.Wav");
}
inline QString CheckIn()
{
    return QStringLiteral("CheckIn.Wav");
}
inline QString CheckOut()
{
    return QStringLiteral("CheckOut.Wav");
}

// An inmate on the way from or to the station's location is overdue.
inline QString LateArrival()
{
    return QStringLiteral("LateArrival.Wav");
}

// A scan kept in the offline journal: the database could not be reached.
inline QString Offline()
{
    return QStringLiteral("Offline.Wav");
}

// All of them, in the order the station checks that they are present.
inline QStringList All()
{
    return { InvalidInput(), InmateNotFound(), UnexpectedStatus(), CheckIn(), CheckOut(),
        LateArrival(), Offline() };
}

} // namespace MovelogSounds
