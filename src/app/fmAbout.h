#pragma once

#include "platform/ui/utThemeSupport.h"
#include "platform/version/LoadedModules.h"
#include "platform/version/VersionInfo.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class IFileSystemProbe;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The about box: program group, module, version, site INI file and data
// access of the running program; a second page lists the modules loaded
// into the process, sortable by any column.
class TfrmAbout : public TVelmoraThemeForm {
    Q_OBJECT

public:
    // The modules of the process, or nothing when they cannot be listed.
    using ModuleSnapshot = std::function<std::optional<QList<LoadedModule>>()>;

    explicit TfrmAbout(QWidget *parent = nullptr,
        std::shared_ptr<const IFileSystemProbe> probe = nullptr, ModuleSnapshot snapshot = {});

    QString Filename() const { return FFilename; }
    // Stored as the full path with the letter case the disk has.
    void setFilename(const QString &fileName);

    int SortColumn() const { return iSortColumn; }
    bool SortDescending() const { return bSortDescending; }

    // Fills the first page when the box is shown.
    void FormShow() override;
    void btnFileVersionsClick();
    void btnOk2Click();
    // <0, 0, >0 as Item1 sorts before, with or after Item2.
    int lvFileVersionsCompare(const QTreeWidgetItem *Item1, const QTreeWidgetItem *Item2) const;
    void lvFileVersionsColumnClick(int Column);

    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void sortFileVersions();

    std::shared_ptr<const IFileSystemProbe> FProbe;
    ModuleSnapshot FSnapshot;
    TVersionInfo RzVersionInfo;
    QString FFilename;
    int iSortColumn = 0;
    bool bSortDescending = false;

    QStackedWidget *pcAbout;
    QWidget *tsAbout;
    QWidget *tsFileVersions;
    QLabel *lblPROGRAM_GROUP;
    QLabel *lblMODULE_NAME;
    QLabel *lblVERSION_NO;
    QFrame *pnlParentAppInfo;
    QLabel *lblParentAppInfo;
    QLabel *lblOrvikIni;
    QLabel *lblDBAccessTypes;
    QPlainTextEdit *mmCopyright;
    QPlainTextEdit *MemoWARN;
    QTreeWidget *lvFileVersions;
};

// The about box of the running program, shown modally and freed when closed,
// also when showing it fails.
void ShowAboutBox(std::shared_ptr<const IFileSystemProbe> probe = nullptr);
extern QPointer<TfrmAbout> frmAbout;
