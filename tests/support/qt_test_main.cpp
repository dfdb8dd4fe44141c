// One main for every test program: widget tests need a QApplication, tests run headless, and
// what the program keeps in the user's folders (the flight archive, the settings) goes to a
// folder of the run's own, never to the user's.
#include "app/common/German.h"
#include "support/FileSystemFaults.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // As the program does: PCRE2's pattern compiler crashes on threads Qt did not start.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
    // Before any thread, so that every thread sees the mounts the tests make.
    privateMounts();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!home.isValid()) return 1;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QApplication app(argc, argv);
    // As the program: German numbers and dates in Qt's dialogs.
    useGermanLocale();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
