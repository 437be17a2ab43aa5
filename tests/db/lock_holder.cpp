// Holds the record lock of one row until it is killed, for the lock tests.
// Usage: lock_holder <connection string> <table> <UniqueKey>
#include "db/QxMSAccess.h"
#include "platform/sql/SqlConnection.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        QTextStream(stderr) << "usage: lock_holder <connection string> <table> <UniqueKey>\n";
        return 2;
    }
    SqlConnection connection;
    connection.SetConnectString(args[1]);
    connection.Open();
    TQxMSTable table;
    table.SetConnection(&connection);
    table.SetTableName(args[2]);
    table.Open();
    if (!table.Locate(QStringLiteral("UniqueKey"), args[3])) {
        QTextStream(stderr) << "no row with UniqueKey " << args[3] << '\n';
        return 1;
    }
    table.Edit();
    QTextStream(stdout) << "locked" << Qt::endl;
    for (;;)
        ::pause();
}
