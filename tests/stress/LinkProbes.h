// Two one-shot station processes the outage run starts after the journal
// stations, each in the namespace whose link it then takes down for good:
// they prove that a station gives up on a reply lost with its link, and
// that the server lets go of a record lock held by a station cut off.
#pragma once

// station_stress --await-reply: a statement whose reply the server sends
// while the station's link is down: the station must give up on it then,
// not wait until the link comes back. Prints "open" once its session is open
// and the statement about to go, then "lost" when the connection gave up,
// or "returned" when the reply came (exit 1).
int awaitReply();

// station_stress --hold-lock: prints "locked" once it holds a record lock,
// then waits to be killed; the server must end its session, and the lock
// with it, once its link is gone.
int holdLock();
