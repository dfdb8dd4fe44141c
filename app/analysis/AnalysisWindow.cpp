#include "app/analysis/AnalysisWindow.h"

#include "app/analysis/FlightPlot.h"
#include "app/analysis/LaunchTable.h"
#include "app/analysis/UnitsDialog.h"
#include "app/common/ChannelUnits.h"
#include "app/common/MotorSettings.h"
#include "app/common/WindowDialogs.h"
#include "app/common/WindowParts.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"
#include "flightdata/FlightFile.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalBlocker>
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
const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");
const QString NoFirstFlight =
    QStringLiteral("Der erste Flug eines Vergleichs ist der des Hauptfensters, und es zeigt noch "
                   "keinen. Bitte dort zuerst einen Flug öffnen oder einlesen.");

QPalette paperPalette() {
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    return p;
}

QString withUnit(const QString& number, const QString& unit) {
    return unit.isEmpty() ? number : number + u' ' + unit;
}

// A titled section of the side panel: its box, the box's column and the first row in it.
struct Section {
    QGroupBox* box;
    QVBoxLayout* column;
    QHBoxLayout* row;
};

Section section(const QString& title, const char* name, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 4, 6, 6);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    return {box, column, row};
}

QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
} // namespace

AnalysisWindow::AnalysisWindow(WindowDialogs* dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window),
      ownDialogs_(dialogs ? nullptr : std::make_unique<WindowDialogs>()),
      dialogs_(dialogs ? dialogs : ownDialogs_.get()) {
    setObjectName(QStringLiteral("analysisWindow"));
    setWindowTitle(QStringLiteral("Flugauswertung – Wolkenbuch"));
    resize(1100, 760);
    const std::unique_ptr<QSettings> settings = userSettings();
    const LoadedUnits loaded = loadChannelUnits(*settings);
    units_ = loaded.units;
    buildControls();
    if (!loaded.problems.isEmpty()) {
        unitsWarning->setText(loaded.problems.join(u'\n'));
        unitsWarning->show();
    }
    showFlight(Recording{}, 0, 0, QString());
}

AnalysisWindow::~AnalysisWindow() = default;

void AnalysisWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("analysisToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The toolbar's buttons take the focus from Tab like any other control, in the order shown.
    QList<QWidget*> tabOrder;
    const auto action = [&](const char* name, const QString& text, const QString& hint,
                            QList<QKeySequence> keys, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(QStringLiteral("%1 (%2)").arg(hint, germanKeyNames(keys)));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        bar->addAction(a);
        addAction(a);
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
    layout->addWidget(bar);

    closeAction = new QAction(QStringLiteral("Schließen"), this);
    closeAction->setObjectName(QStringLiteral("closeAction"));
    QList<QKeySequence> closeKeys{QKeySequence(Qt::Key_Escape), ctrl(Qt::Key_W)};
    for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::Close))
        if (!closeKeys.contains(k)) closeKeys << k;
    closeAction->setShortcuts(closeKeys);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(closeAction);

    unitsWarning = new QLabel(this);
    unitsWarning->setObjectName(QStringLiteral("unitsWarning"));
    unitsWarning->setWordWrap(true);
    unitsWarning->setTextFormat(Qt::PlainText);
    unitsWarning->setStyleSheet(QStringLiteral("color: #c00000;"));
    unitsWarning->hide();
    layout->addWidget(unitsWarning);

    readout = new QLabel(ReadoutHint, this);
    readout->setObjectName(QStringLiteral("readout"));
    readout->setTextFormat(Qt::PlainText);
    readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(readout);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split_ = split;
    auto* chartSide = new QWidget(split);
    auto* chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(buildCompareSection(chartSide));
    plot = new FlightPlot(chartSide);
    chartLayout->addWidget(plot, 1);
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
    chartLayout->addWidget(buildMotorSection(chartSide));

    auto* side = new QWidget(split);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(6, 0, 0, 0);
    rangeLabel = new QLabel(side);
    rangeLabel->setObjectName(QStringLiteral("rangeLabel"));
    rangeLabel->setTextFormat(Qt::PlainText);
    sideLayout->addWidget(rangeLabel);
    statsTable = new QTableWidget(0, 4, side);
    statsTable->setObjectName(QStringLiteral("statsTable"));
    statsTable->setHorizontalHeaderLabels({QStringLiteral("Kanal"), QStringLiteral("Minimum"),
                                           QStringLiteral("Maximum"), QStringLiteral("Mittel")});
    statsTable->verticalHeader()->hide();
    statsTable->setSelectionMode(QAbstractItemView::NoSelection);
    statsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statsTable->setFocusPolicy(Qt::NoFocus);
    statsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    sideLayout->addWidget(statsTable, 1);
    altitudeLabel = new QLabel(side);
    altitudeLabel->setObjectName(QStringLiteral("altitudeLabel"));
    altitudeLabel->setTextFormat(Qt::PlainText);
    sideLayout->addWidget(altitudeLabel);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    // The buttons a narrow window has no room for are behind the extension button.
    if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setFocusPolicy(Qt::TabFocus);
        more->setToolTip(QStringLiteral("Weitere Befehle"));
        tabOrder << more;
    }
    // The comparison over the chart comes before it, the Motor section under it after it.
    tabOrder << alignStart << alignMotorStop << legendTable << removeButton << plot << motorChannel
             << motorThreshold << motorInverted;
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(plot, &FlightPlot::cursorMoved, this, [this](int block) { showReadout(block); });
    connect(plot, &FlightPlot::cursorLeft, this, [this] { showReadout(std::nullopt); });
    connect(plot, &FlightPlot::rangeMarked, this, [this](int first, int last) {
        setRange(first, last);
        // Compared, the range is what was marked on the axis, before and after the flight too.
        if (comparing()) {
            span_ = plot->markedSpan();
            spanFromRange_ = false;
            plot->setSpanBand(span_);
            updateStatistics();
        }
        emit rangeSelected(range_.first, range_.last);
    });
    // The line follows the mouse at once; where it is let go is kept.
    connect(plot, &FlightPlot::thresholdMoved, this, [this](int threshold) {
        changeMotorSettings({{}, threshold, {}}, false);
    });
    connect(plot, &FlightPlot::thresholdChosen, this, [this] { keepMotorSettings(); });
}

QWidget* AnalysisWindow::buildMotorSection(QWidget* parent) {
    const auto [sectionBox, box, row] = section(QStringLiteral("Motor"), "motorBox", parent);
    motorBox = sectionBox;

    motorChannel = new QComboBox(motorBox);
    motorChannel->setObjectName(QStringLiteral("motorChannel"));
    motorChannel->setToolTip(QStringLiteral("Der Empfängerkanal, der den Motor steuert"));
    motorChannel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* channelLabel = new QLabel(QStringLiteral("&Kanal"), motorBox);
    channelLabel->setBuddy(motorChannel);
    row->addWidget(channelLabel);
    row->addWidget(motorChannel);
    row->addSpacing(12);

    motorThreshold = new QSpinBox(motorBox);
    motorThreshold->setObjectName(QStringLiteral("motorThreshold"));
    motorThreshold->setRange(0, 255);
    // Typed digits count once complete (Enter or leaving the box), the arrow keys at once.
    motorThreshold->setKeyboardTracking(false);
    motorThreshold->setToolTip(
        QStringLiteral("Der Motor läuft, wo der Kanal über der Schwelle liegt (umgekehrt: "
                       "darunter). Auch die Linie auf der Spur des Kanals lässt sich ziehen."));
    auto* thresholdLabel = new QLabel(QStringLiteral("&Schwelle"), motorBox);
    thresholdLabel->setBuddy(motorThreshold);
    row->addWidget(thresholdLabel);
    row->addWidget(motorThreshold);
    thresholdSource = new QLabel(motorBox);
    thresholdSource->setObjectName(QStringLiteral("thresholdSource"));
    thresholdSource->setTextFormat(Qt::PlainText);
    row->addWidget(thresholdSource);
    row->addSpacing(12);

    motorInverted = new QCheckBox(QStringLiteral("&umgekehrt"), motorBox);
    motorInverted->setObjectName(QStringLiteral("motorInverted"));
    motorInverted->setToolTip(QStringLiteral("Der Motor läuft, wo der Kanal unter der Schwelle "
                                             "liegt"));
    row->addWidget(motorInverted);
    row->addStretch(1);

    runsTable = new QTableWidget(0, 0, motorBox);
    runsTable->setObjectName(QStringLiteral("runsTable"));
    runsTable->verticalHeader()->hide();
    runsTable->setSelectionMode(QAbstractItemView::NoSelection);
    runsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runsTable->setFocusPolicy(Qt::NoFocus);
    runsTable->setWordWrap(false);
    runsTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    runsTable->horizontalHeader()->setStretchLastSection(true);
    // Room for the head and three runs; more scroll.
    runsTable->setFixedHeight(runsTable->horizontalHeader()->sizeHint().height() +
                              runsTable->verticalHeader()->defaultSectionSize() * 3 +
                              2 * runsTable->frameWidth());
    box->addWidget(runsTable);
    pointsHint = new QLabel(
        QStringLiteral("F5J-Punkte gibt es mit der Höhe in der Einheit „m“ (Einheiten …, "
                       "Strg+E)."),
        motorBox);
    pointsHint->setObjectName(QStringLiteral("pointsHint"));
    pointsHint->hide();
    box->addWidget(pointsHint);

    connect(motorChannel, &QComboBox::activated, this, [this](int index) {
        const int channel = motorChannel->itemData(index).toInt();
        if (channel < 0)
            chooseNoMotorChannel();
        else
            changeMotorSettings({static_cast<Channel>(channel), {}, {}}, true);
    });
    connect(motorThreshold, &QSpinBox::valueChanged, this, [this](int threshold) {
        changeMotorSettings({{}, threshold, {}}, true);
    });
    connect(motorInverted, &QCheckBox::toggled, this, [this](bool inverted) {
        changeMotorSettings({{}, {}, inverted}, true);
    });
    return motorBox;
}

QWidget* AnalysisWindow::buildCompareSection(QWidget* parent) {
    const auto [sectionBox, box, row] = section(QStringLiteral("Vergleich"), "compareBox", parent);
    compareBox = sectionBox;
    row->addWidget(new QLabel(QStringLiteral("Zeit 0:"), compareBox));
    alignStart = new QRadioButton(QStringLiteral("am St&art"), compareBox);
    alignStart->setObjectName(QStringLiteral("alignStart"));
    alignStart->setToolTip(QStringLiteral("Jeder Flug beginnt bei Zeit 0"));
    alignStart->setChecked(true);
    alignMotorStop = new QRadioButton(QStringLiteral("am &Motor aus"), compareBox);
    alignMotorStop->setObjectName(QStringLiteral("alignMotorStop"));
    alignMotorStop->setToolTip(QStringLiteral("Zeit 0 ist der erste Motorstopp jedes Flugs, mit "
                                              "den Motoreinstellungen seines Modells"));
    row->addWidget(alignStart);
    row->addWidget(alignMotorStop);
    row->addStretch(1);
    auto* legendLabel = new QLabel(QStringLiteral("Ver&glichene Flüge"), compareBox);
    row->addWidget(legendLabel);
    removeButton = new QPushButton(QStringLiteral("Flug &entfernen"), compareBox);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setToolTip(QStringLiteral("Den gewählten Flug aus dem Vergleich nehmen (Entf "
                                            "in der Liste)"));
    removeButton->setAutoDefault(false);
    row->addWidget(removeButton);

    legendTable = new QTableWidget(0, 4, compareBox);
    legendTable->setObjectName(QStringLiteral("legendTable"));
    legendTable->setHorizontalHeaderLabels({QStringLiteral("Flug"), QStringLiteral("Modell"),
                                            QStringLiteral("Datei"), QStringLiteral("Hinweis")});
    legendTable->setToolTip(QStringLiteral("Leertaste: Flug zeigen oder ausblenden · Entf: aus "
                                           "dem Vergleich nehmen"));
    legendTable->verticalHeader()->hide();
    legendTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    legendTable->setSelectionMode(QAbstractItemView::SingleSelection);
    legendTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    legendTable->setWordWrap(false);
    legendTable->setIconSize(QSize(36, 12));
    legendTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    legendTable->horizontalHeader()->setStretchLastSection(true);
    legendLabel->setBuddy(legendTable);
    box->addWidget(legendTable);
    compareBox->hide();

    auto* remove = new QAction(this);
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    legendTable->addAction(remove);
    const auto removeCurrent = [this] {
        if (legendTable->currentRow() > 0) removeFlight(legendTable->currentRow());
    };
    connect(remove, &QAction::triggered, this, removeCurrent);
    // Space shows or hides the flight of the row, whichever of its cells is current.
    auto* toggle = new QAction(this);
    toggle->setShortcut(QKeySequence(Qt::Key_Space));
    toggle->setShortcutContext(Qt::WidgetShortcut);
    legendTable->addAction(toggle);
    connect(toggle, &QAction::triggered, this, [this] {
        const int current = legendTable->currentRow();
        if (current >= 0) setFlightShown(current, !flightFacts(current).shown);
    });
    connect(removeButton, &QPushButton::clicked, this, removeCurrent);
    connect(legendTable, &QTableWidget::currentCellChanged, this,
            [this](int current) { removeButton->setEnabled(current > 0); });
    connect(legendTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0) setFlightShown(item->row(), item->checkState() == Qt::Checked);
    });
    connect(alignMotorStop, &QRadioButton::toggled, this, [this](bool motorStop) {
        setAlignment(motorStop ? Alignment::MotorStop : Alignment::Start);
    });
    return compareBox;
}

void AnalysisWindow::setMotorSettingsStore(MotorSettingsStore* store) {
    motorStore_ = store;
    readMotorSettings();
    updateLaunch();
}

void AnalysisWindow::reloadMotorSettings() {
    if (readMotorSettings()) updateLaunch();
}

AnalysisWindow::BookModel AnalysisWindow::bookModelOf(const QString& flightFile) const {
    BookModel m;
    if (!motorStore_) return m;
    m.name = motorStore_->modelOf(flightFile);
    if (!m.name.isEmpty()) m.settings = motorStore_->modelSettings(m.name);
    return m;
}

bool AnalysisWindow::readMotorSettings() {
    const BookModel model = hasFlight_ ? bookModelOf(flightFile_) : BookModel{};
    const LaunchSettings defaults = motorStore_ ? motorStore_->userDefault() : LaunchSettings{};
    bool changed =
        model.name != model_ || model.settings != modelSettings_ || defaults != userDefault_;
    for (Other& o : others_) {
        const BookModel m = bookModelOf(o.file);
        changed = changed || m.name != o.model || m.settings != o.modelSettings;
        o.model = m.name;
        o.modelSettings = m.settings;
    }
    model_ = model.name;
    modelSettings_ = model.settings;
    userDefault_ = defaults;
    return changed;
}

void AnalysisWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Back from the flight book, the flight may have a model now, or its model other settings.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && motorStore_)
        reloadMotorSettings();
}

void AnalysisWindow::updateLaunch() {
    resolved_ = resolveLaunchSettings(own_, modelSettings_, userDefault_);
    if (ownNoChannel_) {
        resolved_.values.motorChannel.reset();
        resolved_.sources.motorChannel = SettingSource::Option;
    }
    launch_ = hasFlight_ ? analyzeLaunch(flight_, resolved_.values, units_) : LaunchResult{};
    showMotorControls();
    showRuns();
    FlightPlot::Launch shown;
    if (launch_.threshold) {
        shown.motorChannel = resolved_.values.motorChannel;
        shown.threshold = *launch_.threshold;
    }
    shown.runs = launch_.runs;
    if (comparing()) {
        placeFlights();
        // The chart shows the main window's launch only with its flight.
        if (!mainShown_ || !mainOffset_) shown = {};
    }
    plot->setLaunch(shown);
    if (!others_.empty()) {
        if (comparing()) {
            if (spanFromRange_)
                plot->setRangeBand(range_);
            else
                plot->setSpanBand(span_);
        }
        showLegend();
        updateStatistics();
    }
}

QString AnalysisWindow::thresholdSourceText() const {
    switch (resolved_.sources.threshold) {
    case SettingSource::Option:
        return QStringLiteral("in diesem Fenster eingestellt");
    case SettingSource::Model:
        return QStringLiteral("Vorgabe des Modells %1").arg(model_);
    case SettingSource::Default:
        break;
    }
    return userDefault_.threshold ? QStringLiteral("eigene Vorgabe")
                                  : QStringLiteral("Mitte des Kanals");
}

void AnalysisWindow::showMotorControls() {
    const QSignalBlocker b1(motorChannel), b2(motorThreshold), b3(motorInverted);
    const std::optional<Channel> chosen = resolved_.values.motorChannel;
    QList<std::pair<QString, int>> items{{QStringLiteral("kein"), -1}};
    for (int i = 0; i < 4; ++i) {
        const Channel c = rcChannel(i);
        if (hasFlight_ && flight_.header.recorded(c))
            items.append({channelName(c), static_cast<int>(c)});
        else if (c == chosen) // kept for another flight: shown, so that it can be changed
            items.append({QStringLiteral("%1 (nicht aufgezeichnet)").arg(channelName(c)),
                          static_cast<int>(c)});
    }
    // Filled anew only when its choices change: this runs within its own signals too.
    QList<std::pair<QString, int>> shown;
    for (int i = 0; i < motorChannel->count(); ++i)
        shown.append({motorChannel->itemText(i), motorChannel->itemData(i).toInt()});
    if (shown != items) {
        motorChannel->clear();
        for (const auto& [text, channel] : items)
            motorChannel->addItem(text, channel);
    }
    motorChannel->setCurrentIndex(
        chosen ? std::max(0, motorChannel->findData(static_cast<int>(*chosen))) : 0);
    const bool readable = hasFlight_ && chosen && flight_.header.recorded(*chosen);
    motorChannel->setEnabled(hasFlight_ && motorChannel->count() > 1);
    motorThreshold->setEnabled(readable);
    motorInverted->setEnabled(readable);
    motorInverted->setChecked(resolved_.values.inverted.value_or(false));
    if (readable) {
        const int threshold = launch_.threshold.value_or(resolved_.values.threshold.value_or(
            defaultThreshold(flight_, *chosen, resolved_.values.inverted.value_or(false))));
        motorThreshold->setValue(std::clamp(threshold, 0, 255));
        thresholdSource->setText(thresholdSourceText());
    } else {
        thresholdSource->clear();
    }
}

void AnalysisWindow::showRuns() {
    runsTable->clearSpans();
    runsTable->setRowCount(0);
    const ChannelUnit& altitude = units_[channelIndex(Channel::Altitude)];
    const QStringList columns = motorRunColumns(altitude);
    runsTable->setColumnCount(static_cast<int>(columns.size()));
    runsTable->setHorizontalHeaderLabels(columns);
    pointsHint->setVisible(!launch_.runs.empty() && altitude.unit != QStringLiteral("m"));
    if (!hasFlight_) return;
    if (launch_.runs.empty()) {
        runsTable->setRowCount(1);
        runsTable->setSpan(0, 0, 1, runsTable->columnCount());
        runsTable->setItem(0, 0, cell(launch_.reasonText, false));
        return;
    }
    const QList<QStringList> rows = motorRunRows(launch_, altitude);
    runsTable->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < runsTable->rowCount(); ++r)
        for (int c = 0; c < runsTable->columnCount(); ++c)
            runsTable->setItem(r, c, cell(rows[r].value(c), c + 1 < runsTable->columnCount()));
}

void AnalysisWindow::changeMotorSettings(const LaunchSettings& change, bool keep) {
    if (change.motorChannel) {
        own_.motorChannel = change.motorChannel;
        ownNoChannel_ = false;
    }
    if (change.threshold) own_.threshold = change.threshold;
    if (change.inverted) own_.inverted = change.inverted;
    updateLaunch();
    if (keep) keepMotorSettings();
}

void AnalysisWindow::chooseNoMotorChannel() {
    own_.motorChannel.reset();
    ownNoChannel_ = true;
    updateLaunch();
    keepMotorSettings();
}

// The window's changes go over what is kept where they belong (the model's settings, else the
// user's default), so a setting changed elsewhere meanwhile and not here stays.
void AnalysisWindow::keepMotorSettings() {
    if (!motorStore_ || (own_ == LaunchSettings{} && !ownNoChannel_)) return;
    readMotorSettings();
    LaunchSettings& layer = model_.isEmpty() ? userDefault_ : modelSettings_;
    LaunchSettings kept = layer;
    if (own_.motorChannel) kept.motorChannel = own_.motorChannel;
    if (ownNoChannel_) kept.motorChannel.reset();
    if (own_.threshold) kept.threshold = own_.threshold;
    if (own_.inverted) kept.inverted = own_.inverted;
    try {
        motorStore_->store(flightFile_, kept);
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
        updateLaunch();
        return;
    }
    layer = kept;
    own_ = {};
    updateLaunch();
}

void AnalysisWindow::showFlight(const Recording& flight, int first, int last,
                                const QString& flightFile, const QDateTime& flightTime) {
    hasFlight_ = flight.lastBlock >= 0 && flight.blocks.size() >= size_t(flight.blockCount()) &&
                 !flight.blocks.empty();
    flight_ = hasFlight_ ? flight : Recording{};
    if (!hasFlight_) flight_.blocks.resize(1);
    flightFile_ = flightFile;
    givenTime_ = flightTime;
    findFlightTime();
    extraLines_.clear();
    extraTables_.clear();
    // With a store the window's choices belong to the flight shown; without one they are all
    // there is and stay.
    if (motorStore_) {
        own_ = {};
        ownNoChannel_ = false;
    }
    plot->setFlight(flight_, units_);
    const bool tracks = hasFlight_ && plot->trackCount() > 0;
    plot->setVisible(tracks);
    emptyLabel->setVisible(!tracks);
    emptyLabel->setText(hasFlight_
                            ? QStringLiteral("Der Flug enthält keinen aufgezeichneten Kanal.")
                            : QStringLiteral("Kein Flug geladen."));
    for (QAction* a : {fitAction, zoomInAction, zoomOutAction, pngAction, pdfAction, printAction})
        a->setEnabled(tracks);
    addFlightAction->setEnabled(hasFlight_);
    mainShown_ = true;
    csvAction->setEnabled(hasFlight_);
    showTitle();
    showReadout(std::nullopt);
    setRange(first, last);
    motorBox->setEnabled(hasFlight_);
    readMotorSettings();
    updateLaunch();
    if (tracks) plot->setFocus();
}

void AnalysisWindow::setFlightFile(const QString& flightFile) {
    flightFile_ = flightFile;
    findFlightTime();
    showTitle();
    reloadMotorSettings();
    if (!others_.empty()) showLegend();
}

void AnalysisWindow::setReportAdditions(const QList<ReportLine>& lines,
                                        const QList<ReportTable>& tables) {
    extraLines_ = lines;
    extraTables_ = tables;
}

void AnalysisWindow::showTitle() {
    setWindowTitle(hasFlight_ ? QStringLiteral("Flugauswertung – %1 – Wolkenbuch").arg(flightName())
                              : QStringLiteral("Flugauswertung – Wolkenbuch"));
}

void AnalysisWindow::findFlightTime() {
    flightTime_ = givenTime_;
    timeSource_ = flightTime_.isValid() ? TimeSource::Given : TimeSource::None;
    if (flightTime_.isValid() || flightFile_.isEmpty()) return;
    const QFileInfo file(flightFile_);
    flightTime_ = archiveNameTime(file.fileName());
    if (flightTime_.isValid()) {
        timeSource_ = TimeSource::ArchiveName;
        return;
    }
    if (file.exists()) {
        flightTime_ = file.lastModified();
        timeSource_ = TimeSource::FileModified;
    }
}

void AnalysisWindow::setRange(int first, int last) {
    range_ = normalizedRange(first, last, flight_.lastBlock);
    spanFromRange_ = true;
    span_ = spanOfRange();
    plot->setRangeBand(range_);
    updateStatistics();
}

QString AnalysisWindow::flightName() const {
    if (!flightFile_.isEmpty()) return QFileInfo(flightFile_).fileName();
    if (flightTime_.isValid())
        return QStringLiteral("Flug vom %1").arg(flightTime_.toString(TimeFormat));
    return QStringLiteral("Flug (nicht gespeichert)");
}

QString AnalysisWindow::flightTimeText() const {
    switch (timeSource_) {
    case TimeSource::None:
        return QStringLiteral("unbekannt");
    case TimeSource::FileModified:
        return QStringLiteral("%1 (Änderungszeit der Datei)").arg(flightTime_.toString(TimeFormat));
    case TimeSource::Given:
    case TimeSource::ArchiveName:
        break;
    }
    return flightTime_.toString(TimeFormat);
}

QString AnalysisWindow::fileStem() const {
    if (comparing()) return QStringLiteral("Vergleich ") + flightStem();
    return flightStem();
}

QString AnalysisWindow::flightStem() const {
    const QString flightTime = flightTime_.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    if (flightFile_.isEmpty())
        return flightTime_.isValid() ? QStringLiteral("Flug ") + flightTime
                                     : QStringLiteral("Flug");
    const QFileInfo file(flightFile_);
    // An archive's name is only a time; the export says what it is.
    if (archiveNameTime(file.fileName()).isValid())
        return QStringLiteral("Flug ") + file.completeBaseName();
    return file.completeBaseName().isEmpty() ? QStringLiteral("Flug") : file.completeBaseName();
}

void AnalysisWindow::showReadout(std::optional<int> block) {
    if (!block || !hasFlight_) {
        readout->setText(ReadoutHint);
        return;
    }
    // Compared, the values are the first flight's, at its own time and at the axis'.
    const QString values = readoutText(flight_, *block, units_);
    if (!comparing()) {
        readout->setText(values);
        return;
    }
    const double axis =
        static_cast<double>(*block * samplePeriod(flight_.header.rate)) - plot->offset();
    readout->setText(QStringLiteral("Achse %1 · Flug 1: %2").arg(timeLabel(axis, 2), values));
}

QList<QStringList> AnalysisWindow::statisticsRows(const RangeStats& s) const {
    // Every value of a channel with the decimals its unit gives it, the mean with one more.
    QList<QStringList> rows;
    for (const ChannelStats& c : s.channels) {
        const ChannelUnit& u = units_[channelIndex(c.channel)];
        const int d = valueDecimals(u);
        rows << QStringList{channelTitle(c.channel, u), formatNumber(c.minimum, d),
                            formatNumber(c.maximum, d), formatNumber(c.mean, derivedDecimals(u))};
    }
    return rows;
}

QList<ReportLine> AnalysisWindow::altitudeFigures(const RangeStats& s) const {
    if (!s.altitude) return {};
    // Heights with the altitude's decimals, rates (a height over a second) with one more.
    const ChannelUnit& u = units_[channelIndex(Channel::Altitude)];
    const int d = valueDecimals(u);
    const QString rateUnit =
        u.unit.isEmpty() ? QStringLiteral("je s") : u.unit + QStringLiteral("/s");
    const auto rate = [&](const std::optional<double>& r) {
        return r ? withUnit(formatNumber(*r, derivedDecimals(u)), rateUnit)
                 : QStringLiteral("– (Bereich kürzer als eine Sekunde)");
    };
    return {{QStringLiteral("Höhengewinn"), withUnit(formatNumber(s.altitude->gained, d), u.unit)},
            {QStringLiteral("Gesamtanstieg"),
             withUnit(formatNumber(s.altitude->totalClimb, d), u.unit)},
            {QStringLiteral("Höchste Steigrate"), rate(s.altitude->maxClimbRate)},
            {QStringLiteral("Höchste Sinkrate"), rate(s.altitude->maxSinkRate)}};
}

void AnalysisWindow::updateStatistics() {
    if (comparing()) {
        showComparedStatistics();
        return;
    }
    if (statsTable->columnCount() != 4) {
        statsTable->setColumnCount(4);
        statsTable->setHorizontalHeaderLabels({QStringLiteral("Kanal"), QStringLiteral("Minimum"),
                                               QStringLiteral("Maximum"),
                                               QStringLiteral("Mittel")});
    }
    statsTable->setRowCount(0);
    if (!hasFlight_) {
        rangeLabel->clear();
        altitudeLabel->clear();
        return;
    }
    const RangeStats s = rangeStats(flight_, range_, units_);
    rangeLabel->setText(QStringLiteral("Bereich %1 bis %2 (Blöcke %3 bis %4)\nDauer %5")
                            .arg(timeLabel(s.start, 2), timeLabel(s.start + s.duration, 2))
                            .arg(s.range.first)
                            .arg(s.range.last)
                            .arg(timeLabel(s.duration, 2)));
    const QList<QStringList> rows = statisticsRows(s);
    statsTable->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < statsTable->rowCount(); ++row)
        for (int col = 0; col < 4; ++col)
            statsTable->setItem(row, col, cell(rows[row].value(col), col > 0));
    if (!s.altitude) {
        altitudeLabel->setText(QStringLiteral("Höhe nicht aufgezeichnet."));
        return;
    }
    QStringList lines;
    for (const ReportLine& f : altitudeFigures(s))
        lines << f.label + QStringLiteral(": ") + f.value;
    altitudeLabel->setText(lines.join(u'\n'));
}

void AnalysisWindow::applyUnits(const ChannelUnits& units) {
    units_ = units;
    plot->setUnits(units_);
    updateStatistics();
    updateLaunch();
    showReadout(plot->cursorBlock());
    unitsWarning->hide();
    try {
        const std::unique_ptr<QSettings> settings = userSettings();
        storeChannelUnits(*settings, units_);
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}

void AnalysisWindow::editUnits() {
    if (unitsDialog_) {
        unitsDialog_->raise();
        unitsDialog_->activateWindow();
        return;
    }
    unitsDialog_ = new UnitsDialog(units_, this);
    unitsDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(unitsDialog_, &QDialog::accepted, this, [this] { applyUnits(unitsDialog_->units()); });
    unitsDialog_->open();
}

SpreadsheetFormat AnalysisWindow::spreadsheetFormat() const {
    return spreadsheetFormatOf(*csvFormat);
}

QString AnalysisWindow::titleLine() const {
    if (comparing())
        return QStringList{comparisonTitle(), alignmentText(),
                           QStringLiteral("Bereich ") + spanText()}
            .join(QStringLiteral(" · "));
    const RangeStats s = rangeStats(flight_, range_, units_);
    QStringList parts{flightName()};
    // A flight without a file is already named by its time.
    if (!flightFile_.isEmpty() && flightTime_.isValid()) parts << flightTimeText();
    parts << QStringLiteral("Bereich %1 bis %2 (Blöcke %3 bis %4)")
                 .arg(timeLabel(s.start, 2), timeLabel(s.start + s.duration, 2))
                 .arg(s.range.first)
                 .arg(s.range.last);
    return parts.join(QStringLiteral(" · "));
}

QList<ReportTable> AnalysisWindow::statisticsTables() const {
    if (comparing()) return comparedTables();
    const RangeStats s = rangeStats(flight_, range_, units_);
    QList<ReportTable> tables{{QStringLiteral("Statistik des Bereichs"),
                               {QStringLiteral("Kanal"), QStringLiteral("Minimum"),
                                QStringLiteral("Maximum"), QStringLiteral("Mittel")},
                               statisticsRows(s),
                               {1, 2, 3}}};
    const QList<ReportLine> figures = altitudeFigures(s);
    if (!figures.isEmpty()) {
        ReportTable altitude;
        altitude.caption = QStringLiteral("Höhe im Bereich");
        altitude.rows = {QStringList()};
        for (const ReportLine& f : figures) {
            altitude.numberColumns << static_cast<int>(altitude.columns.size());
            altitude.columns << f.label;
            altitude.rows[0] << f.value;
        }
        tables << altitude;
    }
    return tables;
}

FlightReport AnalysisWindow::report() const {
    FlightReport r;
    if (!hasFlight_) return r;
    if (comparing()) return comparedReport();
    const RangeStats s = rangeStats(flight_, range_, units_);
    r.title = flightName();
    r.heading = {{QStringLiteral("Datum"), flightTimeText()}};
    // What the pilot noted in the flight book.
    if (motorStore_) {
        const QString model = motorStore_->modelOf(flightFile_);
        const QString place = motorStore_->placeOf(flightFile_);
        if (!model.isEmpty()) r.heading += ReportLine{QStringLiteral("Modell"), model};
        if (!place.isEmpty()) r.heading += ReportLine{QStringLiteral("Ort"), place};
    }
    r.heading += QList<ReportLine>{
        {QStringLiteral("Datei"), flightFile_.isEmpty() ? QStringLiteral("nicht gespeichert")
                                                        : QDir::toNativeSeparators(flightFile_)},
        {QStringLiteral("Abtastintervall"),
         formatNumber(static_cast<double>(samplePeriod(flight_.header.rate)), 4) +
             QStringLiteral(" s")},
        {QStringLiteral("Flugdauer"),
         QStringLiteral("%1 (%2 Blöcke)")
             .arg(timeLabel(
                 static_cast<double>(flight_.lastBlock * samplePeriod(flight_.header.rate)), 2))
             .arg(flight_.blockCount())},
        {QStringLiteral("Bereich"),
         QStringLiteral("%1 bis %2 (Blöcke %3 bis %4), Dauer %5")
             .arg(timeLabel(s.start, 2), timeLabel(s.start + s.duration, 2))
             .arg(s.range.first)
             .arg(s.range.last)
             .arg(timeLabel(s.duration, 2))},
    };
    r.heading += extraLines_;
    if (plot->trackCount() > 0) {
        r.chart = [this](QCPPainter& painter, int width, int height) {
            plot->renderVector(painter, width, height);
        };
        // Room for each track's title beside it.
        r.chartMinimum = plot->trackCount() * 80;
    }
    r.tables = statisticsTables();
    if (const std::optional<ReportTable> runs = motorRunsReportTable(
            launch_, resolved_.values.motorChannel, units_[channelIndex(Channel::Altitude)]))
        r.tables << *runs;
    r.tables += extraTables_;
    return r;
}

QString AnalysisWindow::askFile(const QString& filter, const QString& suffix,
                                const QString& suggestion) {
    QString chosen = dialogs_->saveFileName(this, filter, suggestion);
    if (chosen.isEmpty()) return {};
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += u'.' + suffix;
    // An export in place of the flight's own file would lose the flight.
    if (!flightFile_.isEmpty() &&
        QFileInfo(chosen).absoluteFilePath() == QFileInfo(flightFile_).absoluteFilePath()) {
        dialogs_->errorBox(this, QStringLiteral("%1 ist die Datei des Flugs und wird nicht "
                                                "überschrieben. Bitte einen anderen Namen wählen.")
                                     .arg(QFileInfo(chosen).fileName()));
        return {};
    }
    return chosen;
}

void AnalysisWindow::writeFile(const QString& path, const QByteArray& bytes) {
    try {
        writeExportFile(path, bytes.toStdString());
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}

void AnalysisWindow::saveSpreadsheet() {
    if (!hasFlight_) return;
    const QString path = askFile(QStringLiteral("Tabellen (*.csv)"), QStringLiteral("csv"),
                                 fileStem() + QStringLiteral(" Tabelle.csv"));
    if (path.isEmpty()) return;
    writeFile(path, spreadsheetCsv(flight_, range_, units_, spreadsheetFormat()));
}

void AnalysisWindow::saveImage() {
    if (plot->trackCount() == 0) return;
    const QString path = askFile(QStringLiteral("PNG-Bilder (*.png)"), QStringLiteral("png"),
                                 fileStem() + QStringLiteral(".png"));
    if (path.isEmpty()) return;
    // The chart as the screen shows it, under a title line and over the statistics.
    FlightReport picture;
    picture.title = titleLine();
    picture.chart = [this](QCPPainter& painter, int width, int height) {
        const QPalette& p = plot->palette();
        renderChart(painter, width, height, p.color(QPalette::Text),
                    p.color(QPalette::Base).lightness() < 128);
    };
    picture.tables = statisticsTables() + extraTables_;
    const QPalette palette = plot->palette();
    QImage image =
        reportImage(picture, plot->size(),
                    {plot->font(), palette.color(QPalette::Text), palette.color(QPalette::Base)},
                    plot->devicePixelRatioF());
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
                                 fileStem() + QStringLiteral(".pdf"));
    if (path.isEmpty()) return;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Portrait);
        pdf.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        pdf.setTitle(titleLine());
        pdf.setCreator(QStringLiteral("Wolkenbuch"));
        QCPPainter painter;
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

bool AnalysisWindow::renderDocument(QCPPainter& painter, QPagedPaintDevice& device) {
    plot->applyColors(paperPalette());
    const bool done = paintReportPages(painter, device, report(), {plot->font()});
    plot->applyColors(plot->palette());
    plot->replot(QCustomPlot::rpQueuedReplot);
    return done;
}

// Flights compared.

int AnalysisWindow::flightCount() const {
    return 1 + static_cast<int>(others_.size());
}

AnalysisWindow::FlightFacts AnalysisWindow::flightFacts(int i) const {
    if (i <= 0)
        return {&flight_,    flightFile_,  flightTime_, model_, &launch_,
                mainOffset_, mainLeftOut_, mainShown_,  0};
    const Other& o = others_[static_cast<size_t>(i - 1)];
    return {&o.flight, o.file, o.time, o.model, &o.launch, o.offset, o.leftOut, o.shown, o.style};
}

QString AnalysisWindow::flightLabel(int i) const {
    if (i == 0 && !hasFlight_) return QStringLiteral("1 · kein Flug im Hauptfenster");
    const FlightFacts f = flightFacts(i);
    return QStringLiteral("%1 · %2").arg(i + 1).arg(
        f.time.isValid() ? f.time.toString(TimeFormat) : QStringLiteral("Zeit unbekannt"));
}

QStringList AnalysisWindow::flightCells(int i) const {
    const FlightFacts f = flightFacts(i);
    return {f.model.isEmpty() ? QStringLiteral("–") : f.model,
            f.file.isEmpty() ? QStringLiteral("nicht gespeichert") : QFileInfo(f.file).fileName()};
}

QString AnalysisWindow::notDrawnText(const FlightFacts& f) {
    if (!f.leftOut.isEmpty()) return f.leftOut;
    return f.shown ? QString() : QStringLiteral("ausgeblendet");
}

QString AnalysisWindow::spanText() const {
    return QStringLiteral("%1 bis %2").arg(timeLabel(span_.lower, 2), timeLabel(span_.upper, 2));
}

TimeSpan AnalysisWindow::spanOfRange() const {
    const long double p = samplePeriod(flight_.header.rate);
    const double offset = comparing() ? mainOffset_.value_or(0) : 0;
    return {static_cast<double>(range_.first * p) - offset,
            static_cast<double>(range_.last * p) - offset};
}

// Each flight with its model's settings; without a store, with the window's.
LaunchSettings AnalysisWindow::settingsOf(const Other& o) const {
    if (!motorStore_) return resolved_.values;
    return resolveLaunchSettings({}, o.modelSettings, userDefault_).values;
}

void AnalysisWindow::addFlight() {
    if (!hasFlight_) return;
    const QString path = dialogs_->openFlightName(this, archiveFolder());
    if (!path.isEmpty()) addFlightFile(path);
}

bool AnalysisWindow::addFlightFile(const QString& path) {
    const QString why = addFile(path);
    if (!why.isEmpty()) {
        dialogs_->errorBox(this, why);
        return false;
    }
    updateLaunch();
    return true;
}

void AnalysisWindow::addFlightFiles(const QStringList& paths) {
    if (!hasFlight_) {
        dialogs_->errorBox(this, NoFirstFlight);
        return;
    }
    QStringList problems;
    bool added = false;
    for (const QString& path : paths) {
        // The main window's flight among those chosen is the first already.
        if (!flightFile_.isEmpty() &&
            QFileInfo(path).absoluteFilePath() == QFileInfo(flightFile_).absoluteFilePath())
            continue;
        const QString why = addFile(path);
        if (why.isEmpty())
            added = true;
        else
            problems << why;
    }
    if (added) updateLaunch();
    if (!problems.isEmpty()) dialogs_->errorBox(this, problems.join(QStringLiteral("\n\n")));
}

QString AnalysisWindow::addFile(const QString& path) {
    const QString name = QDir::toNativeSeparators(path);
    if (!hasFlight_) return NoFirstFlight;
    const QFileInfo file(path);
    const auto same = [&](const QString& other) {
        return !other.isEmpty() && QFileInfo(other).absoluteFilePath() == file.absoluteFilePath();
    };
    if (same(flightFile_) ||
        std::any_of(others_.begin(), others_.end(), [&](const Other& o) { return same(o.file); }))
        return QStringLiteral("%1 ist schon im Vergleich.").arg(name);
    if (flightCount() >= MaxFlights)
        return QStringLiteral("%1 wurde nicht hinzugefügt: Es lassen sich höchstens %2 Flüge "
                              "vergleichen.")
            .arg(name)
            .arg(MaxFlights);
    const auto read = readFlightFile(path);
    if (const auto* error = std::get_if<FlightFileError>(&read))
        return QStringLiteral("%1 ist keine Flugaufzeichnung von Wolkenbuch und wurde nicht "
                              "hinzugefügt.\n%2")
            .arg(name, error->text());
    Other o;
    o.flight = std::get<Recording>(read);
    o.file = file.absoluteFilePath();
    o.time = archiveNameTime(file.fileName());
    if (!o.time.isValid()) o.time = file.lastModified();
    // A flight keeps its line style while others come and go.
    for (int style = 1; style < FlightPlot::ComparedStyles; ++style)
        if (std::none_of(others_.begin(), others_.end(),
                         [&](const Other& other) { return other.style == style; })) {
            o.style = style;
            break;
        }
    const BookModel model = bookModelOf(o.file);
    o.model = model.name;
    o.modelSettings = model.settings;
    if (others_.empty()) {
        spanFromRange_ = true;
        splitSizes_ = split_->sizes();
    }
    others_.push_back(std::move(o));
    return {};
}

void AnalysisWindow::removeFlight(int i) {
    if (i < 1 || i >= flightCount()) return;
    others_.erase(others_.begin() + (i - 1));
    if (others_.empty()) {
        endComparison();
        return;
    }
    updateLaunch();
    legendTable->setCurrentCell(std::min(i, flightCount() - 1), 0);
}

void AnalysisWindow::endComparison() {
    mainShown_ = true;
    mainOffset_ = 0.0;
    mainLeftOut_.clear();
    showLegend();
    plot->setFlight(flight_, units_);
    updateLaunch();
    setRange(range_.first, range_.last);
    // The wider table of the comparison moved the splitter; alone the window is as it was.
    if (!splitSizes_.isEmpty()) split_->setSizes(splitSizes_);
    if (plot->isVisible()) plot->setFocus();
}

void AnalysisWindow::setFlightShown(int i, bool shown) {
    if (i < 0 || i >= flightCount()) return;
    if (i == 0)
        mainShown_ = shown;
    else
        others_[static_cast<size_t>(i - 1)].shown = shown;
    updateLaunch();
}

void AnalysisWindow::setAlignment(Alignment a) {
    {
        const QSignalBlocker b(alignMotorStop);
        alignMotorStop->setChecked(a == Alignment::MotorStop);
        alignStart->setChecked(a == Alignment::Start);
    }
    if (a == alignment_) return;
    alignment_ = a;
    spanFromRange_ = true;
    updateLaunch();
}

void AnalysisWindow::placeFlights() {
    const auto place = [this](const Recording& r, const LaunchResult& launch,
                              std::optional<double>& offset, QString& leftOut) {
        offset = alignmentTime(alignment_, r, launch);
        leftOut.clear();
        if (!offset)
            leftOut =
                QStringLiteral("kein Motor aus: %1")
                    .arg(launch.runs.empty() ? launch.reasonText
                                             : QStringLiteral("Der Motor läuft bis zum Ende der "
                                                              "Aufzeichnung."));
    };
    place(flight_, launch_, mainOffset_, mainLeftOut_);
    std::vector<FlightPlot::Compared> compared;
    for (Other& o : others_) {
        o.launch = analyzeLaunch(o.flight, settingsOf(o), units_);
        place(o.flight, o.launch, o.offset, o.leftOut);
        compared.push_back({o.flight, o.offset.value_or(0), o.style, o.shown && o.offset});
    }
    plot->setComparison(mainOffset_.value_or(0), mainShown_ && mainOffset_, compared,
                        alignment_ == Alignment::MotorStop);
    if (spanFromRange_) span_ = spanOfRange();
}

namespace {
QIcon lineSwatch(int style, bool dark) {
    QPixmap pixmap(36, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(FlightPlot::comparedPen(style, dark));
    painter.drawLine(QPointF(1, 6), QPointF(35, 6));
    return QIcon(pixmap);
}
} // namespace

void AnalysisWindow::showLegend() {
    compareBox->setVisible(!others_.empty());
    if (auto* bar = findChild<QToolBar*>(QStringLiteral("analysisToolBar")))
        bar->widgetForAction(addFlightAction)
            ->setFocusPolicy(others_.empty() ? Qt::NoFocus : Qt::TabFocus);
    // The Motor section reads the first flight's launch.
    motorBox->setTitle(others_.empty() ? QStringLiteral("Motor")
                                       : QStringLiteral("Motor – Flug 1"));
    const QSignalBlocker block(legendTable);
    const int current = legendTable->currentRow();
    const bool dark = legendTable->palette().color(QPalette::Base).lightness() < 128;
    legendTable->setRowCount(flightCount());
    // The items are changed in place: this runs within a check box's own change too.
    const auto at = [this](int row, int column) {
        QTableWidgetItem* item = legendTable->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(column == 0
                               ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                               : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            legendTable->setItem(row, column, item);
        }
        return item;
    };
    for (int i = 0; i < flightCount(); ++i) {
        const FlightFacts f = flightFacts(i);
        QTableWidgetItem* first = at(i, 0);
        first->setIcon(lineSwatch(f.style, dark));
        first->setText(flightLabel(i));
        first->setCheckState(f.shown ? Qt::Checked : Qt::Unchecked);
        const QStringList cells = flightCells(i);
        at(i, 1)->setText(cells[0]);
        at(i, 2)->setText(cells[1]);
        at(i, 2)->setToolTip(QDir::toNativeSeparators(f.file));
        at(i, 3)->setText(!f.leftOut.isEmpty() ? f.leftOut
                          : i == 0             ? QStringLiteral("Flug des Hauptfensters")
                                               : QString());
    }
    legendTable->setCurrentCell(std::clamp(current, 0, flightCount() - 1), 0);
    removeButton->setEnabled(legendTable->currentRow() > 0);
    // Room for four flights without scrolling; the chart keeps the rest.
    legendTable->setFixedHeight(legendTable->horizontalHeader()->sizeHint().height() +
                                legendTable->verticalHeader()->defaultSectionSize() *
                                    std::min(flightCount(), 4) +
                                2 * legendTable->frameWidth());
}

QStringList AnalysisWindow::comparedColumns() const {
    QStringList columns{QStringLiteral("Größe")};
    for (int i = 0; i < flightCount(); ++i) {
        const FlightFacts f = flightFacts(i);
        if (f.shown && f.offset) columns << QStringLiteral("Flug %1").arg(i + 1);
    }
    return columns;
}

QList<QStringList> AnalysisWindow::comparedRows() const {
    struct Column {
        FlightFacts facts;
        std::optional<RangeStats> stats;
    };
    std::vector<Column> columns;
    for (int i = 0; i < flightCount(); ++i) {
        const FlightFacts f = flightFacts(i);
        if (!f.shown || !f.offset) continue;
        const std::optional<BlockRange> blocks = blocksWithin(*f.flight, *f.offset, span_);
        columns.push_back(
            {f, blocks ? std::optional(rangeStats(*f.flight, *blocks, units_)) : std::nullopt});
    }
    const QString missing = QStringLiteral("–");
    QList<QStringList> rows;
    const auto row = [&](const QString& label, auto value) {
        QStringList r{label};
        for (const Column& c : columns)
            r << (c.stats ? value(c) : missing);
        rows << r;
    };
    row(QStringLiteral("Blöcke"), [](const Column& c) {
        return QStringLiteral("%1 bis %2").arg(c.stats->range.first).arg(c.stats->range.last);
    });
    row(QStringLiteral("Dauer"), [](const Column& c) { return timeLabel(c.stats->duration, 2); });
    for (Channel ch : AllChannels) {
        if (std::none_of(columns.begin(), columns.end(),
                         [&](const Column& c) { return c.facts.flight->header.recorded(ch); }))
            continue;
        const ChannelUnit& u = units_[channelIndex(ch)];
        const auto figure = [&](const QString& name, auto pick, int decimals) {
            row(channelTitle(ch, u) + u' ' + name, [&](const Column& c) {
                for (const ChannelStats& s : c.stats->channels)
                    if (s.channel == ch) return formatNumber(pick(s), decimals);
                return missing;
            });
        };
        figure(
            QStringLiteral("Minimum"), [](const ChannelStats& s) { return s.minimum; },
            valueDecimals(u));
        figure(
            QStringLiteral("Maximum"), [](const ChannelStats& s) { return s.maximum; },
            valueDecimals(u));
        figure(
            QStringLiteral("Mittel"), [](const ChannelStats& s) { return s.mean; },
            derivedDecimals(u));
    }
    static const QStringList AltitudeLabels{
        QStringLiteral("Höhengewinn"), QStringLiteral("Gesamtanstieg"),
        QStringLiteral("Höchste Steigrate"), QStringLiteral("Höchste Sinkrate")};
    for (int k = 0; k < AltitudeLabels.size(); ++k)
        row(AltitudeLabels[k], [&](const Column& c) {
            const QList<ReportLine> figures = altitudeFigures(*c.stats);
            return figures.isEmpty() ? missing : figures[k].value;
        });
    // The launch belongs to the flight, whatever range is marked.
    const ChannelUnit& h = units_[channelIndex(Channel::Altitude)];
    QStringList starts{QStringLiteral("Starthöhe")};
    for (const Column& c : columns) {
        QStringList heights;
        for (const MotorRun& run : c.facts.launch->runs)
            heights << withUnit(formatNumber(run.startHeight, valueDecimals(h)), h.unit);
        starts << (heights.isEmpty() ? missing : heights.join(QStringLiteral(" / ")));
    }
    rows << starts;
    return rows;
}

void AnalysisWindow::showComparedStatistics() {
    const QStringList columns = comparedColumns();
    const QList<QStringList> rows = comparedRows();
    statsTable->setRowCount(0);
    statsTable->setColumnCount(static_cast<int>(columns.size()));
    statsTable->setHorizontalHeaderLabels(columns);
    statsTable->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < statsTable->rowCount(); ++r)
        for (int c = 0; c < statsTable->columnCount(); ++c)
            statsTable->setItem(r, c, cell(rows[r].value(c), c > 0));
    rangeLabel->setText(QStringLiteral("Bereich %1 der gemeinsamen Zeitachse\nDauer %2")
                            .arg(spanText(), timeLabel(span_.upper - span_.lower, 2)));
    altitudeLabel->clear();
}

QList<ReportTable> AnalysisWindow::comparedTables() const {
    ReportTable stats{
        QStringLiteral("Statistik des Bereichs %1 der gemeinsamen Zeitachse").arg(spanText()),
        comparedColumns(),
        comparedRows(),
        {}};
    for (int c = 1; c < stats.columns.size(); ++c)
        stats.numberColumns << c;
    ReportTable legend{QStringLiteral("Verglichene Flüge"),
                       {QStringLiteral("Flug"), QStringLiteral("Modell"), QStringLiteral("Datei"),
                        QStringLiteral("Hinweis")},
                       {},
                       {}};
    for (int i = 0; i < flightCount(); ++i) {
        legend.rows << QStringList{flightLabel(i)} + flightCells(i) +
                           QStringList{notDrawnText(flightFacts(i))};
    }
    return {legend, stats};
}

QString AnalysisWindow::comparisonTitle() const {
    // One column of the statistics for each flight drawn.
    return QStringLiteral("Vergleich von %1 Flügen").arg(comparedColumns().size() - 1);
}

QString AnalysisWindow::alignmentText() const {
    return alignment_ == Alignment::Start ? QStringLiteral("Zeit 0 am Start")
                                          : QStringLiteral("Zeit 0 am Motor aus");
}

// The line style of each flight over the chart, the chart under it.
void AnalysisWindow::renderChart(QCPPainter& painter, int width, int height, const QColor& text,
                                 bool dark) const {
    if (!comparing()) {
        plot->renderVector(painter, width, height);
        return;
    }
    painter.save();
    painter.setFont(plot->font());
    const QFontMetrics m(plot->font());
    const int rowHeight = m.height() + 4;
    const int columns = std::clamp(width / 300, 1, 2);
    const int columnWidth = width / columns;
    for (int i = 0; i < flightCount(); ++i) {
        const FlightFacts f = flightFacts(i);
        const double x = (i % columns) * columnWidth;
        const double y = (i / columns) * rowHeight;
        if (f.shown && f.offset) {
            painter.setPen(FlightPlot::comparedPen(f.style, dark));
            painter.drawLine(QLineF(x + 2, y + rowHeight / 2.0, x + 40, y + rowHeight / 2.0));
        }
        QString label = flightLabel(i);
        if (!f.model.isEmpty()) label += QStringLiteral(" · ") + f.model;
        if (const QString why = notDrawnText(f); !why.isEmpty())
            label += QStringLiteral(" – ") + why;
        painter.setPen(text);
        painter.drawText(QRectF(x + 48, y, columnWidth - 52, rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         m.elidedText(label, Qt::ElideRight, columnWidth - 52));
    }
    painter.restore();
    const int legend = (flightCount() + columns - 1) / columns * rowHeight + 6;
    painter.save();
    painter.translate(0, legend);
    plot->renderVector(painter, width, std::max(1, height - legend));
    painter.restore();
}

FlightReport AnalysisWindow::comparedReport() const {
    FlightReport r;
    r.title = comparisonTitle();
    r.heading = {
        {QStringLiteral("Ausrichtung"),
         alignment_ == Alignment::Start
             ? QStringLiteral("Zeit 0 ist der erste Block jedes Flugs")
             : QStringLiteral("Zeit 0 ist der erste Motorstopp jedes Flugs, gelesen mit den "
                              "Motoreinstellungen seines Modells")},
        {QStringLiteral("Bereich"), QStringLiteral("%1 der gemeinsamen Zeitachse, Dauer %2")
                                        .arg(spanText(), timeLabel(span_.upper - span_.lower, 2))},
    };
    r.chart = [this](QCPPainter& painter, int width, int height) {
        renderChart(painter, width, height, Qt::black, false);
    };
    r.chartMinimum = plot->trackCount() * 80 + (flightCount() + 1) / 2 * 20;
    r.tables = comparedTables() + extraTables_;
    return r;
}
