/*
 * Keeps the process-wide list of adopted objects and frees them newest first. An entry already
 * deleted elsewhere is a null QPointer, and deleting it does nothing.
 */
#include "ApplicationForms.h"

#include <QWidget>

TApplicationForms &TApplicationForms::instance()
{
    static TApplicationForms forms;
    return forms;
}

void TApplicationForms::Adopt(QObject *object, bool appCreate)
{
    FOwned.append(object);
    if (appCreate && !FMainForm && object->isWidgetType())
        FMainForm = static_cast<QWidget *>(object);
}

void TApplicationForms::FreeAll()
{
    while (!FOwned.isEmpty())
        delete FOwned.takeLast().data();
    FMainForm = nullptr;
}
