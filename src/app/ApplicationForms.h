#pragma once

#include <QList>
#include <QPointer>

#include <functional>

class QObject;
class QWidget;

// What the application object does for the forms and data modules created
// through it: it owns them until the program ends, and the first window
// created through its form creation becomes the main window.
class TApplicationForms {
public:
    static TApplicationForms &instance();

    // Takes ownership of `object`; with `appCreate` a window created this
    // way becomes the main window when there is none yet.
    void Adopt(QObject *object, bool appCreate);
    QWidget *MainForm() const { return FMainForm; }

    // Frees every owned object, the last created first.
    void FreeAll();

private:
    TApplicationForms() = default;

    QList<QPointer<QObject>> FOwned;
    QPointer<QWidget> FMainForm;
};
