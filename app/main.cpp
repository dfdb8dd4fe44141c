#include "app/Form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    // A download repaints the block count after every block; X's shared-memory path waits
    // for the server before each repaint and halves the rate the window keeps up with.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wolkenbuch"));
    QApplication::setDesktopFileName(QStringLiteral("wolkenbuch"));
    TForm1 window;
    window.show();
    return app.exec();
}
