/*
 * Builds the analysis window and ties its chart, panels and toolbar to one AnalysisDocument. Calls
 * and user input change the document; its signals then bring the chart, title and buttons up to
 * date through showNewFlight, showLaunch, showBand and showFlights, so a setter here seldom
 * touches the chart itself. Controls have to exist before connectParts, and the connections before
 * the first showFlight. Units and motor settings go to the flight library when one is set; without
 * it, units go to the user's settings.
 */
#include "app/analysis/AnalysisWindow.h"
#include "app/common/FlightLibrary.h"

#include "app/analysis/AnalysisTexts.h"
#include "app/analysis/ComparisonPanel.h"
#include "app/analysis/FlightPlot.h"
#include "app/analysis/MotorPanel.h"
#include "app/analysis/StatisticsPanel.h"
#include "app/analysis/UnitsDialog.h"
#include "app/common/ChannelUnits.h"
#include "app/common/WindowDialogs.h"
#include "app/common/WindowParts.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString ReadoutHint =
    QStringLiteral("Die Maus über die Kurven führen oder Strg+←/→ drücken: hier stehen Zeit und "
                   "Werte an ihrer Stelle.");
} // namespace

// Each compared flight has a line style of its own.
static_assert(FlightPlot::ComparedStyles >= AnalysisDocument::MaxFlights);

// A caller's dialogs are used but not owned and have to outlive the window; without them it makes
// its own. Members are initialized in the order of their declaration, so ownDialogs_ has to be
// declared before dialogs_, which reads it.
AnalysisWindow::AnalysisWindow(WindowDialogs* dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ownDialogs_(dialogs ? nullptr : std::make_unique<WindowDialogs>()),
      dialogs_(dialogs ? dialogs : ownDialogs_.get()), document_(new AnalysisDocument(this)) {
    setObjectName(QStringLiteral("analysisWindow"));
    setWindowTitle(QStringLiteral("Flugauswertung – Wolkenbuch"));
    resize(1100, 760);
    const std::unique_ptr<QSettings> settings = userSettings();
    const LoadedUnits loaded = loadChannelUnits(*settings);
    // Set before the parts are connected: the chart does not exist yet and gets the units with the
    // flight, in showNewFlight.
    document_->setUnits(loaded.units);
    buildControls();
    connectParts();
    if (!loaded.problems.isEmpty()) {
        // The warning stays until units are applied in applyUnits, which hides it.
        unitsWarning->setText(loaded.problems.join(u'\n'));
        unitsWarning->show();
    }
    // An empty recording puts the controls into their state without a flight. It has to follow
    // connectParts, since showNewFlight is reached through the document's signal.
    showFlight(Recording{}, 0, 0, QString());
}

// Defined here, where WindowDialogs is a complete type, as ownDialogs_ has to be able to delete
// one.
AnalysisWindow::~AnalysisWindow() = default;

// Appends the focusable controls to tabOrder in the order they stand on the bar; buildControls
// goes on with the list and links it. The order of the calls below is therefore both the layout
// and the way Tab takes.
QToolBar* AnalysisWindow::buildToolBar(QList<QWidget*>& tabOrder) {
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("analysisToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar's buttons take the focus from Tab like any other control, in the order shown.
    const auto action = [&](const char* name, const QString& text, const QString& hint,
                            QList<QKeySequence> keys, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QStringLiteral("%1 (%2)").arg(hint, germanKeyNames(keys)));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        bar->addAction(a);
        // Added to the window as well as to the bar, so that the shortcuts do not depend on the
        // bar being visible.
        addAction(a);
        // The button exists only once the action is on the bar, so this has to come after
        // bar->addAction.
        QWidget* button = bar->widgetForAction(a);
        button->setFocusPolicy(Qt::TabFocus);
        tabOrder << button;
        return a;
    };
    const auto ctrl = [](Qt::Key key, Qt::KeyboardModifiers more = {}) {
        return QKeySequence(QKeyCombination(Qt::ControlModifier | more, key));
    };
    fitAction =
        action("fitAction", QStringLiteral("Ganzer Flug"), QStringLiteral("Den ganzen Flug zeigen"),
               {QKeySequence(Qt::Key_Home)}, [this] { plot->fitWholeFlight(); });
    // The two zoom steps are each other's inverse, 1 / 1.5 and 1.5, so a step in and a step out
    // multiply to 1. A factor below 1 enlarges.
    zoomInAction =
        action("zoomInAction", QStringLiteral("Vergrößern"),
               QStringLiteral("Zeitachse vergrößern, auch mit dem Mausrad"),
               {QKeySequence(Qt::Key_Plus), ctrl(Qt::Key_Plus)}, [this] { plot->zoom(1 / 1.5); });
    zoomOutAction =
        action("zoomOutAction", QStringLiteral("Verkleinern"),
               QStringLiteral("Zeitachse verkleinern, auch mit dem Mausrad"),
               {QKeySequence(Qt::Key_Minus), ctrl(Qt::Key_Minus)}, [this] { plot->zoom(1.5); });
    bar->addSeparator();
    unitsAction = action("unitsAction", QStringLiteral("Einheiten …"),
                         QStringLiteral("Faktor, Offset und Einheit je Kanal festlegen"),
                         {ctrl(Qt::Key_E)}, [this] { editUnits(); });
    bar->addSeparator();
    csvAction = action("csvAction", QStringLiteral("Tabelle speichern …"),
                       QStringLiteral("Den Bereich als Tabelle für eine Tabellenkalkulation "
                                      "speichern"),
                       {ctrl(Qt::Key_T)}, [this] { saveSpreadsheet(); });
    // Not an action, so it is put on the bar and into the tab order by hand, right after the
    // button whose format it sets.
    csvFormat = spreadsheetFormatBox(this);
    bar->addWidget(csvFormat);
    tabOrder << csvFormat;
    bar->addSeparator();
    pngAction = action("pngAction", QStringLiteral("Bild speichern …"),
                       QStringLiteral("Das Diagramm mit Titelzeile und Statistik als PNG-Bild "
                                      "speichern"),
                       {ctrl(Qt::Key_I)}, [this] { saveImage(); });
    pdfAction = action("pdfAction", QStringLiteral("PDF speichern …"),
                       QStringLiteral("Den Bericht des Flugs als PDF speichern: Angaben, "
                                      "Diagramm, Statistik"),
                       {ctrl(Qt::Key_P, Qt::ShiftModifier)}, [this] { savePdf(); });
    printAction = action("printAction", QStringLiteral("Drucken …"),
                         QStringLiteral("Den Bericht des Flugs drucken"), {ctrl(Qt::Key_P)},
                         [this] { print(); });
    bar->addSeparator();
    addFlightAction = action("addFlightAction", QStringLiteral("Flug hinzufügen …"),
                             QStringLiteral("Einen weiteren Flug zum Vergleich öffnen"),
                             {ctrl(Qt::Key_H)}, [this] { addFlight(); });
    // Short on the button, so that the toolbar keeps its room.
    addFlightAction->setIconText(QStringLiteral("+ Flug …"));
    // With one flight it is reached by its key, and Tab goes round the window as before; Tab
    // reaches it too while flights are compared.
    bar->widgetForAction(addFlightAction)->setFocusPolicy(Qt::NoFocus);
    return bar;
}

// Creates the widgets from top to bottom as they are laid out, then links the tab order. Nothing
// here may count on document signals, as connectParts runs later.
void AnalysisWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);
    QList<QWidget*> tabOrder;
    toolBar_ = buildToolBar(tabOrder);
    layout->addWidget(toolBar_);
    const auto ctrl = [](Qt::Key key) {
        return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
    };

    closeAction = new QAction(QStringLiteral("Schließen"), this);
    closeAction->setObjectName(QStringLiteral("closeAction"));
    QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape), ctrl(Qt::Key_W)};
    // The platform's own close keys are added to Esc and Ctrl+W; the test keeps a key that is in
    // both lists from being entered twice.
    for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(k)) closeKeys << k;
    closeAction->setShortcuts(closeKeys);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);

    unitsWarning = new QLabel(this);
    unitsWarning->setObjectName(QStringLiteral("unitsWarning"));
    unitsWarning->setWordWrap(true);
    // A label otherwise guesses from its content whether it is rich text; the messages are to
    // appear letter by letter.
    unitsWarning->setTextFormat(Qt::PlainText);
    unitsWarning->setStyleSheet(QStringLiteral("color: #c00000;"));
    unitsWarning->hide();
    layout->addWidget(unitsWarning);

    readout = new QLabel(ReadoutHint, this);
    readout->setObjectName(QStringLiteral("readout"));
    readout->setTextFormat(Qt::PlainText);
    readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(readout);

    split_ = new QSplitter(Qt::Horizontal, this);
    auto* chartSide = new QWidget(split_);
    auto* chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    comparisonPanel_ = new ComparisonPanel(document_, chartSide);
    chartLayout->addWidget(comparisonPanel_);
    plot = new FlightPlot(chartSide);
    chartLayout->addWidget(plot, 1);
    // Shares the place of the chart with the same stretch. showNewFlight shows one of the two and
    // hides the other, so the visible one takes the whole room.
    emptyLabel = new QLabel(chartSide);
    emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    chartLayout->addWidget(emptyLabel, 1);
    auto* hint = new QLabel(QStringLiteral("Mausrad oder +/−: Zeit zoomen · Ziehen oder ←/→: "
                                           "verschieben · Pos1: ganzer Flug · Strg+←/→ "
                                           "(Strg+Bild↑/↓ in großen Schritten): Cursor · "
                                           "Umschalt+Ziehen oder Strg+Umschalt+←/→: Bereich "
                                           "wählen · Esc: schließen"),
                            chartSide);
    hint->setWordWrap(true);
    chartLayout->addWidget(hint);
    motorPanel = new MotorPanel(document_, chartSide);
    chartLayout->addWidget(motorPanel);
    statisticsPanel_ = new StatisticsPanel(document_, split_);
    // Extra width is shared 4 to 1 between chart side and statistics: of 100 more pixels the chart
    // side gets about 80.
    split_->setStretchFactor(0, 4);
    split_->setStretchFactor(1, 1);
    layout->addWidget(split_, 1);

    // Shortcuts to controls that live in the panels. The panels own them; these pointers are only
    // for reaching them from the window.
    compareBox = comparisonPanel_;
    alignStart = comparisonPanel_->alignStart;
    alignMotorStop = comparisonPanel_->alignMotorStop;
    legendTable = comparisonPanel_->legend;
    removeButton = comparisonPanel_->removeButton;
    motorBox = motorPanel;
    rangeLabel = statisticsPanel_->rangeLabel;
    statsTable = statisticsPanel_->table;
    altitudeLabel = statisticsPanel_->altitudeLabel;

    // The buttons a narrow window has no room for are behind the extension button.
    if (auto* more = toolBar_->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        // The button is looked up by the object name Qt gives it internally. Should a Qt version
        // name it otherwise, the lookup finds nothing and only the Tab stop and the tooltip are
        // missing.
        more->setFocusPolicy(Qt::TabFocus);
        more->setToolTip(QStringLiteral("Weitere Befehle"));
        tabOrder << more;
    }
    // The comparison over the chart comes before it, the Motor section under it after it.
    tabOrder << alignStart << alignMotorStop << legendTable << removeButton << plot
             << motorPanel->channel << motorPanel->threshold << motorPanel->inverted;
    // setTabOrder links two widgets at a time, so each is linked to the one before it: A, B, C
    // gives A to B, then B to C. Starting at 1 leaves no pair out and reads nothing before the
    // list.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// The chart reports what the user does and the document reports what has changed; the two meet
// only here. A change made through the document reaches the chart the same way, whether it came
// from a panel, the chart or a caller.
void AnalysisWindow::connectParts() {
    connect(plot, &FlightPlot::cursorMoved, this, [this](int block) { showReadout(block); });
    connect(plot, &FlightPlot::cursorLeft, this, [this] { showReadout(std::nullopt); });
    connect(plot, &FlightPlot::rangeMarked, this, [this](int first, int last) {
        document_->setRange(first, last);
        // Compared, the range is what was marked on the axis, before and after the flight too.
        if (document_->comparing()) document_->setSpan(plot->markedSpan());
        // Reports the range as the document holds it after setRange, not the two numbers the chart
        // sent.
        emit rangeSelected(document_->range().first, document_->range().last);
    });
    // The line follows the mouse at once; where it is let go is kept.
    connect(plot, &FlightPlot::thresholdMoved, this, [this](int threshold) {
        document_->changeMotorSettings({{}, threshold, {}}, false);
    });
    connect(plot, &FlightPlot::thresholdChosen, document_, &AnalysisDocument::keepMotorSettings);

    connect(document_, &AnalysisDocument::flightChanged, this, &AnalysisWindow::showNewFlight);
    // Only the chart is told here. The readout keeps its old text until showReadout runs again,
    // which applyUnits sees to.
    connect(document_, &AnalysisDocument::unitsChanged, this,
            [this] { plot->setUnits(document_->units()); });
    connect(document_, &AnalysisDocument::launchChanged, this, &AnalysisWindow::showLaunch);
    connect(document_, &AnalysisDocument::spanChanged, this, &AnalysisWindow::showBand);
    connect(document_, &AnalysisDocument::flightsChanged, this, &AnalysisWindow::showFlights);
    connect(document_, &AnalysisDocument::failed, this,
            [this](const QString& message) { dialogs_->errorBox(this, message); });
}

// Drops the additions to the report, as they belong to the flight before. A caller that wants some
// has to call setReportAdditions after this, not before.
void AnalysisWindow::showFlight(const Recording& flight, int first, int last,
                                const QString& flightFile, const QDateTime& flightTime) {
    extraLines_.clear();
    extraTables_.clear();
    document_->setFlight(flight, first, last, flightFile, flightTime);
    // The track count is that of the new flight only because showNewFlight has handed it to the
    // chart during setFlight. A chart without tracks is hidden and gets no focus.
    if (document_->hasFlight() && plot->trackCount() > 0) plot->setFocus();
}

// Tells three cases apart: no flight, a flight without a recorded channel, and one with tracks.
// What needs a chart is enabled in the last case only; the table and adding a flight need just a
// flight.
void AnalysisWindow::showNewFlight() {
    const bool hasFlight = document_->hasFlight();
    plot->setFlight(document_->flight(), document_->units());
    // Counts the tracks of the flight set in the line above; read earlier, it would judge the
    // flight before.
    const bool tracks = hasFlight && plot->trackCount() > 0;
    plot->setVisible(tracks);
    emptyLabel->setVisible(!tracks);
    emptyLabel->setText(hasFlight ? QStringLiteral("Der Flug enthält keinen aufgezeichneten Kanal.")
                                  : QStringLiteral("Kein Flug geladen."));
    for (QAction* a : {fitAction, zoomInAction, zoomOutAction, pngAction, pdfAction, printAction})
        a->setEnabled(tracks);
    addFlightAction->setEnabled(hasFlight);
    csvAction->setEnabled(hasFlight);
    showTitle();
    showReadout(std::nullopt);
}

// Hands the chart the motor runs and threshold and, while flights are compared, all flights with
// their places on the axis. It runs on launchChanged and also takes the chart back to a single
// flight when a comparison has ended.
void AnalysisWindow::showLaunch() {
    const AnalysisDocument& d = *document_;
    FlightPlot::Launch shown;
    // Without a threshold the channel stays at its default too, so the chart is given both or
    // neither; the runs are passed either way.
    if (d.launch().threshold) {
        shown.motorChannel = d.launchSettings().values.motorChannel;
        shown.threshold = *d.launch().threshold;
    }
    shown.runs = d.launch().runs;
    if (d.comparing()) {
        std::vector<FlightPlot::Compared> compared;
        // Starts at 1, as flight 0 is the main window's and goes to the chart separately. A flight
        // without an offset is passed too, with 0 and marked as not drawn, so flight i stays at
        // place i - 1 of the list.
        for (int i = 1; i < d.flightCount(); ++i) {
            const FlightFacts f = d.flightFacts(i);
            compared.push_back({*f.flight, f.offset.value_or(0), f.style, f.shown && f.offset});
        }
        const FlightFacts main = d.flightFacts(0);
        plot->setComparison(main.offset.value_or(0), main.shown && main.offset, compared,
                            d.alignment() == Alignment::MotorStop);
        // The chart shows the main window's launch only with its flight.
        if (!main.shown || !main.offset) shown = {};
    } else if (plot->comparing()) {
        // The comparison is over but the chart still holds it; setting the flight again puts the
        // single one back. The test keeps an ordinary change of the launch from setting the flight
        // anew.
        plot->setFlight(d.flight(), d.units());
    }
    // Comes after the chart has its flights, and with an empty launch when the main flight is not
    // drawn.
    plot->setLaunch(shown);
    // setComparison has just given the chart its flights anew, so the marked band is put on it
    // again.
    if (d.comparing()) showBand();
}

// A span of its own is drawn on the common axis. When the span only follows from the range, the
// range is drawn, as it is with a single flight.
void AnalysisWindow::showBand() {
    if (document_->comparing() && !document_->spanFromRange())
        plot->setSpanBand(document_->span());
    else
        plot->setRangeBand(document_->range());
}

void AnalysisWindow::showFlights() {
    showTitle();
    const bool compared = document_->flightCount() > 1;
    toolBar_->widgetForAction(addFlightAction)
        ->setFocusPolicy(compared ? Qt::TabFocus : Qt::NoFocus);
    // The wider table of the comparison moved the splitter; alone the window is as it was.
    if (compared_ && !compared) {
        // Runs only on the step from several flights to one, which compared_ remembers from the
        // last call. The list is empty if no sizes were ever kept, and the splitter then stays as
        // it is.
        if (!splitSizes_.isEmpty()) split_->setSizes(splitSizes_);
        if (plot->isVisible()) plot->setFocus();
    }
    compared_ = compared;
}

// Has to be called before flights are added. With two or more the splitter already stands as the
// comparison needs it, so adding a third flight leaves the sizes kept for the single one alone.
void AnalysisWindow::keepSplit() {
    if (document_->flightCount() == 1) splitSizes_ = split_->sizes();
}

void AnalysisWindow::showTitle() {
    setWindowTitle(
        document_->hasFlight()
            ? QStringLiteral("Flugauswertung – %1 – Wolkenbuch").arg(flightName(*document_))
            : QStringLiteral("Flugauswertung – Wolkenbuch"));
}

// No block, or no flight, brings back the hint. Otherwise the line shows the values of the main
// window's flight at that block.
void AnalysisWindow::showReadout(std::optional<int> block) {
    const AnalysisDocument& d = *document_;
    if (!block || !d.hasFlight()) {
        readout->setText(ReadoutHint);
        return;
    }
    // Compared, the values are the first flight's, at its own time and at the axis'.
    const QString values = readoutText(d.flight(), *block, d.units());
    if (!d.comparing()) {
        readout->setText(values);
        return;
    }
    // The block's time within the flight, less the flight's offset. With a sample period of 0.05
    // and an offset of 4, block 200 is at 10 in the flight and at 6 on the axis.
    const double axis =
        static_cast<double>(*block * samplePeriod(d.flight().header.rate)) - plot->offset();
    readout->setText(QStringLiteral("Achse %1 · Flug 1: %2").arg(timeLabel(axis, 2), values));
}

void AnalysisWindow::setFlightFile(const QString& flightFile) {
    document_->setFlightFile(flightFile);
}

// Does not itself emit rangeSelected; that signal is sent when a range is marked in the chart.
void AnalysisWindow::setRange(int first, int last) {
    document_->setRange(first, last);
}

// Replaces earlier additions as a whole. They last until the next showFlight, which clears them.
void AnalysisWindow::setReportAdditions(const QList<ReportLine>& lines,
                                        const QList<ReportTable>& tables) {
    extraLines_ = lines;
    extraTables_ = tables;
}

void AnalysisWindow::setMotorSettingsStore(MotorSettingsStore* store) {
    document_->setMotorSettingsStore(store);
}

// The library serves both as the store of the motor settings and as the place for the units. Null
// takes it away again, and applyUnits then writes to the user's settings.
void AnalysisWindow::setLibrary(FlightLibrary* library) {
    // Cuts every connection from the old library first; otherwise it would go on changing this
    // window, and setting the same one twice would double each reaction.
    if (library_) disconnect(library_, nullptr, this, nullptr);
    library_ = library;
    document_->setMotorSettingsStore(library);
    if (!library) return;
    // Queued: a change the document itself keeps in the library is told while it keeps it.
    connect(library, &FlightLibrary::changed, this, &AnalysisWindow::reloadMotorSettings,
            Qt::QueuedConnection);
    connect(library, &FlightLibrary::unitsChanged, this, [this] {
        // Units that could not be read without problems are ignored and the present ones stay. The
        // comparison also ends the round trip from applyUnits: the document already has the new
        // units when the library reports them.
        const LoadedUnits loaded = library_->units();
        if (loaded.problems.isEmpty() && loaded.units != document_->units())
            document_->setUnits(loaded.units);
    });
}

void AnalysisWindow::reloadMotorSettings() {
    document_->reloadMotorSettings();
}

void AnalysisWindow::changeEvent(QEvent* event) {
    // The base class handles the event first. The activation event also comes when the window
    // loses the focus, which the test for the active window leaves out.
    QWidget::changeEvent(event);
    // Back from the flight book, the flight may have a model now, or its model other settings.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        document_->hasMotorSettingsStore())
        reloadMotorSettings();
}

void AnalysisWindow::applyUnits(const ChannelUnits& units) {
    // The document gets the units before they are stored, so that the library's unitsChanged finds
    // nothing left to do. If storing fails, the window keeps the new units and the message tells
    // that they were not saved.
    document_->setUnits(units);
    // Rewrites the values under the cursor in the new units; without a cursor the hint appears.
    showReadout(plot->cursorBlock());
    unitsWarning->hide();
    try {
        if (library_) {
            // The other windows follow.
            library_->storeUnits(units);
        } else {
            const std::unique_ptr<QSettings> settings = userSettings();
            storeChannelUnits(*settings, units);
        }
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}

void AnalysisWindow::editUnits() {
    // One dialog at a time: a second call brings the open one forward and keeps what has been
    // typed there.
    if (unitsDialog_) {
        unitsDialog_->raise();
        unitsDialog_->activateWindow();
        return;
    }
    unitsDialog_ = new UnitsDialog(document_->units(), this);
    // The dialog deletes itself on closing, so the test above relies on unitsDialog_ being null
    // from then on. open() returns at once; the units arrive later through accepted, while the
    // dialog still exists.
    unitsDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(unitsDialog_, &QDialog::accepted, this, [this] { applyUnits(unitsDialog_->units()); });
    unitsDialog_->open();
}

// Flights compared.

void AnalysisWindow::addFlight() {
    // Nothing to compare with yet. The action is disabled in that case too, but this can also be
    // called directly.
    if (!document_->hasFlight()) return;
    const QString path = dialogs_->openFlightName(this, archiveFolder());
    if (!path.isEmpty()) addFlightFile(path);
}

// The document answers with the reason for a refusal, empty on success. The splitter sizes are
// kept beforehand, since a successful call already turns the window into a comparison.
bool AnalysisWindow::addFlightFile(const QString& path) {
    keepSplit();
    const QString why = document_->addFlightFile(path);
    if (why.isEmpty()) return true;
    dialogs_->errorBox(this, why);
    return false;
}

void AnalysisWindow::addFlightFiles(const QStringList& paths) {
    keepSplit();
    const QStringList problems = document_->addFlightFiles(paths);
    // All problems go into one message, parted by blank lines, instead of a box for each file.
    if (!problems.isEmpty()) dialogs_->errorBox(this, problems.join(QStringLiteral("\n\n")));
}

void AnalysisWindow::removeFlight(int i) {
    // Goes through the panel, not straight to the document as the two setters below do.
    comparisonPanel_->removeFlight(i);
}

void AnalysisWindow::setFlightShown(int i, bool shown) {
    document_->setFlightShown(i, shown);
}

void AnalysisWindow::setAlignment(Alignment a) {
    document_->setAlignment(a);
}
