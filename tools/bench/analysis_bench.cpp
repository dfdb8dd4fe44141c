// Timing of a full redraw of the analysis window with a whole flight: 16384 blocks of all seven
// channels, the window at 1920 x 1080 (and the chart alone at that size). Prints the median of
// the runs. It also takes the pictures to look at: --shot writes the window as PNG (with the
// cursor over the middle and a range marked), --png and --pdf the window's own exports.
//
//   analysis-bench [--runs N] [--shot FILE.png] [--png FILE.png] [--pdf FILE.pdf] [--dark]
//                  [--size WxH]
#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/common/WindowDialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {
// A made-up flight: a tow to height, thermals, a glide back; the sticks move now and then.
Recording demoFlight() {
    Recording r;
    r.header.flags = 0xFF;
    r.header.rate = 1;
    // lastBlock is an index, not a count, so a full recording ends at MaxBlocks - 1.
    r.lastBlock = MaxBlocks - 1;
    r.blocks.resize(MaxBlocks);
    // The fixed seed makes the same flight on each run, so timings and pictures can be compared
    // between runs.
    unsigned noise = 12345;
    for (int i = 0; i < MaxBlocks; ++i) {
        // Unsigned arithmetic wraps on overflow, which the generator relies on. The uses below
        // take the high bits because the low bits of such a generator repeat after short cycles.
        noise = noise * 1103515245u + 12345u;
        const double t = i / double(MaxBlocks);
        // The first tenth rises in a straight line from 0 to 1, the rest sinks slowly under a sine
        // wave. At the end, t near 1, climb is about 1 - 0.54 + 0.19 = 0.65, an altitude value
        // near 2100.
        const double climb = t < 0.1 ? t / 0.1 : 1 - 0.6 * (t - 0.1) + 0.25 * std::sin(t * 40);
        // climb stays below 1.25, so the value stays below 3800 and the 0 to 15 of noise added
        // after the clamp cannot push it past 12 bits.
        const auto alt =
            static_cast<unsigned>(std::clamp(300 + 2800 * climb, 0.0, 4095.0)) + (noise >> 28);
        // The shift binds tighter than the mask, so this adds 0 to 31. The sum stays between 400
        // and 1431 and fits in 12 bits.
        const auto spd = static_cast<unsigned>(900 + 500 * std::sin(t * 90) + (noise >> 26 & 31));
        const auto ad = static_cast<unsigned>(2000 + 300 * std::cos(t * 7));
        DataBlock& b = r.blocks[size_t(i)];
        // Altitude and speed are 12-bit values that share this byte for their top four bits:
        // altitude below, speed above. Altitude 0x83D and speed 0x3E8 give 0x38 here, with 0x3D
        // and 0xE8 in the low bytes.
        b.highNibbles = static_cast<uint8_t>((alt >> 8 & 0x0F) | (spd >> 8 & 0x0F) << 4);
        b.altitudeLow = static_cast<uint8_t>(alt & 0xFF);
        b.speedLow = static_cast<uint8_t>(spd & 0xFF);
        b.ad2High = static_cast<uint8_t>(ad >> 8 & 0x0F);
        b.ad2Low = static_cast<uint8_t>(ad & 0xFF);
        b.rc1 = static_cast<uint8_t>(128 + 90 * std::sin(t * 300));
        // A square wave: blocks 0 to 1999 get 60, 2000 to 3999 get 200, and so on.
        b.rc2 = static_cast<uint8_t>(i / 2000 % 2 ? 200 : 60);
        b.rc3 = static_cast<uint8_t>(128 + 60 * std::sin(t * 33) * std::sin(t * 410));
        // A slow staircase, one step per 80 blocks. Block 16383 gives 40 + 204 = 244, still within
        // a byte.
        b.rc4 = static_cast<uint8_t>(40 + i / 80);
    }
    return r;
}

struct Figures {
    double median;
    double min;
    double max;
};

// Three untimed redraws come first, so that one-time work such as filling font caches does not
// count. The immediate refresh repaints the widget before replot returns; a queued one would leave
// the painting outside the timer.
Figures timeRedraws(FlightPlot& plot, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i)
        plot.replot(QCustomPlot::rpImmediateRefresh);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        plot.replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        // Pending events are handled after the time has been taken, so they do not count towards
        // the run.
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    // With an even number of runs this is the upper of the two middle values: for 20 runs, index
    // 10. runs must be at least 1, which main ensures by its lower limit of 20.
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

Figures timeZoomSteps(FlightPlot& plot, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // The factor alternates between 1/1.5 and 1.5, so the two factors of a pair cancel instead
        // of zooming ever further one way. The timer covers the zoom call as well as the redraw.
        plot.zoom(i % 2 ? 1.5 : 1 / 1.5);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

// Runs the event loop for a little over 300 ms, even if the widget is visible at once, so that
// layout and first paints are done before timing. After two seconds it gives up and returns
// anyway.
void waitExposed(QWidget& w) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (w.isVisible() && t.elapsed() > 300) break;
    }
}

void print(const char* what, QSize size, const Figures& f) {
    std::printf("%-34s %4dx%-4d  median %6.2f ms  (min %.2f, max %.2f)\n", what, size.width(),
                size.height(), f.median, f.min, f.max);
}

// Writes to the files given on the command line instead of asking.
class FixedAnswers : public WindowDialogs {
  public:
    // Returned for each file name asked for, so it has to be set before each export.
    QString answer;
    QString saveFileName(QWidget*, const QString&, const QString&) override { return answer; }
    // Goes to stderr because a modal box would wait for a click.
    void errorBox(QWidget*, const QString& text) override {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Gives the word after the name, or an empty string if the name is missing or comes last.
    const auto option = [&](const QString& name) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    // A missing or unreadable number converts to 0, and the lower limit turns that into 20; --runs
    // 5 also runs 20 times.
    const int runs = std::max(20, option(QStringLiteral("--runs")).toInt());
    QSize size(1920, 1080);
    // Without the option the split yields a single empty part, so the default size stays.
    if (const QStringList wh = option(QStringLiteral("--size")).split(u'x'); wh.size() == 2)
        size = QSize(wh[0].toInt(), wh[1].toInt());
    if (args.contains(QStringLiteral("--dark"))) {
        // Fusion draws from the palette, whereas native styles may ignore parts of it.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(220, 220, 220));
        dark.setColor(QPalette::Button, QColor(55, 55, 58));
        dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
        dark.setColor(QPalette::Highlight, QColor(70, 130, 200));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        dark.setColor(QPalette::ToolTipBase, QColor(55, 55, 58));
        dark.setColor(QPalette::ToolTipText, QColor(220, 220, 220));
        QApplication::setPalette(dark);
    }

    // Declared before the window, which gets a pointer to it, so it is destroyed after the window.
    FixedAnswers answers;
    AnalysisWindow window(&answers);
    const Recording flight = demoFlight();
    window.showFlight(flight, 2000, 9000, QStringLiteral("2026-12-16 14-05-33.csv"));
    window.resize(size);
    window.show();
    waitExposed(window);
    std::printf("platform %s, scale factor %.2f\n", qPrintable(QGuiApplication::platformName()),
                window.devicePixelRatioF());

    const QString shot = option(QStringLiteral("--shot"));
    const QString pdf = option(QStringLiteral("--pdf"));
    const QString png = option(QStringLiteral("--png"));
    if (!shot.isEmpty() || !pdf.isEmpty() || !png.isEmpty()) {
        FlightPlot& plot = *window.plot;
        const QRect track = plot.trackRect(0)->rect();
        // A little right of the middle, at 55 % of the width: a track 1000 pixels wide starting at
        // 60 gives x = 610.
        const QPointF at(track.left() + track.width() * 0.55, track.center().y());
        QMouseEvent move(QEvent::MouseMove, at, plot.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        // sendEvent delivers the move directly and returns once it is handled, so no real pointer
        // is needed.
        QCoreApplication::sendEvent(&plot, &move);
        QCoreApplication::processEvents();
        // Draws the state after the move before the window is grabbed.
        plot.replot(QCustomPlot::rpImmediateRefresh);
        if (!shot.isEmpty() && !window.grab().save(shot)) return 1;
        if (!pdf.isEmpty()) {
            answers.answer = pdf;
            window.savePdf();
        }
        if (!png.isEmpty()) {
            answers.answer = png;
            window.saveImage();
        }
        // Asking for a picture ends the program here, without any timing.
        return 0;
    }

    print("window, full redraw of the chart", window.plot->size(), timeRedraws(*window.plot, runs));
    print("window, zoom step with redraw", window.plot->size(), timeZoomSteps(*window.plot, runs));
    // This average is smoothed over recent replots, so it leans towards the zoom steps just
    // measured.
    std::printf("QCustomPlot's own replot time (average): %.2f ms\n",
                window.plot->replotTime(true));

    // A top-level widget of the full requested size, so its chart has more pixels than the one
    // inside the window.
    FlightPlot alone;
    alone.setFlight(flight, ChannelUnits{});
    alone.resize(size);
    alone.show();
    waitExposed(alone);
    print("chart alone, full redraw", alone.size(), timeRedraws(alone, runs));
    return 0;
}
