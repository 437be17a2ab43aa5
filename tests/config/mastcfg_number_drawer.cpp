// Draws numbers of series "CAS" for agency "HCSO" through the master
// configuration module on the site in argv[1], argv[2] times, one a line.
#include "MastCfgSite.h"
#include "RecordingPrompts.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString root = QString::fromLocal8Bit(argv[1]);
    const int count = QString::fromLatin1(argv[2]).toInt();
    FakeCurrentUser user;
    RecordingPrompts prompts;
    TdtmMastCfg::Services services;
    services.user = &user;
    services.prompts = &prompts;
    services.probe = std::make_shared<LocalFileSystemProbe>(
        root + QStringLiteral("/Orvik.App/Movelog/movelog"));
    TdtmMastCfg module(nullptr, services);
    QTextStream out(stdout);
    for (int i = 0; i < count; ++i)
        out << module.GetNextNumber(QStringLiteral("CAS"), QStringLiteral("HCSO")) << '\n';
    return prompts.shown().isEmpty() ? 0 : 1;
}
