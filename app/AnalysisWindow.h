#pragma once
// The flight analysis window: the flight the main window holds, one track per recorded
// channel on a shared time axis, a cursor that reads out the values, the statistics of a range,
// and exports of that range (spreadsheet, picture, PDF, printout). It has its own range: it
// starts with the main window's, takes each new one from it, and reports a range marked here
// with rangeSelected(), but never moves the main window's markers itself.

#include "app/UnitsDialog.h"
#include "flightdata/FlightAnalysis.h"

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <memory>

class FlightPlot;
class QAction;
class QCPPainter;
class QComboBox;
class QLabel;
class QPaintDevice;
class QTableWidget;
class WindowDialogs;

class AnalysisWindow : public QWidget {
    Q_OBJECT
  public:
    // dialogs answers the file and print dialogs and shows errors; it is not owned and must
    // outlive the window. Without it, the real dialogs.
    explicit AnalysisWindow(WindowDialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // Shows a flight (downloaded or opened) with the range of blocks first to last. flightFile
    // is the file it is kept in, for the titles; without one they name the time it was shown.
    void showFlight(const Recording& flight, int first, int last, const QString& flightFile);
    // The flight shown has been archived to this file meanwhile.
    void setFlightFile(const QString& flightFile);
    // The main window's range changed: the latest range wins. Emits nothing.
    void setRange(int first, int last);
    BlockRange range() const { return range_; }
    const Recording& flight() const { return flight_; }

    const ChannelUnits& units() const { return units_; }
    // Uses the units and keeps them in the user's settings.
    void applyUnits(const ChannelUnits& units);
    // Opens the units dialog (not modal for the program); it applies what it is given on OK.
    void editUnits();
    UnitsDialog* unitsDialog() const { return unitsDialog_; }

    // The exports of the range; each asks for the file name. A name without an extension gets
    // the export's own.
    void saveSpreadsheet();
    void saveImage();
    void savePdf();
    void print();
    SpreadsheetFormat spreadsheetFormat() const;

    // The title line of the printout and the PDF: the flight, the sample interval, the range.
    QString titleLine() const;

    FlightPlot* plot;
    QLabel* readout;
    QLabel* rangeLabel;
    QTableWidget* statsTable;
    QLabel* altitudeLabel;
    QLabel* unitsWarning;
    QLabel* emptyLabel;
    QComboBox* csvFormat;
    QAction* fitAction;
    QAction* zoomInAction;
    QAction* zoomOutAction;
    QAction* unitsAction;
    QAction* csvAction;
    QAction* pngAction;
    QAction* pdfAction;
    QAction* printAction;

  signals:
    // The user marked blocks first to last with Shift and a drag.
    void rangeSelected(int first, int last);

  private:
    void buildControls();
    void updateStatistics();
    void showReadout(std::optional<int> block);
    // The file the user chose for an export, with the extension added; empty when cancelled
    // or refused.
    QString askFile(const QString& filter, const QString& suffix, const QString& suggestion);
    void writeFile(const QString& path, const QByteArray& bytes);
    // The title line and the chart, in vectors, on a page of the device.
    void renderDocument(QCPPainter& painter, const QPaintDevice& device);
    QString flightBaseName() const;

    std::unique_ptr<WindowDialogs> ownDialogs_;
    WindowDialogs* dialogs_;
    QPointer<UnitsDialog> unitsDialog_;
    Recording flight_;
    bool hasFlight_ = false;
    QString flightFile_;
    QDateTime shownAt_;
    BlockRange range_;
    ChannelUnits units_;
};
