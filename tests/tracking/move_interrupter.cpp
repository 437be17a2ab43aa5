// Starts a forced move of one booking and stops between the close and the
// open, until it is killed: the store must leave the booking as it was.
// Usage: move_interrupter <JAIL connection string> <booking number>
#include "platform/sql/SqlConnection.h"
#include "tracking/MovelogTableStore.h"

#include <QCoreApplication>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: move_interrupter <connection string> <booking number>\n";
        return 2;
    }
    SqlConnection jail;
    jail.SetConnectString(args[1]);
    MovelogTableStore store(jail);
    const std::optional<MovelogRecord> active = store.FindActive(args[2]);
    if (!active) {
        QTextStream(stderr) << "no active record of " << args[2] << '\n';
        return 1;
    }
    MovelogMoveScope move(store);
    store.Edit(
        *active,
        [](MovelogRecord &record) {
            record.Status = MovelogStatus::History;
            record.Active = false;
        },
        ScanSource::Unknown);
    QTextStream(stdout) << "closed" << Qt::endl;
    for (;;)
        ::pause();
}
