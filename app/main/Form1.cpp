// The main window: layout, start state, reset, exit, printing, and what it shows of the session.
#include "app/main/Form1.h"

#include "app/analysis/AnalysisWindow.h"
#include "app/book/LogbookWindow.h"
#include "app/common/SessionTexts.h"
#include "app/common/WindowParts.h"
#include "app/main/Icons.h"
#include "flightdata/FlightFile.h"
#include "link/ComSettingsFile.h"
#include "link/SettingsLocation.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTime>
#include <QToolButton>

namespace {
// While blocks stream in, the window shows them ten times a second; anything else at once.
constexpr int ArchiveLabelX = 178;
constexpr int TraceLabelWidth = 130;

// The captions fit their fixed sizes ("Konfiguration festlegen" in 129 pixels) in a narrow
// face: the one the program ships beside itself (on Windows), else Debian's fonts-liberation.
// Where neither is there, the default face stays.
QFont controlFont(QFont f) {
    const QString family = QStringLiteral("Liberation Sans Narrow");
    // families() rather than hasFamily(): that one runs fontconfig's substitution rules for
    // the name, which costs more than the rest of the start-up.
    const auto known = [&family] { return QFontDatabase::families().contains(family); };
    const QString file = QStringLiteral("LiberationSansNarrow-Regular.ttf");
    for (const QString& folder :
         {QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/"),
          QStringLiteral("/usr/share/fonts/truetype/liberation/")}) {
        if (known()) break;
        if (QFileInfo::exists(folder + file)) QFontDatabase::addApplicationFont(folder + file);
    }
    if (known()) f.setFamilies({family});
    f.setPixelSize(11);
    return f;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint, QRect geometry) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setGeometry(geometry);
    return b;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(geometry);
    return c;
}

QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& hint, ToolIcon icon,
                            int x) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setIcon(drawIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setGeometry(x, 2, 25, 23);
    return b;
}

} // namespace

RadioGroup::RadioGroup(const QString& caption, const QStringList& captions, QWidget* parent)
    : QGroupBox(caption, parent) {
    const int step = 18;
    for (int i = 0; i < captions.size(); ++i) {
        auto* r = new QRadioButton(captions[i], this);
        r->setGeometry(8, 16 + i * step, width() - 12, 17);
        r->setAutoExclusive(true);
        connect(r, &QRadioButton::clicked, this, &RadioGroup::click);
        items.append(r);
    }
}

int RadioGroup::itemIndex() const {
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->isChecked()) return i;
    return -1;
}

void RadioGroup::setItemIndex(int index) {
    // setChecked emits no clicked signal, so no click handler runs.
    for (int i = 0; i < items.size(); ++i) {
        items[i]->setAutoExclusive(false);
        items[i]->setChecked(i == index);
        items[i]->setAutoExclusive(true);
    }
}

TForm1::TForm1(SessionWorker::DeviceFactory makeDevice, std::unique_ptr<WindowDialogs> dialogs,
               QWidget* parent)
    : QWidget(parent), dialogs_(dialogs ? std::move(dialogs) : std::make_unique<WindowDialogs>()),
      worker_(std::make_unique<SessionWorker>(std::move(makeDevice))),
      library_(std::make_unique<FlightLibrary>(archiveFolder())) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Wolkenbuch V1.2 Rev.4"));
    // The chart's canvas keeps the default face, so that its pixels stay as they were.
    canvasFont_ = font();
    canvasFont_.setPixelSize(11);
    setFont(controlFont(font()));
    setFixedSize(599, 219);
    move(70, 72);
    buildControls();
    connectHandlers();
    reportsTimer_.setSingleShot(true);
    connect(&reportsTimer_, &QTimer::timeout, this, &TForm1::showSessionReports);
    connect(worker_.get(), &SessionWorker::reportsReady, this, &TForm1::scheduleReports,
            Qt::QueuedConnection);
    connect(library_.get(), &FlightLibrary::archived, this, &TForm1::archived);
    connect(library_.get(), &FlightLibrary::scanned, this, &TForm1::bookScanned);
    lastShown_.start();
    runGuarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // The session closes the port on its own thread before the window goes; a flight being
    // archived is written whole.
    worker_.reset();
    delete analysis_; // it uses the library to its end
    delete logbook_;
    library_.reset();
}

void TForm1::buildControls() {
    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(0, 0, 599, 33);
    ToolButton1 = makeToolButton(ToolBar1, "ToolButton1", QStringLiteral("Fenster ausdrucken"),
                                 ToolIcon::Printer, 0);
    SaveButton = makeToolButton(ToolBar1, "SaveButton", QStringLiteral("Daten für Excel speichern"),
                                ToolIcon::Save, 25);
    SaveButton->setEnabled(false);
    SetupButton =
        makeToolButton(ToolBar1, "SetupButton", QStringLiteral("COM-Schnittstellen-Setup"),
                       ToolIcon::Computer, 50);
    cancelButton = makeToolButton(ToolBar1, "cancelButton", QStringLiteral("Lesen abbrechen (Esc)"),
                                  ToolIcon::Stop, 75);
    cancelButton->setEnabled(false);
    openButton = makeToolButton(ToolBar1, "openButton", QStringLiteral("Flug öffnen (Strg+O)"),
                                ToolIcon::Open, 100);
    archiveLabel = new QLabel(ToolBar1);
    archiveLabel->setObjectName(QStringLiteral("archiveLabel"));
    analysisButton =
        makeToolButton(ToolBar1, "analysisButton", QStringLiteral("Flug analysieren (Strg+A)"),
                       ToolIcon::Analysis, 125);
    logbookButton = makeToolButton(ToolBar1, "logbookButton", QStringLiteral("Flugbuch (Strg+B)"),
                                   ToolIcon::Book, 150);
    archiveLabel->setGeometry(ArchiveLabelX, 2, 565 - ArchiveLabelX, 23);
    archiveLabel->setTextFormat(Qt::PlainText);
    // Before the archive label while the trace is on.
    traceLabel = new QLabel(ToolBar1);
    traceLabel->setObjectName(QStringLiteral("traceLabel"));
    traceLabel->setGeometry(ArchiveLabelX, 2, TraceLabelWidth, 23);
    traceLabel->setTextFormat(Qt::PlainText);
    traceLabel->hide();
    // After the 493-pixel separator the exit button still fits on the one row.
    ExitButton =
        makeToolButton(ToolBar1, "ExitButton", QStringLiteral("Ende"), ToolIcon::Door, 75 + 493);

    Startbutton =
        makeButton(this, "Startbutton", QStringLiteral("Konfiguration lesen"),
                   QStringLiteral("Konfiguration des Loggers auslesen"), {8, 48, 105, 25});
    LoggerButton =
        makeButton(this, "LoggerButton", QStringLiteral("Daten einlesen"),
                   QStringLiteral("Daten aus dem Speicher des Loggers auslesen"), {8, 88, 105, 25});
    ResetButton1 =
        makeButton(this, "ResetButton1", QStringLiteral("zum Anfang"), {}, {8, 128, 105, 25});
    ResetButton1->hide();

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(32, 170);
    Label1->adjustSize();

    Image1 = new ChartImage(ChartWidth, ChartImageHeight, this, MaxBlocks + 64);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(120, 48);
    Image1->setToolTip(QStringLiteral("Bereich zum Speichern auswählen"));
    // The keyboard's cursor starts at the left marker.
    Image1->cursorStart = [this] { return range_.leftMarkerX; };
    Image1->setAccessibleName(QStringLiteral("Bereich zum Speichern auswählen"));
    Image1->canvas.font = canvasFont_;

    GroupBox1 = new QGroupBox(QStringLiteral("Konfiguration"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(120, 40, 241, 145);
    GroupBox1->hide();
    CheckBox1 = makeCheckBox(GroupBox1, "CheckBox1", QStringLiteral("RC1"), {8, 16, 57, 17});
    CheckBox2 = makeCheckBox(GroupBox1, "CheckBox2", QStringLiteral("RC2"), {8, 40, 57, 17});
    CheckBox3 = makeCheckBox(GroupBox1, "CheckBox3", QStringLiteral("RC3"), {8, 64, 57, 17});
    CheckBox4 = makeCheckBox(GroupBox1, "CheckBox4", QStringLiteral("RC4"), {8, 88, 57, 17});
    CheckBox5 = makeCheckBox(GroupBox1, "CheckBox5", QStringLiteral("Höhe"), {72, 16, 57, 25});
    CheckBox5->setChecked(true);
    CheckBox5->setEnabled(false);
    CheckBox6 = makeCheckBox(GroupBox1, "CheckBox6", QStringLiteral("Speed"), {72, 40, 57, 25});
    CheckBox7 = makeCheckBox(GroupBox1, "CheckBox7", QStringLiteral("AD2"), {72, 64, 73, 25});
    CheckBox8 =
        makeCheckBox(GroupBox1, "CheckBox8", QStringLiteral("Telemetrie"), {72, 88, 73, 17});
    SchreibButton1 =
        makeButton(GroupBox1, "SchreibButton1", QStringLiteral("Konfiguration festlegen"),
                   QStringLiteral("neue Konfiguration in den Logger schreiben"), {8, 112, 129, 25});
    SchreibButton1->hide();
    RadioGroup1 = new RadioGroup(
        QStringLiteral("Abtastrate"),
        [] {
            QStringList items;
            for (const char* caption : RateItemCaptions)
                items << QString::fromUtf8(caption);
            return items;
        }(),
        GroupBox1);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setToolTip(QStringLiteral("Zeitabstand zwischen den Messungen"));
    RadioGroup1->setGeometry(144, 16, 89, 113);

    StatusBar1 = new StatusBar(this);
    StatusBar1->setGeometry(0, 219 - 28, 599, 28);
    StatusBar1->panels[0]->setGeometry(0, 2, 70, 26);
    StatusBar1->panels[1]->setGeometry(72, 2, 599 - 72, 26);
    StatusBar1->setText(0, QStringLiteral("offline"));
    StatusBar1->setText(1, QStringLiteral("loggerstatus"));

    gateInput(this);
}

// During a command the window's own controls take no click and no key; only the cancel button, Esc,
// the exit button and the close box act.
void TForm1::gateInput(QWidget* w) {
    // The analysis window and the book only look at flights: they may open while a command runs.
    if (w == ExitButton || w == cancelButton || w == openButton || w == analysisButton ||
        w == logbookButton)
        return;
    w->installEventFilter(this);
    gated_.append(w);
    for (QObject* child : w->children())
        if (auto* cw = qobject_cast<QWidget*>(child)) gateInput(cw);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (!busy() || !gated_.contains(static_cast<QWidget*>(watched)))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) cancelCommand();
        return true;
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

void TForm1::connectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TForm1::*handler)(QObject*)) {
        connect(sender, signal, this,
                [this, sender, handler] { runGuarded([&] { (this->*handler)(sender); }); });
    };
    on(Startbutton, &QPushButton::clicked, &TForm1::StartbuttonClick);
    on(LoggerButton, &QPushButton::clicked, &TForm1::LoggerButtonClick);
    on(ResetButton1, &QPushButton::clicked, &TForm1::ResetButton1Click);
    on(SchreibButton1, &QPushButton::clicked, &TForm1::SchreibButton1Click);
    on(ToolButton1, &QToolButton::clicked, &TForm1::ToolButton1Click);
    on(SaveButton, &QToolButton::clicked, &TForm1::SaveButtonClick);
    on(SetupButton, &QToolButton::clicked, &TForm1::SetupButtonClick);
    // clicked() comes from the user only; setChecked() by the program runs no rule.
    on(CheckBox1, &QCheckBox::clicked, &TForm1::CheckBox1Click);
    on(CheckBox2, &QCheckBox::clicked, &TForm1::CheckBox2Click);
    on(CheckBox3, &QCheckBox::clicked, &TForm1::CheckBox3Click);
    on(CheckBox4, &QCheckBox::clicked, &TForm1::CheckBox4Click);
    on(CheckBox5, &QCheckBox::clicked, &TForm1::CheckBox5Click);
    on(CheckBox6, &QCheckBox::clicked, &TForm1::CheckBox6Click);
    on(CheckBox7, &QCheckBox::clicked, &TForm1::CheckBox7Click);
    on(CheckBox8, &QCheckBox::clicked, &TForm1::CheckBox7Click);
    on(RadioGroup1, &RadioGroup::click, &TForm1::RadioGroup1Click);
    connect(ExitButton, &QToolButton::clicked, this, [this] { ExitButtonClick(ExitButton); });
    connect(cancelButton, &QToolButton::clicked, this, &TForm1::cancelCommand);
    connect(openButton, &QToolButton::clicked, this,
            [this] { runGuarded([this] { openFlight(); }); });
    connect(analysisButton, &QToolButton::clicked, this, &TForm1::openAnalysis);
    auto* analysis = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this);
    connect(analysis, &QShortcut::activated, this, &TForm1::openAnalysis);
    connect(logbookButton, &QToolButton::clicked, this, &TForm1::openLogbook);
    auto* logbook = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    connect(logbook, &QShortcut::activated, this, &TForm1::openLogbook);
    auto* open = new QShortcut(QKeySequence::Open, this);
    connect(open, &QShortcut::activated, this, [this] { runGuarded([this] { openFlight(); }); });
    connect(Image1, &ChartImage::mouseDown, this, [this](Qt::MouseButton b, int x, int y) {
        runGuarded([&] { Image1MouseDown(b, x, y); });
    });
}

void TForm1::runGuarded(const std::function<void()>& step) {
    if (guardedRunning_) return; // one step at a time, as a modal dialog would have it
    guardedRunning_ = true;
    try {
        step();
    } catch (const std::exception& e) {
        dialogs_->errorBox(this, QString::fromStdString(e.what()));
    }
    guardedRunning_ = false;
    if (!busy()) sayHeld();
}

void TForm1::paintEvent(QPaintEvent*) {
    // The icon is drawn from its SVG at the sizes the window system keeps, which takes longer
    // than the window's own first paint: it follows that paint. Dialogs and the analysis window
    // take it from the application.
    if (iconShown_) return;
    iconShown_ = true;
    QTimer::singleShot(0, this, [this] {
        const QIcon icon = programIcon();
        QApplication::setWindowIcon(icon);
        setWindowIcon(icon);
        startBookScan();
    });
}

void TForm1::closeEvent(QCloseEvent* e) {
    if (!busy()) {
        if (keepOrDiscardFlight()) {
            e->accept();
            if (analysis_) analysis_->close();
            if (logbook_) logbook_->close();
        } else {
            e->ignore();
        }
        return;
    }
    e->ignore();
    if (quitRequested_) return;
    if (!dialogs_->confirmStop(this)) return;
    quitRequested_ = true;
    if (busy())
        worker_->cancel(runningCommand_); // the window closes when the command has ended
    else
        close();
}

void TForm1::FormCreate(QObject* Sender) {
    FormInit(Sender);
}

void TForm1::applySettingsFromFile() {
    // Looked up at each start and reset: a file made meanwhile counts.
    const SettingsLocation where;
    const QString read = where.readPath();
    settingsFile_ = where.writePath();
    const StartSettings start = loadStartSettings(read, settings_);
    settings_ = start.settings;
    // Said once for the value: the file is read again at every reset.
    const QString said = read + QLatin1Char('\n') + start.notes.unknownPort;
    if (!start.notes.unknownPort.isEmpty() && said != unknownPortSaid_) {
        unknownPortSaid_ = said;
        dialogs_->message(this, unknownPortText(read, start.notes.unknownPort));
    }
    TraceSetting trace = loadTraceSetting();
    if (start.needsSetup) {
        const TraceSetting before = trace;
        dialogs_->setupPort(this, settings_, trace, {read.isEmpty(), settingsFile_});
        // A settings file that cannot be written must not keep the window from its start state.
        try {
            storeComSettings(settingsFile_, settings_);
            if (trace != before) storeTraceSetting(trace);
        } catch (const Failure& e) {
            dialogs_->errorBox(this, e.message());
        }
    }
    // The port is closed here, so the settings only wait for the next opening.
    worker_->applySettings(settings_);
    applyTrace(trace);
}

void TForm1::applyTrace(const TraceSetting& trace) {
    // A trace runs on from one command to the next; a reset does not start a new one.
    if (trace == trace_) return;
    trace_ = trace;
    worker_->setTrace(trace.on ? trace.file : QString(),
                      QStringLiteral("Wolkenbuch " WOLKENBUCH_VERSION));
    showTraceState(QString());
}

void TForm1::showTraceState(const QString& stopped) {
    const bool on = trace_.on;
    traceLabel->setVisible(on);
    // The labels follow the buttons from the left: the trace's first while it is on.
    const int x = on ? ArchiveLabelX + TraceLabelWidth + 6 : ArchiveLabelX;
    archiveLabel->setGeometry(x, 2, ExitButton->x() - 3 - x, 23);
    if (!on) return;
    const QString name = QFileInfo(trace_.file).fileName();
    traceLabel->setText(traceLabel->fontMetrics().elidedText(
        (stopped.isEmpty() ? QStringLiteral("Protokoll: ") : QStringLiteral("Protokoll aus: ")) +
            name,
        Qt::ElideMiddle, traceLabel->width()));
    traceLabel->setToolTip(
        stopped.isEmpty()
            ? QStringLiteral("Die Übertragung wird in %1 protokolliert.").arg(trace_.file)
            : stopped);
}

void TForm1::traceStopped(const QString& message) {
    showTraceState(message);
    // Said once; while a command runs, when it has ended.
    if (busy() || guardedRunning_)
        traceMessage_ = message;
    else
        dialogs_->message(this, message);
}

void TForm1::FormInit(QObject*) {
    calibrateDrawingSpeed();
    applySettingsFromFile();
    StatusBar1->setText(1, QStringLiteral("Logger ausschalten - danach KONFIGURATION LESEN- oder "
                                          "DATEN-EINLESEN-Taste drücken"));
    recording_.lastBlock = 0;
    range_ = {0, Image1->imageWidth(), 0, 0};
    // Block 0 alone is no flight: nothing is saved until the next download or opened file.
    SaveButton->setEnabled(false);
    flightKept_ = true;
    holdsFlight_ = false;
    showFlightInAnalysis();
    GroupBox1->hide();
    Startbutton->show();
    Startbutton->setEnabled(true);
    LoggerButton->show();
    SchreibButton1->hide();
    Image1->hide();
    ResetButton1->hide();
}

void TForm1::ResetButton1Click(QObject* Sender) {
    if (!keepOrDiscardFlight()) return;
    worker_->reset();
    FormInit(Sender);
}

void TForm1::ExitButtonClick(QObject*) {
    close();
}

void TForm1::SetupButtonClick(QObject*) {
    ComSettings s = settings_;
    TraceSetting trace = trace_;
    if (!dialogs_->setupPort(this, s, trace, {false, settingsFile_})) {
        storeComSettings(settingsFile_, settings_);
        return;
    }
    settings_ = s;
    if (trace != trace_) {
        // The trace runs as chosen even where the choice cannot be kept for the next start.
        applyTrace(trace);
        try {
            storeTraceSetting(trace);
        } catch (const Failure& e) {
            dialogs_->errorBox(this, e.message());
        }
    }
    // A new port name reopens an open port on the session's thread; only then are the
    // settings stored.
    runSessionCommand(worker_->applySettings(s), false, [this](const QString& error) {
        if (error.isEmpty()) runGuarded([this] { storeComSettings(settingsFile_, settings_); });
    });
}

void TForm1::StartbuttonClick(QObject*) {
    if (!keepOrDiscardFlight()) return;
    runSessionCommand(worker_->readConfiguration(), true);
}

void TForm1::LoggerButtonClick(QObject*) {
    if (!keepOrDiscardFlight()) return;
    runSessionCommand(worker_->downloadCommand(), true);
}

ChannelChoice TForm1::channelChoice() const {
    ChannelChoice c;
    c.telemetry = CheckBox8->isChecked();
    c.altitude = CheckBox5->isChecked();
    c.speed = CheckBox6->isChecked();
    c.ad2 = CheckBox7->isChecked();
    c.rc = {CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked(),
            CheckBox4->isChecked()};
    return c;
}

void TForm1::SchreibButton1Click(QObject*) {
    const ConfigRecord record{composeConfigFlags(channelChoice()),
                              rateCodeForItem(RadioGroup1->itemIndex()), 0, 0};
    runSessionCommand(worker_->writeConfiguration(record), true);
}

void TForm1::setTelemetryChannels() {
    CheckBox8->setChecked(true);
    CheckBox7->setChecked(true);
    CheckBox6->setChecked(true);
    CheckBox5->setChecked(true);
    for (QCheckBox* rc : {CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        rc->setChecked(false);
    for (QCheckBox* c :
         {CheckBox7, CheckBox6, CheckBox5, CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        c->setEnabled(false);
    LoggerButton->hide();
}

void TForm1::releaseChannels() {
    CheckBox8->setChecked(false);
    for (QCheckBox* c :
         {CheckBox7, CheckBox6, CheckBox5, CheckBox1, CheckBox2, CheckBox3, CheckBox4})
        c->setEnabled(true);
}

void TForm1::CheckBox1Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox2Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox3Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox4Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox5Click(QObject*) {
    SchreibButton1->show();
}
void TForm1::CheckBox6Click(QObject*) {
    SchreibButton1->show();
}

// Serves both "AD2" and "Telemetrie".
void TForm1::CheckBox7Click(QObject*) {
    SchreibButton1->show();
    if (CheckBox8->isChecked())
        setTelemetryChannels();
    else
        releaseChannels();
}

void TForm1::RadioGroup1Click(QObject*) {
    SchreibButton1->show();
}
