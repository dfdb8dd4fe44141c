// The analysis window's exports: the range as a spreadsheet, the picture, and the report page
// as PDF or printout.
#include "app/analysis/AnalysisReport.h"
#include "app/analysis/AnalysisTexts.h"
#include "app/analysis/AnalysisWindow.h"
#include "app/analysis/FlightPlot.h"
#include "app/common/WindowDialogs.h"
#include "app/common/WindowParts.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrinter>

namespace {
// Black on white with a fixed highlight, so that a window with a dark theme does not put light
// text on white paper. renderDocument lends it to the plot while a page is painted.
QPalette paperPalette() {
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    return p;
}
} // namespace

SpreadsheetFormat AnalysisWindow::spreadsheetFormat() const {
    return spreadsheetFormatOf(*csvFormat);
}

QString AnalysisWindow::titleLine() const {
    return ::titleLine(*document_);
}

FlightReport AnalysisWindow::report() const {
    return analysisReport(*document_, plot, extraLines_, extraTables_);
}

// Empty when the dialog was cancelled or the name refused; either way the caller stops without a
// further message, as a refusal has already been shown here.
QString AnalysisWindow::askFile(const QString& filter, const QString& suffix,
                                const QString& suggestion) {
    QString chosen = dialogs_->saveFileName(this, filter, suggestion);
    if (chosen.isEmpty()) return {};
    // suffix comes without its dot: "Flug" becomes "Flug.csv", while "Flug.txt" stays as typed.
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += u'.' + suffix;
    // An export in place of the flight's own file would lose the flight.
    const QString flightFile = document_->flightFile();
    // Compared only now, with the suffix added, as this is the name that would be written.
    // Absolute paths let a relative and a full spelling of the same file match. A flight not kept
    // in a file has nothing to lose.
    if (!flightFile.isEmpty() &&
        QFileInfo(chosen).absoluteFilePath() == QFileInfo(flightFile).absoluteFilePath()) {
        dialogs_->errorBox(this, QStringLiteral("%1 ist die Datei des Flugs und wird nicht "
                                                "überschrieben. Bitte einen anderen Namen wählen.")
                                     .arg(QFileInfo(chosen).fileName()));
        return {};
    }
    return chosen;
}

// Takes the finished bytes. A Failure ends in a message box, so callers get no result and have
// nothing left to do after it.
void AnalysisWindow::writeFile(const QString& path, const QByteArray& bytes) {
    try {
        writeExportFile(path, bytes.toStdString());
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}

// Needs a flight but no chart. Compared flights stay out: it takes the main flight and its range
// of blocks, even while a span is marked on the common axis.
void AnalysisWindow::saveSpreadsheet() {
    const AnalysisDocument& d = *document_;
    if (!d.hasFlight()) return;
    const QString path = askFile(QStringLiteral("Tabellen (*.csv)"), QStringLiteral("csv"),
                                 fileStem(d) + QStringLiteral(" Tabelle.csv"));
    if (path.isEmpty()) return;
    writeFile(path, spreadsheetCsv(d.flight(), d.range(), d.units(), spreadsheetFormat()));
}

void AnalysisWindow::saveImage() {
    if (plot->trackCount() == 0) return;
    const QString path = askFile(QStringLiteral("PNG-Bilder (*.png)"), QStringLiteral("png"),
                                 fileStem(*document_) + QStringLiteral(".png"));
    if (path.isEmpty()) return;
    // The chart as the screen shows it, under a title line and over the statistics.
    const FlightReport picture = analysisPicture(*document_, plot, extraTables_);
    // The plot's own colours, unlike the PDF and the printout, which go through paperPalette.
    const QPalette palette = plot->palette();
    // The size is in logical pixels, so the screen's ratio goes along with it: at a ratio of 2, a
    // plot of 800 by 500 covers 1600 by 1000 device pixels.
    QImage image =
        reportImage(picture, plot->size(),
                    {plot->font(), palette.color(QPalette::Text), palette.color(QPalette::Base)},
                    plot->devicePixelRatioF());
    // Texts have to be set before save, which writes them into the PNG.
    image.setText(QStringLiteral("Title"), picture.title);
    image.setText(QStringLiteral("Software"), QStringLiteral("Wolkenbuch"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    writeFile(path, buffer.data());
}

void AnalysisWindow::savePdf() {
    if (plot->trackCount() == 0) return;
    const QString path = askFile(QStringLiteral("PDF-Dokumente (*.pdf)"), QStringLiteral("pdf"),
                                 fileStem(*document_) + QStringLiteral(".pdf"));
    if (path.isEmpty()) return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The block ends the painter and then the writer before the buffer is read below; the PDF
        // is complete only once painting has ended. The painter is declared last so that it goes
        // first.
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Portrait);
        pdf.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        pdf.setTitle(titleLine());
        pdf.setCreator(QStringLiteral("Wolkenbuch"));
        QCPPainter painter;
        // On failure nothing reaches the disk, so a file already under the chosen name keeps its
        // content.
        if (!painter.begin(&pdf) || !renderDocument(painter, pdf)) {
            dialogs_->errorBox(this, QStringLiteral("Das PDF kann nicht erzeugt werden."));
            return;
        }
    }
    writeFile(path, buffer.data());
}

void AnalysisWindow::print() {
    if (plot->trackCount() == 0) return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(titleLine());
    if (!dialogs_->printSetup(this, printer)) return;
    QCPPainter painter;
    if (!painter.begin(&printer) || !renderDocument(painter, printer))
        dialogs_->errorBox(this, QStringLiteral("Der Drucker kann nicht verwendet werden."));
}

// Shared by PDF and print. The chart is painted from the live plot, so its colours are switched to
// paper, the pages painted, and the colours of its own palette put back, also when painting
// failed. The queued replot then brings the screen in line.
bool AnalysisWindow::renderDocument(QCPPainter& painter, QPagedPaintDevice& device) {
    plot->applyColors(paperPalette());
    const bool done = paintReportPages(painter, device, report(), {plot->font()});
    plot->applyColors(plot->palette());
    plot->replot(QCustomPlot::rpQueuedReplot);
    return done;
}
