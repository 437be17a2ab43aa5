// Shows the real login dialog on whatever display it is given and prints
// what came back: confirmed|user name|password length|change asked for.
#include "access/fmLoginDialog.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const LoginDialogEntries entries = ExecuteLoginDialog(QStringLiteral("Movelog"), true);
    QTextStream(stdout) << int(entries.confirmed) << '|' << entries.userName << '|'
                        << entries.password.size() << '|' << int(entries.requestChangePassword)
                        << '\n';
    return 0;
}
