// A window whose button raises an error nobody catches, with the reporter
// installed as the program installs it; its report goes to a port where
// nothing listens. usage: crash_dialog_demo STATE_FOLDER
#include "platform/Exception.h"
#include "platform/crash/CrashApplication.h"
#include "platform/ui/MessageBoxPrompts.h"

#include <QMainWindow>
#include <QPushButton>
#include <QTimer>

int main(int argc, char **argv)
{
    CrashReporter reporter(QString::fromLocal8Bit(argv[argc - 1]));
    CrashApplication app(argc, argv, reporter);
    QApplication::setApplicationDisplayName(QStringLiteral("Movelog"));
    WebDelivery &web = reporter.BuiltInOptions().Web;
    web.Active = true;
    web.URL = QStringLiteral("http://127.0.0.1/Scripts/EurekaDispatcher.exe");
    web.Port = 1;
    reporter.BuiltInOptions().AutoCloseDialogSecs = 30;
    reporter.BuiltInOptions().DialogOptions.include(DialogOption::edoShowInTopMostMode);
    MessageBoxPrompts prompts;
    app.InstallCrashReporter(prompts);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Scan station"));
    auto *scan = new QPushButton(QStringLiteral("Scan"));
    QObject::connect(scan, &QPushButton::clicked,
        [] { throw Exception(QStringLiteral("Booking 2024-0001 could not be read.")); });
    window.setCentralWidget(scan);
    window.resize(400, 200);
    window.show();
    QTimer::singleShot(300, scan, &QPushButton::click);
    return app.exec();
}
