// The cheap immediate repaints a download relies on: a status panel paints what a plain label
// would, and the chart's partial repaints leave the screen equal to the bitmap.
#include "app/StatusBar.h"
#include "support/FormHarness.h"
#include "test_flight_stream.h"

#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

using namespace flighttest;

namespace {
QImage OnScreen(QWidget* w) {
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->window()
        ->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
} // namespace

TEST(StatusPanel, PaintsLikeAPlainLabelInASunkenFrame) {
    QWidget window, reference;
    QFont font = window.font();
    font.setPixelSize(11);
    window.setFont(font);
    reference.setFont(font);
    TStatusBar bar(&window);
    bar.setGeometry(0, 0, 599, 28);
    bar.Panels[0]->setGeometry(0, 2, 70, 26);
    bar.Panels[1]->setGeometry(72, 2, 527, 26);
    QLabel label(&reference);
    label.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label.setTextFormat(Qt::PlainText);
    label.setIndent(2);
    label.setGeometry(0, 2, 70, 26);
    window.resize(599, 28);
    reference.resize(599, 28);
    for (const char* text :
         {"1", "16384", "1234567890", "12345678901234", "offline", "verbunden", ""}) {
        bar.SetText(0, QString::fromLatin1(text));
        label.setText(QString::fromLatin1(text));
        EXPECT_EQ(window.grab(QRect(0, 2, 70, 26)).toImage(),
                  reference.grab(QRect(0, 2, 70, 26)).toImage())
            << text;
    }
}

TEST(StatusPanel, ABlockCountReachesTheScreenAtOnce) {
    FormHarness h;
    QCoreApplication::processEvents();
    QLabel* panel = h.Form->StatusBar1->Panels[0];
    for (int n : {1, 9, 10, 4711, 16384}) {
        h.Form->SetStatus(0, QString::number(n));
        EXPECT_EQ(OnScreen(panel), panel->grab().toImage().convertToFormat(QImage::Format_RGB32))
            << n;
    }
}

TEST(ChartRepaint, TheScreenFollowsEveryLivePoint) {
    FormHarness h;
    QCoreApplication::processEvents();
    AppState.HeaderRate = 1;
    for (int i = 0; i < 4000; ++i)
        AppState.DataBlocks[static_cast<size_t>(i)] = AtRow(20 + (i * 7) % 100);
    h.Form->DrawChartFrame();
    TImage& image = *h.Form->Image1;
    EXPECT_EQ(OnScreen(&image), image.Bitmap());
    for (int n = 0; n < 4000; n += 37) { // across the wrap at 470 s
        h.Form->PlotLivePoint(n);
        ASSERT_EQ(OnScreen(&image), image.Bitmap()) << n;
    }
}

TEST(ChartRepaint, ADownloadPutsEachBlockCountAndLivePointOnTheScreen) {
    FormHarness h;
    QCoreApplication::processEvents();
    h.Form->ComPort1->Open();
    AppState.PlotStride = 1;
    // Five blocks: no final chart, so only the live repaints brought the curve to the screen.
    Bytes stream = Header(0x03, 29, 10);
    for (int k = 0; k < 5; ++k)
        stream = stream + Encode(AtRow(30 + 20 * k), 0x03);
    h.Port->Then(stream);
    QLabel* panel = h.Form->StatusBar1->Panels[0];
    QStringList shown; // what panel 0 showed on the screen each time it was painted
    struct Watch : QObject {
        std::function<void()> OnPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) OnPaint();
            return false;
        }
    } watch;
    watch.OnPaint = [&] { shown << panel->text(); };
    panel->installEventFilter(&watch);
    h.Form->Datenlesen();
    shown.removeAll(QStringLiteral("offline")); // painted along with panel 1's first text
    shown.removeDuplicates();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                  QStringLiteral("4"), QStringLiteral("5")}));
    EXPECT_EQ(OnScreen(h.Form->Image1), h.Form->Image1->Bitmap());
    EXPECT_EQ(OnScreen(panel), panel->grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(h.Form->Image1->Bitmap().pixel(1, 50), qRgb(0, 0, 0)); // the curve is there
}
