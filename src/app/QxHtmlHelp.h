#pragma once

#include "platform/help/IHelpViewer.h"

#include <QMap>
#include <QString>

#include <memory>

class IFileSystemProbe;
class IUserPrompts;
class QWidget;

// A local copy of a help file that lives on a network file system, and the
// viewer window last opened on it.
struct TQxTempHelpInfo {
    QString TempFileName;
    HelpWindowId HelpWindowHandle = 0;
};

// The handler of every help request of the application: compiled HTML help
// files open in the help viewer; one on a network file system is shown from
// a copy in the temporary folder, made once and removed, with its windows
// closed, when the handler goes.
class TQxHtmlHelp {
public:
    TQxHtmlHelp(IUserPrompts &prompts, IHelpViewer &viewer,
        std::shared_ptr<const IFileSystemProbe> probe = nullptr, QString tempDirectory = {});
    ~TQxHtmlHelp();
    TQxHtmlHelp(const TQxHtmlHelp &) = delete;
    TQxHtmlHelp &operator=(const TQxHtmlHelp &) = delete;

    // The application's help event for its help file. ".HLP" files are left
    // to the platform's own help system (CallHelp), which this platform
    // does not have.
    bool ApplicationOnHelp(quint16 Command, quintptr Data, bool &CallHelp);

    void OpenHTMLHelpFile(
        QWidget *AOwner, const QString &AHelpFileName, quint32 ACommand, quint32 AData);

    // Copies made, by the full path of the help file they copy.
    const QMap<QString, TQxTempHelpInfo> &TempFiles() const { return slTempFiles; }

private:
    QString copyName(const QString &helpFile) const;

    IUserPrompts &FPrompts;
    IHelpViewer &FViewer;
    std::shared_ptr<const IFileSystemProbe> FProbe;
    QString FTempDirectory;
    QMap<QString, TQxTempHelpInfo> slTempFiles;
};

// The system's temporary folder, with a trailing separator when asked for.
QString GetTempDirectory(bool trailingSeparator);

// Copies a file and gives the copy the source's modification time and
// permissions: 0 done; 1 the source cannot be read; 2 the destination cannot
// be created (an existing file is never overwritten); 3 a read error; 4 a
// write error; 5 the source's time cannot be read. A failed copy is removed.
int CopyFileKeepDate(const QString &source, const QString &destination);

// The program's help handler from start to end: installed as the
// application's help event while it exists.
class THtmlHelpInstallation {
public:
    THtmlHelpInstallation(IUserPrompts &prompts, IHelpViewer &viewer);
    ~THtmlHelpInstallation();
    THtmlHelpInstallation(const THtmlHelpInstallation &) = delete;
    THtmlHelpInstallation &operator=(const THtmlHelpInstallation &) = delete;
};

// The program's one help handler while installed.
TQxHtmlHelp *HtmlHelpInstance();
