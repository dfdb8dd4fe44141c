/*
 * Installs Qt's German catalogs for its base and serial port modules from the folder of the Qt
 * installation.
 */
#include "app/German.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool loadGermanTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // A missing catalog only turns the result false; the other one is still installed.
    bool all = true;
    for (const char* catalog : {"qtbase", "qtserialport"}) {
        // Owned by the application, which keeps it for the whole run.
        auto* t = new QTranslator(&app);
        if (t->load(QLocale(QLocale::German), QString::fromLatin1(catalog), QStringLiteral("_"),
                    folder))
            QCoreApplication::installTranslator(t);
        else
            all = false;
    }
    return all;
}
