// Movelog: the scan station of the jail-management suite.
#include "CommandLineSignIn.h"
#include "QxHtmlHelp.h"
#include "fmAbout.h"

#include "platform/Application.h"
#include "platform/Exception.h"
#include "platform/help/ChmHelpViewer.h"
#include "platform/keys/XTestKeySynthesiser.h"
#include "platform/sound/SoundEffectPlayer.h"
#include "platform/ui/GuiBusyCursor.h"
#include "platform/ui/MessageBoxPrompts.h"
#include "platform/version/VersionInfo.h"
#include "tracking/fmMovelogMain.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Movelog"));
    // The version the status bar and the login history show: the program's own.
    QCoreApplication::setApplicationVersion(
        TVersionInfo(QCoreApplication::applicationFilePath()).FileVersion());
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
    ChmHelpViewer helpViewer(prompts);
    const THtmlHelpInstallation help(prompts, helpViewer);
    try {
        TfrmMovelogMain station(
            { .prompts = prompts, .sounds = sounds, .keys = keys, .signIn = signIn });
        prompts.setParentWindow(&station);
        station.ShowAboutBox = [] { ShowAboutBox(); };
        station.ShowHelp = [](const QString &helpFile) {
            Application::SetHelpFile(helpFile);
            Application::HelpCommand(Application::HELP_CONTENTS, 0);
        };
        if (!station.FormCreate())
            return 0;
        station.show();
        return app.exec();
    } catch (const Exception &error) {
        prompts.error(error.message());
        return 1;
    }
}
