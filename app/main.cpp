#include "app/Form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wolkenbuch"));
    QApplication::setDesktopFileName(QStringLiteral("wolkenbuch"));
    TForm1 window;
    window.show();
    return app.exec();
}
