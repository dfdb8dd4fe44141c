// The main window's chart and its printout: the frame, the live curve, the whole flight, the
// range marked with the mouse.
#include "app/main/Form1.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/main/Calibration.h"
#include "flightdata/FlightFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QToolButton>

namespace {
// At 96 pixels an inch this is a quarter inch; the title's text box takes 18 of the 24 and leaves
// a gap of 6.
constexpr int PrintTitleHeight = 24; // above the window on the page, in pixels at 96 dpi
const QColor GridBlue(0, 0, 255);

// The white fill wipes the grid, the curve and the marked band drawn before, so both chart
// drawings begin here. Copy mode comes first, as the fill and the lines after it must replace
// pixels, not invert them.
void drawBackground(ChartImage& image) {
    ChartCanvas& c = image.canvas;
    c.pen.mode = PenMode::Copy;
    c.brushColor = Qt::white;
    c.fillRect(QRect(0, 0, image.imageWidth(), image.imageHeight()));
    c.textOut(CaptionX, CaptionY, QStringLiteral("Höhe"));
}

void drawGrid(ChartCanvas& c, const std::vector<GridLine>& lines) {
    c.pen.color = GridBlue;
    for (const GridLine& g : lines) {
        c.moveTo(g.x, ChartBaseRow);
        c.lineTo(g.x, GridTopRow);
        c.textOut(g.x, GridLabelRow, QString::number(g.minute));
    }
}

// Runs between the grid and the curve: the base line takes the blue that drawGrid left in the pen.
// Then the pen turns black and goes back to the left end, where the curve's first lineTo starts.
void drawBaseLineAndStartCurve(ChartImage& image) {
    ChartCanvas& c = image.canvas;
    c.moveTo(0, ChartBaseRow);
    c.lineTo(image.imageWidth(), ChartBaseRow);
    c.pen.color = Qt::black;
    c.moveTo(0, ChartBaseRow);
}
} // namespace

void TForm1::drawChartFrame() {
    Image1->show();
    drawBackground(*Image1);
    drawGrid(Image1->canvas, liveGrid());
    drawBaseLineAndStartCurve(*Image1);
    Image1->updateChanged();
}

void TForm1::drawFinalChart() {
    // Set before the grid and the curve, which share this scale; otherwise the minute lines would
    // not match the points.
    blocksPerPixel_ = blocksPerPixelFor(recording_.lastBlock, Image1->imageWidth());
    Image1->show();
    Image1->showHint = true;
    drawBackground(*Image1);
    drawGrid(Image1->canvas,
             finalGrid(recording_.header.rate, blocksPerPixel_, Image1->imageWidth()));
    drawBaseLineAndStartCurve(*Image1);
    for (const ChartPoint& p : finalCurve(recording_, blocksPerPixel_, Image1->imageWidth()))
        Image1->canvas.lineTo(p.x, p.y);
    Image1->updateChanged();
}

// Inverting the same columns a second time restores the chart beneath, so one method both marks
// and unmarks a band. Both ends are included: from 10 to 12 inverts three columns, and a from
// above to draws nothing.
void TForm1::invertBand(const Band& band) {
    ChartCanvas& c = Image1->canvas;
    c.pen.mode = PenMode::Invert;
    for (int x = band.from; x <= band.to; ++x) {
        c.moveTo(x, BandTopRow);
        c.lineTo(x, Image1->imageHeight());
    }
    // Later drawing expects a copying black pen; left in Invert, a curve would flip pixels instead
    // of covering them.
    c.pen.mode = PenMode::Copy;
    c.pen.color = Qt::black;
}

void TForm1::Image1MouseDown(Qt::MouseButton Button, int X, int) {
    if (Image1->isHidden()) return;
    const MarkerButton button = Button == Qt::LeftButton    ? MarkerButton::Left
                                : Button == Qt::RightButton ? MarkerButton::Right
                                                            : MarkerButton::Middle;
    const MarkerMove m = clickMarker(range_, button, X, recording_.lastBlock, Image1->imageWidth());
    if (!m.moved) return;
    // The old band goes first, then the new one is inverted on the restored chart.
    invertBand(m.undo);
    invertBand(m.draw);
    Image1->update();
    if (analysis_) analysis_->setRange(range_.selectionStart, range_.selectionEnd);
}

void TForm1::calibrateDrawingSpeed() {
    const QTime t0 = QTime::currentTime();
    Image1->show();
    for (int i = 0; i <= 1000; ++i) {
        Image1->canvas.lineTo(calibrationX(i, Image1->imageWidth()), calibrationY(i));
        // Painting at every step puts the screen's cost into the measured time; update requests
        // left to the event loop would be merged.
        Image1->repaintNow();
    }
    Image1->hide();
    const QTime t1 = QTime::currentTime();
    // Minutes are not passed: a run from second 59.9 to 0.3 arrives with its end below its start.
    plotStride_ = plotStrideFromTimes(t0.second(), t0.msec(), t1.second(), t1.msec());
    if (isVisible()) repaint();
}

void TForm1::ToolButton1Click(QObject*) {
    QPrinter printer(QPrinter::HighResolution);
    if (dialogs_->printSetup(this, printer)) printWindow(printer);
}

QString TForm1::printTitle(const QDateTime& when) const {
    QString title = windowTitle() + QStringLiteral(" – ") +
                    QLocale(QLocale::German).toString(when, QStringLiteral("dd.MM.yyyy HH:mm"));
    // While an archive is being written flightFile_ is empty, so the title then ends with the
    // time.
    if (holdsFlight_ && !flightFile_.isEmpty())
        title += QStringLiteral(" – ") + QFileInfo(flightFile_).fileName();
    return title;
}

void TForm1::printWindow(QPrinter& printer) {
    // One unit a screen pixel at 96 an inch gives the window its physical size on screen.
    // Rendered straight onto a printer, widgets become one big picture; recorded as a QPicture
    // first, they reach it as text and lines, which it draws at its own resolution.
    printer.setResolution(96);
    QPainter p;
    if (!p.begin(&printer))
        throw Failure(QStringLiteral("Der Drucker kann nicht verwendet werden."));
    // A printer may keep another resolution: at 600 the scale is 6.25, and 96 units still make one
    // inch.
    if (printer.resolution() != 96)
        p.scale(printer.resolution() / 96.0, printer.resolution() / 96.0);
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    p.setFont(titleFont);
    p.drawText(QRect(0, 0, width(), PrintTitleHeight - 6), Qt::AlignLeft | Qt::AlignVCenter,
               printTitle(QDateTime::currentDateTime()));
    QPicture window;
    // Set just for this render, so that the chart goes into the picture as lines; painting on
    // screen has it off again.
    Image1->paintAsVectors = true;
    render(&window, QPoint(), QRegion(), RenderFlag::DrawChildren);
    Image1->paintAsVectors = false;
    p.drawPicture(0, PrintTitleHeight, window);
    p.end();
}
