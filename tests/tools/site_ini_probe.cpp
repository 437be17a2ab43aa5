// Stands in for the installed station: prints the site INI file the
// station's search finds from the folder it was started in, then the
// arguments it was given, one a line.
#include "config/IniFile.h"
#include "config/OrvikCfg.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    try {
        out << QFileInfo(LocateOrvikIni(QString())).canonicalFilePath() << '\n';
    } catch (const EIniFileException &error) {
        QTextStream(stderr) << error.message() << '\n';
        return 1;
    }
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        out << argument << '\n';
    return 0;
}
