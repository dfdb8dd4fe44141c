#pragma once
// German throughout, whatever LANG says: Qt's own dialogs, buttons and messages too.

class QCoreApplication;

// Loads Qt's German translations into the application; false when they are not installed.
bool loadGermanTranslations(QCoreApplication& app);
