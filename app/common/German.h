#pragma once
// German throughout, whatever LANG says: Qt's own dialogs, buttons and messages too, and the
// numbers, sizes and dates they show.

#include <memory>

class QCoreApplication;
class QFileDialog;

// Loads Qt's German translations into the application; false when they are not installed.
bool loadGermanTranslations(QCoreApplication& app);

// German numbers and dates in Qt's own dialogs (the default locale), set before the first
// widget. The program's own texts, exports and scripts' output never format a number through
// the locale.
void useGermanLocale();

// Makes a file dialog Qt's own (the same on every desktop) and shows its sizes and dates in the
// default locale: Qt's file list takes them from the system's.
void germanFileDialog(QFileDialog& dialog);
