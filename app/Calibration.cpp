// Measures how long this computer takes to draw and show a test curve, so the
// live chart of a download draws only as many points as the machine keeps up with.
#include "app/Calibration.h"

#include "app/Form1.h"

#include <QTime>
#include <cmath>

int32_t PlotStrideFromTimes(int s0, int m0, int s1, int m1) {
    if (s1 < s0) s1 += 60;
    const int32_t elapsed = (s1 - s0) * 1000 + m1 - m0;
    return (elapsed / 100) | 1;
}

int CalibrationX(int i, int width) {
    return Round(static_cast<long double>(i * width) / 10000) % 470;
}

int CalibrationY(int i) {
    return Round(64 - 50 * std::sin(static_cast<long double>(i) / 1000));
}

void TForm1::Bremse() {
    const QTime t0 = QTime::currentTime();
    Image1->show();
    for (int i = 0; i <= 1000; ++i) {
        Image1->Canvas.LineTo(CalibrationX(i, Image1->Width()), CalibrationY(i));
        Image1->RepaintNow();
    }
    Image1->hide();
    const QTime t1 = QTime::currentTime();
    AppState.PlotStride = PlotStrideFromTimes(t0.second(), t0.msec(), t1.second(), t1.msec());
    if (isVisible()) repaint();
}
