// Placeholders until the flight data are built.
#include "app/Form1.h"

void TForm1::LoggerButtonClick(QObject*) {}
void TForm1::Datenlesen() {}
void TForm1::DrawChartFrame() {}
void TForm1::PlotLivePoint(int) {}
void TForm1::DrawFinalChart() {}
void TForm1::Image1MouseDown(Qt::MouseButton, int, int) {}
void TForm1::SaveButtonClick(QObject*) {}
