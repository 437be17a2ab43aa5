/*
 * Gives BusyCursorScope callbacks that push and pop Qt's application-wide wait cursor.
 */
#include "GuiBusyCursor.h"

#include "platform/BusyCursor.h"

#include <QApplication>

void InstallGuiBusyCursor()
{
    BusyCursorScope::install([] { QApplication::setOverrideCursor(Qt::WaitCursor); },
        [] { QApplication::restoreOverrideCursor(); });
}
