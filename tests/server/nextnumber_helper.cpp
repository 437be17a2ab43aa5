// Draws numbers of series "CAS" for agency "DEMO" from the site in argv[1],
// argv[2] times, and prints each on a line of its own.
#include "server/EmbeddedServer.h"
#include "server/EmbeddedSite.h"
#include "server/Schema.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLatin1(argv[2]).toInt();
    server::EmbeddedConnection connection(server::databaseFilePath(folder, server::Db::Cfg));
    QTextStream out(stdout);
    for (int i = 0; i < count; ++i) {
        server::RoutineParameters params;
        for (const char *name :
            { "RETURN_VALUE", "NumberType", "Agency", "ServerKey", "NextNumber" })
            params << server::RoutineParameter { QString::fromLatin1(name), QMetaType::QString, 0,
                server::ParamDirection::Input, QVariant() };
        params[1].value = QStringLiteral("CAS");
        params[2].value = QStringLiteral("DEMO");
        server::callRoutine(connection.db(), QStringLiteral("qxsp_GetNextNumber;1"), params);
        if (params[0].value.toInt() != 0)
            return 1;
        out << params[4].value.toString() << '\n';
    }
    return 0;
}
