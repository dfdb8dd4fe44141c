/*
 * Connects the motor controls and the table of runs to the document in a loop. A change by the
 * user goes to the document as a new setting, and the document's launchChanged signal brings back
 * showLaunch, which fills controls and table from the document's state. The panel keeps no
 * settings of its own. Since that refresh sets the same widgets whose signals write settings,
 * showControls blocks their signals while it works.
 */
#include "app/analysis/MotorPanel.h"

#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/LaunchTable.h"
#include "app/analysis/PanelParts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

MotorPanel::MotorPanel(AnalysisDocument* doc, QWidget* parent) : QGroupBox(parent), doc_(doc) {
    const auto [box, row] = panel::buildSection(this, QStringLiteral("Motor"), "motorBox");

    channel = new QComboBox(this);
    channel->setObjectName(QStringLiteral("motorChannel"));
    channel->setToolTip(QStringLiteral("Der Empfängerkanal, der den Motor steuert"));
    channel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* channelLabel = new QLabel(QStringLiteral("&Kanal"), this);
    channelLabel->setBuddy(channel);
    row->addWidget(channelLabel);
    row->addWidget(channel);
    row->addSpacing(12);

    threshold = new QSpinBox(this);
    threshold->setObjectName(QStringLiteral("motorThreshold"));
    threshold->setRange(0, 255);
    // Typed digits count once complete (Enter or leaving the box), the arrow keys at once.
    threshold->setKeyboardTracking(false);
    threshold->setToolTip(
        QStringLiteral("Der Motor läuft, wo der Kanal über der Schwelle liegt (umgekehrt: "
                       "darunter). Auch die Linie auf der Spur des Kanals lässt sich ziehen."));
    auto* thresholdLabel = new QLabel(QStringLiteral("&Schwelle"), this);
    thresholdLabel->setBuddy(threshold);
    row->addWidget(thresholdLabel);
    row->addWidget(threshold);
    thresholdSource = new QLabel(this);
    thresholdSource->setObjectName(QStringLiteral("thresholdSource"));
    thresholdSource->setTextFormat(Qt::PlainText);
    row->addWidget(thresholdSource);
    row->addSpacing(12);

    inverted = new QCheckBox(QStringLiteral("&umgekehrt"), this);
    inverted->setObjectName(QStringLiteral("motorInverted"));
    inverted->setToolTip(QStringLiteral("Der Motor läuft, wo der Kanal unter der Schwelle "
                                        "liegt"));
    row->addWidget(inverted);
    row->addStretch(1);

    runsTable = new QTableWidget(0, 0, this);
    runsTable->setObjectName(QStringLiteral("runsTable"));
    panel::makeReadOnly(runsTable);
    runsTable->setWordWrap(false);
    runsTable->horizontalHeader()->setStretchLastSection(true);
    // Room for the head and three runs; more scroll.
    runsTable->setFixedHeight(runsTable->horizontalHeader()->sizeHint().height() +
                              runsTable->verticalHeader()->defaultSectionSize() * 3 +
                              2 * runsTable->frameWidth());
    box->addWidget(runsTable);
    pointsHint = new QLabel(
        QStringLiteral("F5J-Punkte gibt es mit der Höhe in der Einheit „m“ (Einheiten …, "
                       "Strg+E)."),
        this);
    pointsHint->setObjectName(QStringLiteral("pointsHint"));
    pointsHint->hide();
    box->addWidget(pointsHint);

    // activated comes only from a choice by the user, not from setCurrentIndex. The item's data is
    // the channel's number, or -1 for "kein".
    connect(channel, &QComboBox::activated, this, [this](int index) {
        const int c = channel->itemData(index).toInt();
        if (c < 0)
            doc_->chooseNoMotorChannel();
        else
            doc_->changeMotorSettings({static_cast<Channel>(c), {}, {}}, true);
    });
    // valueChanged also fires when code sets the value, unlike activated above, so a refresh has
    // to block it. Just the threshold is filled in here; channel and direction are passed empty.
    connect(threshold, &QSpinBox::valueChanged, this, [this](int t) {
        doc_->changeMotorSettings({{}, t, {}}, true);
    });
    connect(inverted, &QCheckBox::toggled, this, [this](bool i) {
        doc_->changeMotorSettings({{}, {}, i}, true);
    });
    // The constructor does not fill the controls itself: they get their contents with the first
    // launchChanged.
    connect(doc_, &AnalysisDocument::launchChanged, this, &MotorPanel::showLaunch);
    // The section reads the first flight's launch.
    connect(doc_, &AnalysisDocument::flightsChanged, this, [this] {
        setTitle(doc_->flightCount() > 1 ? QStringLiteral("Motor – Flug 1")
                                         : QStringLiteral("Motor"));
    });
}

void MotorPanel::showLaunch() {
    setEnabled(doc_->hasFlight());
    showControls();
    showRuns();
}

// Names the origin of the threshold in the settings. Where neither this window nor the model gave
// one, it tells the user's own default from the value worked out from the channel.
QString MotorPanel::thresholdSourceText() const {
    switch (doc_->launchSettings().sources.threshold) {
    case SettingSource::Option:
        return QStringLiteral("in diesem Fenster eingestellt");
    case SettingSource::Model:
        return QStringLiteral("Vorgabe des Modells %1").arg(doc_->model());
    case SettingSource::Default:
        break;
    }
    return doc_->userDefault().threshold ? QStringLiteral("eigene Vorgabe")
                                         : QStringLiteral("Mitte des Kanals");
}

void MotorPanel::showControls() {
    // Without the blockers, setValue and setChecked would send the shown values back to the
    // document as if the user had entered them.
    const QSignalBlocker b1(channel), b2(threshold), b3(inverted);
    const bool hasFlight = doc_->hasFlight();
    // Read below only where hasFlight is true.
    const Recording& flight = doc_->flight();
    const LaunchSettings& values = doc_->launchSettings().values;
    const std::optional<Channel> chosen = values.motorChannel;
    // The choices as they should be: "kein", then those of the four RC channels that the flight
    // recorded or that is the chosen one. With no channel chosen, the comparison with the empty
    // optional is false and unrecorded channels are left out.
    QList<std::pair<QString, int>> items{{QStringLiteral("kein"), -1}};
    for (int i = 0; i < 4; ++i) {
        const Channel c = rcChannel(i);
        if (hasFlight && flight.header.recorded(c))
            items.append({channelName(c), static_cast<int>(c)});
        else if (c == chosen) // kept for another flight: shown, so that it can be changed
            items.append({QStringLiteral("%1 (nicht aufgezeichnet)").arg(channelName(c)),
                          static_cast<int>(c)});
    }
    // Filled anew only when its choices change: this runs within its own signals too.
    QList<std::pair<QString, int>> shown;
    for (int i = 0; i < channel->count(); ++i)
        shown.append({channel->itemText(i), channel->itemData(i).toInt()});
    if (shown != items) {
        channel->clear();
        for (const auto& [text, c] : items)
            channel->addItem(text, c);
    }
    // findData gives -1 when the chosen channel is not in the list; max turns that into 0, which
    // shows "kein".
    channel->setCurrentIndex(chosen ? std::max(0, channel->findData(static_cast<int>(*chosen)))
                                    : 0);
    // Threshold and direction can be set only when the chosen channel has data in this flight. The
    // channel box needs just a flight and a choice besides "kein", so an unrecorded channel can
    // still be swapped for another.
    const bool readable = hasFlight && chosen && flight.header.recorded(*chosen);
    channel->setEnabled(hasFlight && channel->count() > 1);
    threshold->setEnabled(readable);
    inverted->setEnabled(readable);
    inverted->setChecked(values.inverted.value_or(false));
    if (readable) {
        // The threshold the launch was read with comes first, then the one in the settings, and
        // last a default worked out from the channel's data. The clamp keeps the number within the
        // range of the spin box.
        const int t = doc_->launch().threshold.value_or(values.threshold.value_or(
            defaultThreshold(flight, *chosen, values.inverted.value_or(false))));
        threshold->setValue(std::clamp(t, 0, 255));
        thresholdSource->setText(thresholdSourceText());
    } else {
        // The disabled spin box keeps its last number, so the text on its origin is removed.
        thresholdSource->clear();
    }
}

void MotorPanel::showRuns() {
    const LaunchResult& launch = doc_->launch();
    // The reason for having no runs spans the whole first row. Left in place, that span would
    // cover the cells of the first run in the next flight.
    runsTable->clearSpans();
    runsTable->setRowCount(0);
    const ChannelUnit& altitude = doc_->units()[channelIndex(Channel::Altitude)];
    const QStringList columns = motorRunColumns(altitude);
    runsTable->setColumnCount(static_cast<int>(columns.size()));
    runsTable->setHorizontalHeaderLabels(columns);
    pointsHint->setVisible(!launch.runs.empty() && altitude.unit != QStringLiteral("m"));
    // Returns after the heads are set, so the table shows its columns even without a flight.
    if (!doc_->hasFlight()) return;
    if (launch.runs.empty()) {
        runsTable->setRowCount(1);
        runsTable->setSpan(0, 0, 1, runsTable->columnCount());
        runsTable->setItem(0, 0, panel::cell(launch.reasonText, false));
        return;
    }
    // The end is exclusive: the columns before the last are aligned as numbers, the flags as text.
    panel::fillRows(runsTable, motorRunRows(launch, altitude), 0, runsTable->columnCount() - 1);
}
