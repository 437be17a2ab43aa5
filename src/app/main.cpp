// Movelog: the scan station of the jail-management suite.
#include "CommandLineSignIn.h"

#include "platform/Exception.h"
#include "platform/keys/XTestKeySynthesiser.h"
#include "platform/sound/SoundEffectPlayer.h"
#include "platform/ui/GuiBusyCursor.h"
#include "platform/ui/MessageBoxPrompts.h"
#include "tracking/fmMovelogMain.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Movelog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MOVELOG_VERSION));
    InstallGuiBusyCursor();

    CommandLineSignIn signIn(app.arguments());
    if (!signIn.HasParameters()) {
        // The login dialog is not part of the program yet.
        QTextStream(stderr) << "usage: movelog <login name> <access level>\n";
        return 2;
    }

    MessageBoxPrompts prompts;
    SoundEffectPlayer sounds;
    XTestKeySynthesiser keys;
    try {
        TfrmMovelogMain station(
            { .prompts = prompts, .sounds = sounds, .keys = keys, .signIn = signIn });
        prompts.setParentWindow(&station);
        if (!station.FormCreate())
            return 0;
        station.show();
        return app.exec();
    } catch (const Exception &error) {
        prompts.error(error.message());
        return 1;
    }
}
