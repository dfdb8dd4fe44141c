#include "app/CommandLine.h"
#include "app/Form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (isCommandLine(argc, argv)) return runCommandLine(argc, argv);
    QApplication app(argc, argv);
    // The same name as the command line's: both keep their flights in the same archive.
    QApplication::setApplicationName(QStringLiteral("wolkenbuch"));
    QApplication::setApplicationVersion(QStringLiteral(WOLKENBUCH_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("wolkenbuch"));
    TForm1 window;
    window.show();
    return app.exec();
}
