#pragma once
// The flight analysis window: the flight the main window holds, one track per recorded
// channel on a shared time axis, a cursor that reads out the values, the statistics of a range,
// and exports of that range (spreadsheet, picture, and a report page as PDF or printout). It has
// its own range: it starts with the main window's, takes each new one from it, and reports a
// range marked here with rangeSelected(), but never moves the main window's markers itself.
// Everything works from the keyboard: each action has a shortcut, Tab reaches every control,
// Esc and Ctrl+W close the window. Its Motor section reads the launch of an electric glider
// from a receiver channel: the motor runs and their start heights, in a table, on the chart and
// in the report; the motor settings are kept with the flight's model or as the user's default.
// Up to seven more flights are compared with the main window's: drawn over its tracks, aligned at
// their start or at their motor's stop, listed in a legend, and each with a column of figures.
// What it shows is its AnalysisDocument's; the panels and the chart follow the document.

#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/FlightReport.h"
#include "app/analysis/UnitsDialog.h"
#include "flightdata/Comparison.h"
#include "flightdata/FlightAnalysis.h"
#include "flightdata/LaunchAnalysis.h"

#include <QDateTime>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <memory>

class ComparisonPanel;
class FlightLibrary;
class FlightPlot;
class MotorPanel;
class MotorSettingsStore;
class QAction;
class QCPPainter;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSpinBox;
class QSplitter;
class QPagedPaintDevice;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolBar;
class StatisticsPanel;
class WindowDialogs;

class AnalysisWindow : public QWidget {
    Q_OBJECT
  public:
    // dialogs answers the file and print dialogs and shows errors; it is not owned and must
    // outlive the window. Without it, the real dialogs.
    explicit AnalysisWindow(WindowDialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // What the window shows.
    AnalysisDocument* document() { return document_; }
    const AnalysisDocument* document() const { return document_; }

    // Shows a flight (downloaded or opened) with the range of blocks first to last. flightFile
    // is the file it is kept in, for the titles. flightTime is when it was flown as the caller
    // knows it (a download's end); without it the time comes from an archive's file name, else
    // from the file's modification time.
    void showFlight(const Recording& flight, int first, int last, const QString& flightFile,
                    const QDateTime& flightTime = QDateTime());
    // The flight shown has been archived to this file meanwhile.
    void setFlightFile(const QString& flightFile);
    // When the flight shown was flown; invalid when nothing tells.
    QDateTime flightTime() const { return document_->flightTime(); }
    // The main window's range changed: the latest range wins. Emits nothing.
    void setRange(int first, int last);
    BlockRange range() const { return document_->range(); }
    const Recording& flight() const { return document_->flight(); }

    const ChannelUnits& units() const { return document_->units(); }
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

    // The title line of the picture, and the title of the PDF and the printout: the flight,
    // when it was flown, the range.
    QString titleLine() const;
    // The report page of the PDF and the printout.
    FlightReport report() const;
    // Lines and tables a caller adds to the report of the flight shown (and to the tables under
    // the picture), after the window's own. Showing another flight drops them.
    void setReportAdditions(const QList<ReportLine>& lines, const QList<ReportTable>& tables);

    // Where the motor settings are kept; not owned, and it must outlive the window (or be
    // replaced by null first). Null: the user's changes live only in this window.
    void setMotorSettingsStore(MotorSettingsStore* store);
    // The process's flight library: the motor settings' store, and the window follows what it
    // tells of the book and the units. Not owned; it must outlive the window.
    void setLibrary(FlightLibrary* library);
    // Reads the flight's model and the settings from the store again, as the flight book may
    // have changed them; the window does so itself whenever it becomes active.
    void reloadMotorSettings();
    // The motor settings in use and where each came from, and the launch read with them.
    const ResolvedLaunchSettings& launchSettings() const { return document_->launchSettings(); }
    const LaunchResult& launch() const { return document_->launch(); }

    // Flights compared with the main window's, which stays the first and is replaced by
    // showFlight while the others stay.
    static constexpr int MaxFlights = AnalysisDocument::MaxFlights;
    // Asks for a flight file, starting in the archive folder, and adds it.
    void addFlight();
    // Adds the flight in the file; a file that is no flight, one compared already or one too
    // many is refused with a message. True when added.
    bool addFlightFile(const QString& path);
    // Adds the files, saying in one message which could not be added; the main window's own
    // file among them is passed over.
    void addFlightFiles(const QStringList& paths);
    // The main window's flight and the others.
    int flightCount() const { return document_->flightCount(); }
    // Removes flight i (from 1; the first stays).
    void removeFlight(int i);
    // Hides or shows flight i on the chart and in the statistics.
    void setFlightShown(int i, bool shown);
    void setAlignment(Alignment a);
    Alignment alignment() const { return document_->alignment(); }
    // What the window knows of flight i: the main window's is 0.
    using FlightFacts = AnalysisDocument::FlightFacts;
    FlightFacts flightFacts(int i) const { return document_->flightFacts(i); }
    // The range marked on the common time axis while flights are compared.
    TimeSpan comparedSpan() const { return document_->span(); }

    FlightPlot* plot;
    QLabel* readout;
    QLabel* rangeLabel;
    QTableWidget* statsTable;
    QLabel* altitudeLabel;
    QLabel* unitsWarning;
    QLabel* emptyLabel;
    QComboBox* csvFormat;
    QGroupBox* motorBox;
    // The Motor section: its channel, threshold, direction, runs table and hints.
    MotorPanel* motorPanel;
    QAction* fitAction;
    QAction* zoomInAction;
    QAction* zoomOutAction;
    QAction* unitsAction;
    QAction* csvAction;
    QAction* pngAction;
    QAction* pdfAction;
    QAction* printAction;
    QAction* closeAction;
    QAction* addFlightAction;
    QGroupBox* compareBox; // shown while flights are compared
    QRadioButton* alignStart;
    QRadioButton* alignMotorStop;
    QTableWidget* legendTable; // a row per flight: shown (checked), time, model, file, note
    QPushButton* removeButton;

  signals:
    // The user marked blocks first to last with Shift and a drag.
    void rangeSelected(int first, int last);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void buildControls();
    QToolBar* buildToolBar(QList<QWidget*>& tabOrder);
    // The chart and the document to the window.
    void connectParts();
    // What follows another flight of the main window.
    void showNewFlight();
    // The chart's comparison and launch after a change of the document.
    void showLaunch();
    // The range's band, or the span's while compared.
    void showBand();
    // The title, and the window's parts that follow the compared flights.
    void showFlights();
    // Before flights are compared, the splitter as it is, to be restored after.
    void keepSplit();
    void showTitle();
    void showReadout(std::optional<int> block);
    // The file the user chose for an export, with the extension added; empty when cancelled
    // or refused.
    QString askFile(const QString& filter, const QString& suffix, const QString& suggestion);
    void writeFile(const QString& path, const QByteArray& bytes);
    // The report on the pages of the device, the chart on white paper.
    bool renderDocument(QCPPainter& painter, QPagedPaintDevice& device);

    std::unique_ptr<WindowDialogs> ownDialogs_;
    WindowDialogs* dialogs_;
    AnalysisDocument* document_;
    FlightLibrary* library_ = nullptr;
    QPointer<UnitsDialog> unitsDialog_;
    QList<ReportLine> extraLines_;
    QList<ReportTable> extraTables_;
    ComparisonPanel* comparisonPanel_ = nullptr;
    StatisticsPanel* statisticsPanel_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QSplitter* split_ = nullptr;
    QList<int> splitSizes_; // as they were before flights were compared
    bool compared_ = false; // the window showed compared flights
};
