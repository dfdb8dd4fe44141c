#pragma once
// The main window: its controls, the shell commands, and what it shows of the logger session.
// The exchanges with the logger run in the session on its own thread; the window asks for them
// and shows what the session reports, so it stays live while the session waits on the line.

#include "app/common/FlightLibrary.h"
#include "app/common/WindowDialogs.h"
#include "app/main/ChartImage.h"
#include "app/main/StatusBar.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/FlightData.h"
#include "link/SessionWorker.h"
#include "logbook/Logbook.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class AnalysisWindow;
class LogbookWindow;
class QCheckBox;
class QLabel;
class QPrinter;
class QPushButton;
class QRadioButton;
class QToolButton;

// A group of radio buttons with an item index; click is emitted for user clicks only.
class RadioGroup : public QGroupBox {
    Q_OBJECT
  public:
    RadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
    int itemIndex() const;
    // Selects an item (-1: none) without running the click handler.
    void setItemIndex(int index);
    QList<QRadioButton*> items;
  signals:
    void click();
};

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // makeDevice runs on the session's thread; without it, the system's serial port. Without
    // dialogs, the real ones.
    explicit TForm1(SessionWorker::DeviceFactory makeDevice = {},
                    std::unique_ptr<WindowDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as on the form.
    QWidget* ToolBar1;
    QToolButton* ToolButton1;
    QToolButton* SaveButton;
    QToolButton* SetupButton;
    QToolButton* ExitButton;
    QPushButton* Startbutton;
    QPushButton* LoggerButton;
    QPushButton* ResetButton1;
    QLabel* Label1;
    ChartImage* Image1;
    QGroupBox* GroupBox1;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox6;
    QCheckBox* CheckBox7;
    QCheckBox* CheckBox8;
    QPushButton* SchreibButton1;
    RadioGroup* RadioGroup1;
    StatusBar* StatusBar1;
    // Added to the toolbar's free span: stops a running read or download (also Esc), opens a
    // flight from a file (also Ctrl+O), opens the analysis window (also Ctrl+A) and the flight
    // book (also Ctrl+B), and says where the last download was archived.
    QToolButton* cancelButton;
    QToolButton* openButton;
    QToolButton* analysisButton;
    QToolButton* logbookButton;
    QLabel* archiveLabel;
    // Says that the wire trace is on, and where it goes.
    QLabel* traceLabel;

    // Handlers, named as on the form.
    void FormCreate(QObject* Sender = nullptr);
    void FormInit(QObject* Sender = nullptr);
    void ResetButton1Click(QObject* Sender = nullptr);
    void ExitButtonClick(QObject* Sender = nullptr);
    void ToolButton1Click(QObject* Sender = nullptr);
    void SetupButtonClick(QObject* Sender = nullptr);
    void StartbuttonClick(QObject* Sender = nullptr);
    void LoggerButtonClick(QObject* Sender = nullptr);
    void SchreibButton1Click(QObject* Sender = nullptr);
    void CheckBox1Click(QObject* Sender = nullptr);
    void CheckBox2Click(QObject* Sender = nullptr);
    void CheckBox3Click(QObject* Sender = nullptr);
    void CheckBox4Click(QObject* Sender = nullptr);
    void CheckBox5Click(QObject* Sender = nullptr);
    void CheckBox6Click(QObject* Sender = nullptr);
    void CheckBox7Click(QObject* Sender = nullptr);
    void RadioGroup1Click(QObject* Sender = nullptr);
    void Image1MouseDown(Qt::MouseButton Button, int X, int Y);
    void SaveButtonClick(QObject* Sender = nullptr);
    void ComPort1Rx80Full(QObject* Sender = nullptr);

    // The channel boxes in telemetry mode (checked and locked) and out of it (free again).
    void setTelemetryChannels();
    void releaseChannels();
    // The chart: the frame before the blocks, a live point, the whole flight fitted.
    void drawChartFrame();
    void plotLivePoint(int n);
    void drawFinalChart();
    // Measures how fast this computer draws, and sets the plot stride from it.
    void calibrateDrawingSpeed();
    // Prints the client area at its physical size on screen (96 pixels an inch) at the printer's
    // resolution, below a title line: program, date and time, and the flight's file.
    void printWindow(QPrinter& printer);
    QString printTitle(const QDateTime& when) const;
    // Opens a flight from a file in the export format, as the open button does.
    void openFlight();
    // Shows a flight read from a file as a download would leave it.
    void showOpenedFlight(const Recording& flight, const QString& path);
    // Reads a flight file and shows it; a file that is no flight is said and changes nothing.
    void openFlightFile(const QString& path);
    // Opens the analysis window on the flight shown, as the analysis button does.
    void openAnalysis();
    // The analysis window, once opened.
    AnalysisWindow* analysisWindow() const;
    // Opens the flight book's window, as the book button does.
    void openLogbook();
    // The book's window, once opened.
    LogbookWindow* logbookWindow() const;
    // Opens a flight the book chose: refused while a command runs, and asks first when the
    // flight shown is neither saved nor archived.
    void openBookFlight(const QString& path);

    // A command of the session runs (the window stays live; its own controls take no input).
    bool busy() const { return runningCommand_ != 0; }
    // Stops the running read or download, as the cancel button does.
    void cancelCommand();
    // Takes what the session has reported and shows it (normally on its own, from the event
    // loop; tests call it to be sure everything reported so far is shown).
    void showSessionReports();
    // Takes the outcome of the archive being written, waiting for it when needed (normally on
    // its own when it is written; tests call it to see what the label will say).
    void finishArchive();
    // The same for the scan of the archive into the flight book.
    void finishBookScan();
    // Scans the archive folder into the flight book on a thread of its own (after the first
    // paint, so that the start never waits for it); finishBookScan takes its outcome, waiting
    // for it when needed.
    void startBookScan();

    const Recording& recording() const { return recording_; }
    // Whether the flight shown is kept somewhere (archived, saved whole, or read from a file),
    // so that dropping it loses nothing.
    bool flightKept() const { return flightKept_; }
    // The file the flight shown came from or was archived to; empty when none.
    const QString& flightFile() const { return flightFile_; }
    const RangeSelection& range() const { return range_; }
    const ComSettings& settings() const { return settings_; }
    // The settings file the window stores to.
    const QString& settingsFile() const { return settingsFile_; }
    int plotStride() const { return plotStride_; }
    void setPlotStride(int stride) { plotStride_ = stride; }
    SessionWorker& session() { return *worker_; }
    FlightLibrary& library() { return *library_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void connectHandlers();
    void gateInput(QWidget* w);
    // Runs a step of the window's own (printing, saving, the setup); an error shows the box.
    void runGuarded(const std::function<void()>& step);
    // Marks the window busy with the session's command until it ends; then runs after.
    void runSessionCommand(uint64_t command, bool cancellable,
                           std::function<void(const QString& error)> after = {});
    void commandEnded(const QString& error);
    void scheduleReports();
    void showReport(const SessionReport& r);
    void showQueueWarning();
    // Says what came while a command or a step ran: the queue warning, the trace's and the
    // line's messages.
    void sayHeld();
    void applySettingsFromFile();
    // The wire trace as set in the user's settings, and the label that tells of it.
    void applyTrace(const TraceSetting& trace);
    void showTraceState(const QString& stopped);
    void traceStopped(const QString& message);
    // What the flight book said when it was opened: damage or a newer program's book, once.
    void showBookState(const OpenResult& book);
    // Asks before an unkept flight is dropped; true when the caller may go on.
    bool keepOrDiscardFlight();
    bool saveWholeFlight();
    // Writes the flight to the archive on the library's thread; the label and the question
    // before dropping it wait for the outcome.
    void archive(const Recording& flight);
    void archived(const FlightLibrary::Archived& outcome);
    void bookScanned(const FlightLibrary::Scanned& outcome);
    ChannelChoice channelChoice() const;
    // The analysis window follows the flight and the range shown here.
    void showFlightInAnalysis();
    void invertBand(const Band& band);

    // What the window does for the session's reports, beside their status texts.
    void linkOpened();
    void configurationReceived(const ConfigRecord& record);
    void downloadStarted();
    void headerReceived(const DownloadHeader& header);
    void blocksReceived(int first, const std::vector<DataBlock>& blocks);
    void downloadFinished(const DownloadResult& result);
    void commandFinished(const Report::CommandFinished& f);
    void writeFinished();
    void receiveQueueWarning();

    std::unique_ptr<WindowDialogs> dialogs_;
    std::unique_ptr<SessionWorker> worker_;

    QFont canvasFont_;
    ComSettings settings_;
    QString unknownPortSaid_; // the settings file and Port value already told of
    QString settingsFile_;    // where the settings are stored
    TraceSetting trace_;      // as given to the session
    QString traceMessage_;    // the trace's failure, said when the running command has ended
    QString lineMessage_;     // why no logger answered a busy line, said then too
    Recording recording_;
    RangeSelection range_;
    int plotStride_ = 1;
    double blocksPerPixel_ = 0;
    QString exportFileName_;
    bool flightKept_ = true;
    QString flightFile_;
    bool holdsFlight_ = false; // a download or an opened file, not the start state
    QDateTime downloadedAt_;   // the end of the download shown; none for an opened file
    bool iconShown_ = false;
    // The archive, the book and the motor settings; goes after the windows (see the destructor).
    std::unique_ptr<FlightLibrary> library_;
    QPointer<AnalysisWindow> analysis_;
    QPointer<LogbookWindow> logbook_;
    bool bookProblemSaid_ = false;

    uint64_t runningCommand_ = 0;
    std::function<void(const QString&)> afterCommand_;
    bool guardedRunning_ = false;
    bool rx80Pending_ = false;
    bool rx80BoxOpen_ = false;
    bool quitRequested_ = false;
    bool showingReports_ = false;
    bool reportsAgain_ = false;
    std::vector<SessionReport> heldReports_; // taken while the warning box was open
    QElapsedTimer lastShown_;
    QTimer reportsTimer_;
    QList<QWidget*> gated_;
};
