#pragma once

// Makes every BusyCursorScope show the hourglass over the application's
// windows. Installed once, at the program's start.
void InstallGuiBusyCursor();
