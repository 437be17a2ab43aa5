/*
 * Handles the application's help requests through one shared handler. THtmlHelpInstallation
 * creates that handler and points the application's help event at a lambda, which passes each
 * request to ApplicationOnHelp and then to OpenHTMLHelpFile. A compiled help file on a network
 * volume is copied to a free name in the temporary folder by copyName and CopyFileKeepDate. Each
 * copy is recorded in slTempFiles by the full source path, so later requests reuse it. When the
 * handler is destroyed it closes the recorded windows and then deletes the copies.
 */
#include "QxHtmlHelp.h"

#include "config/FileSystemProbe.h"
#include "platform/Application.h"
#include "platform/QuotedStr.h"
#include "platform/ui/IUserPrompts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

namespace {

// A function-local static, created on first use; the installation, the help-event lambda and
// HtmlHelpInstance all share it.
std::unique_ptr<TQxHtmlHelp> &instance()
{
    static std::unique_ptr<TQxHtmlHelp> help;
    return help;
}

// Compares the upper-cased text after the last dot, so "guide.chm" matches "CHM"; the extension
// passed in must already be upper case.
bool hasExtension(const QString &fileName, const char *extension)
{
    return QFileInfo(fileName).suffix().toUpper() == QLatin1String(extension);
}

} // namespace

// A null probe falls back to the system probe. An empty temporary directory means the system one;
// a given one is made absolute and always gets a trailing '/'.
TQxHtmlHelp::TQxHtmlHelp(IUserPrompts &prompts, IHelpViewer &viewer,
    std::shared_ptr<const IFileSystemProbe> probe, QString tempDirectory)
    : FPrompts(prompts)
    , FViewer(viewer)
    , FProbe(probe ? std::move(probe) : IFileSystemProbe::system())
    , FTempDirectory(tempDirectory.isEmpty() ? GetTempDirectory(true)
                                             : QDir(tempDirectory).absolutePath() + u'/')
{
}

// All windows are closed in a first pass before any copy is deleted, so no window still shows a
// file that is gone. Failed deletions are ignored.
TQxHtmlHelp::~TQxHtmlHelp()
{
    for (const TQxTempHelpInfo &copy : std::as_const(slTempFiles))
        FViewer.Close(copy.HelpWindowHandle);
    for (const TQxTempHelpInfo &copy : std::as_const(slTempFiles))
        QFile::remove(copy.TempFileName);
}

// Always answers true. A HELP_CONTEXT command opens the topic whose id is Data, cut to 32 bits.
// Any other command opens the table of contents.
bool TQxHtmlHelp::ApplicationOnHelp(quint16 Command, quintptr Data, bool &CallHelp)
{
    const QString helpFile = Application::HelpFile();
    if (hasExtension(helpFile, "HLP")) {
        CallHelp = true;
        return true;
    }
    CallHelp = false;
    QWidget *owner = QApplication::activeWindow();
    OpenHTMLHelpFile(owner, helpFile,
        Command == Application::HELP_CONTEXT ? IHelpViewer::HH_DISPLAY_TOPIC
                                             : IHelpViewer::HH_DISPLAY_TOC,
        quint32(Data));
    return true;
}

void TQxHtmlHelp::OpenHTMLHelpFile(
    QWidget *AOwner, const QString &AHelpFileName, quint32 ACommand, quint32 AData)
{
    const QString F = QFileInfo(AHelpFileName).absoluteFilePath();
    // An empty name or a path that is not a regular file, such as a folder, is reported as not
    // found.
    if (AHelpFileName.isEmpty() || !QFileInfo(F).isFile()) {
        FPrompts.error(QStringLiteral("Help file ") + QuotedStr(F) + QStringLiteral(" not found."));
        return;
    }
    // A copy that still exists is reopened and its stored window is replaced. If the copy has
    // vanished, its entry is dropped and a new copy is attempted below.
    if (auto entry = slTempFiles.find(F); entry != slTempFiles.end()) {
        if (QFileInfo::exists(entry->TempFileName)) {
            entry->HelpWindowHandle = FViewer.Open(AOwner, entry->TempFileName, ACommand, AData);
            return;
        }
        slTempFiles.erase(entry);
    }
    // Only CHM files on a network volume are copied. If the copy fails, control falls through and
    // the original file is opened.
    if (hasExtension(F, "CHM")
        && volumeKindOf(*FProbe, F) == IFileSystemProbe::VolumeKind::Network) {
        const QString copy = copyName(F);
        if (CopyFileKeepDate(F, copy) == 0) {
            const HelpWindowId window = FViewer.Open(AOwner, copy, ACommand, AData);
            slTempFiles.insert(F, { copy, window });
            return;
        }
    }
    FViewer.Open(nullptr, F, ACommand, AData);
}

// With the folder "/tmp/" and "Guide.chm", the first candidate is "/tmp/Guide.chm". If that name
// is taken, "/tmp/Guide0.CHM" is tried, then "/tmp/Guide1.CHM", and so on. The name can still be
// taken before the copy is created, in which case CopyFileKeepDate returns 2.
QString TQxHtmlHelp::copyName(const QString &helpFile) const
{
    const QFileInfo file(helpFile);
    QString name = FTempDirectory + file.fileName();
    for (int counter = 0; QFileInfo::exists(name); ++counter)
        name = FTempDirectory + file.completeBaseName() + QString::number(counter)
            + QStringLiteral(".CHM");
    return name;
}

QString GetTempDirectory(bool trailingSeparator)
{
    const QString folder = QDir::tempPath();
    return trailingSeparator && !folder.endsWith(u'/') ? folder + u'/' : folder;
}

// Copies in 4096-byte blocks and stops at the first short block. A 10000-byte file is read as
// 4096, 4096 and 1808 bytes. An 8192-byte file ends with an empty third read. Data is flushed
// before the time is stamped, so no buffered write changes it afterwards. Failures to set the time
// or the permissions are ignored and still give 0.
int CopyFileKeepDate(const QString &source, const QString &destination)
{
    const QFileInfo sourceInfo(source);
    QFile in(source);
    if (!sourceInfo.exists() || !in.open(QIODevice::ReadOnly))
        return 1;
    // The temporary folder is shared: never write through a name someone
    // else made meanwhile.
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return 2;
    auto fail = [&out](int code) {
        out.close();
        out.remove();
        return code;
    };
    constexpr qint64 kBlock = 4096;
    for (;;) {
        const QByteArray block = in.read(kBlock);
        if (in.error() != QFileDevice::NoError)
            return fail(3);
        if (out.write(block) != block.size())
            return fail(4);
        if (block.size() < kBlock)
            break;
    }
    if (!out.flush())
        return fail(4);
    const QDateTime modified = sourceInfo.lastModified();
    if (!modified.isValid())
        return fail(5);
    out.setFileTime(modified, QFileDevice::FileModificationTime);
    out.setPermissions(sourceInfo.permissions());
    return 0;
}

// Creates a handler only when none exists yet. The lambda looks up the instance at each call, not
// at installation.
THtmlHelpInstallation::THtmlHelpInstallation(IUserPrompts &prompts, IHelpViewer &viewer)
{
    if (!instance())
        instance() = std::make_unique<TQxHtmlHelp>(prompts, viewer);
    Application::SetOnHelp([](quint16 command, quintptr data, bool &callHelp) {
        return instance()->ApplicationOnHelp(command, data, callHelp);
    });
}

// The help event is detached first, so no request reaches the handler once it is deleted.
// Resetting it closes its windows and deletes its copies.
THtmlHelpInstallation::~THtmlHelpInstallation()
{
    Application::SetOnHelp({});
    instance().reset();
}

TQxHtmlHelp *HtmlHelpInstance()
{
    return instance().get();
}
