// The least a Qt program does to show a window of the main window's size: the reference for the
// start-up benchmark (startup-bench), which times the first paint of each from outside.
//
//   empty-window [--paint-after MS | --text]
//
// --paint-after holds the first paint back by MS milliseconds once the window is shown; the
// start-up benchmark's check uses it to tell the window's paint from anything the X server
// draws on its own when the window is mapped.
// --text puts one label and one button into the window: the least a window with text does, which
// loads and draws the fonts that the empty window never needs.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
class LatePaintWindow final : public QWidget {
  public:
    explicit LatePaintWindow(int delayMs) : delayMs_(delayMs) {}

  protected:
    void paintEvent(QPaintEvent* e) override {
        if (delayMs_ > 0) QThread::msleep(static_cast<unsigned long>(std::exchange(delayMs_, 0)));
        QWidget::paintEvent(e);
    }

  private:
    int delayMs_;
};
} // namespace

int main(int argc, char** argv) {
    int delayMs = 0;
    if (argc == 3 && std::strcmp(argv[1], "--paint-after") == 0) delayMs = std::atoi(argv[2]);
    QApplication app(argc, argv);
    if (delayMs > 0) {
        LatePaintWindow window(delayMs);
        window.setFixedSize(599, 219);
        window.show();
        return app.exec();
    }
    QWidget window;
    window.setFixedSize(599, 219);
    if (argc == 2 && std::strcmp(argv[1], "--text") == 0) {
        auto* label = new QLabel(QStringLiteral("loggerstatus"), &window);
        label->move(72, 196);
        auto* button = new QPushButton(QStringLiteral("Konfiguration lesen"), &window);
        button->move(8, 48);
    }
    window.show();
    return app.exec();
}
