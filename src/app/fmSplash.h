#pragma once

#include "platform/ui/utThemeSupport.h"
#include "platform/version/VersionInfo.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;

// One entry of a creation list: which object to create, where to keep it and
// the caption of its step on the splash.
class TQxCreationItem {
public:
    using ObjectFactory = std::function<QObject *()>;
    using ObjectStore = std::function<void(QObject *)>;

    TQxCreationItem(
        ObjectStore AObjectRef, ObjectFactory AObjectClass, QString ACaption, bool AAppCreate);

    // An item that creates a T with its default constructor into `ref`.
    template <typename T> static TQxCreationItem Of(T *&ref, const QString &caption, bool appCreate)
    {
        return TQxCreationItem([&ref](QObject *created) { ref = static_cast<T *>(created); },
            [] { return new T(); }, caption, appCreate);
    }

    QString Caption;
    ObjectStore ObjectRef;
    ObjectFactory ObjectClass;
    // True: through the application's form creation (the first window so
    // made is the main window); false: owned by the application only.
    bool AppCreate = false;

    // Creates the object, hands it to the application and stores it.
    QObject *Create() const;
};

// The start-up window: the program's names and version over the artwork, a
// caption and a progress bar that steps as the program's parts are created.
class TfrmSplash : public TVelmoraStartupForm {
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget *parent = nullptr);

    QString FileName() const { return FFileName; }
    // Reads the version information of the file and shows its names.
    void setFileName(const QString &fileName);
    QString ModuleName() const { return FModuleName; }
    void setModuleName(const QString &name);
    QString ProgramGroup() const { return FProgramGroup; }
    void setProgramGroup(const QString &name);
    int MaxSteps() const { return FMaxSteps; }
    void setMaxSteps(int steps) { FMaxSteps = steps; }

    // Shows the window with its caption and progress bar.
    void ShowWithProgress();

    // One step of iMax: caption "Initializing [sCaption]...", progress cut
    // to a whole percent, pending window messages processed.
    void PrimaryStepIt(int iMax, const QString &sCaption);
    void PrimaryStepIt(const QString &sCaption);

    // Works through the items in order, with a splash when asked; the cursor
    // is restored and the splash freed also when a creation fails.
    static void InitializeObjects(const QList<TQxCreationItem> &ACreationItems, bool AShowSplash);

private:
    QLabel *imageOrvik;
    QLabel *lblPROGRAM_GROUP;
    QLabel *lblMODULE_NAME;
    QLabel *lblVERSION_NO;
    QLabel *lblPrimaryCaption;
    QProgressBar *pbarPrimary;
    TVersionInfo RzVersionInfo;

    QString FFileName;
    QString FModuleName;
    QString FProgramGroup;
    int FMaxSteps = 10;
    int xiPrimaryStepCnt = 0;
};

// The splash of the program's start-up while it exists.
extern QPointer<TfrmSplash> frmSplash;
