/*
 * Shows one flight as curves beside the statistics of a range of blocks, and exports that range or
 * the chart. showFlight() stores its own copy of the flight, hands it to the plot and ends in
 * setRange(), which updates the plot's band and the table. A range marked in the plot takes the
 * same route and is then reported by signal. The stored flight, range and units feed the readout,
 * the statistics and the title line alike. File exports get their path from askFile(), build their
 * bytes in memory and pass them to writeFile(), while print() paints straight onto the printer.
 */
#include "app/AnalysisWindow.h"

#include "app/ChannelUnits.h"
#include "app/FlightPlot.h"
#include "app/UnitsDialog.h"
#include "app/WindowDialogs.h"
#include "flightdata/ChartGeometry.h"
#include "flightdata/ExportFile.h"
#include "flightdata/Failure.h"

#include <QBuffer>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// Stands in the readout from the start, and again whenever no block is under the cursor or no
// flight is held.
const QString ReadoutHint =
    QStringLiteral("Die Maus über die Kurven führen: hier stehen Zeit und Werte an ihrer Stelle.");
// Pages are laid out in pixels of a 96 dpi screen, so fonts and lines look as on the screen.
constexpr double LayoutDpi = 96;

// Fixed colours for a white page. With the widget's own palette, a dark desktop theme would carry
// its light text over to the paper.
QPalette paperPalette() {
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Highlight, QColor(48, 140, 198));
    return p;
}

// Without a unit the number stands alone, with no trailing space.
QString withUnit(const QString& number, const QString& unit) {
    return unit.isEmpty() ? number : number + u' ' + unit;
}

// The flags leave out selecting and editing, so the cell is for display only. The table takes
// ownership of the item in setItem().
QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}
} // namespace

// ownDialogs_ is declared before dialogs_ and so is initialised first; dialogs_ reads it here when
// the caller passes no dialogs. Swapping the two members in the class would break this.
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
    // The labels and the plot exist only from here on, so problems found while loading the units
    // can be shown only after this call.
    buildControls();
    if (!loaded.problems.isEmpty()) {
        unitsWarning->setText(loaded.problems.join(u'\n'));
        unitsWarning->show();
    }
    // An empty recording brings the window into its "no flight" state, with the texts and the
    // disabled actions set in the same place as for a real flight.
    showFlight(Recording{}, 0, 0, QString());
}

// Defined here because destroying ownDialogs_ needs the complete WindowDialogs type, which the
// header only declares.
AnalysisWindow::~AnalysisWindow() = default;

// Runs once, from the constructor. The actions are made before the plot and the combo box, which
// works because their lambdas read those members only when triggered.
void AnalysisWindow::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 6);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("analysisToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Makes an action, names it for lookup by object name, connects it and puts it on the toolbar.
    // The slot type is left open so that each caller can pass its own lambda.
    const auto action = [&](const char* name, const QString& text, const QString& hint,
                            QList<QKeySequence> keys, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        bar->addAction(a);
        // Adding the action to the window as well as to the toolbar keeps its shortcuts working
        // while the toolbar is hidden.
        addAction(a);
        return a;
    };
    fitAction = action("fitAction", QStringLiteral("Ganzer Flug"),
                       QStringLiteral("Den ganzen Flug zeigen (Pos1)"),
                       {QKeySequence(Qt::Key_Home)}, [this] { plot->fitWholeFlight(); });
    // The factor 1 / 1.5 is the reciprocal of the one for zooming out, so a step in and a step out
    // multiply to 1.
    zoomInAction =
        action("zoomInAction", QStringLiteral("Vergrößern"),
               QStringLiteral("Zeitachse vergrößern (+ oder Mausrad)"),
               {QKeySequence(Qt::Key_Plus), QKeySequence::ZoomIn}, [this] { plot->zoom(1 / 1.5); });
    zoomOutAction =
        action("zoomOutAction", QStringLiteral("Verkleinern"),
               QStringLiteral("Zeitachse verkleinern (− oder Mausrad)"),
               {QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut}, [this] { plot->zoom(1.5); });
    bar->addSeparator();
    unitsAction = action("unitsAction", QStringLiteral("Einheiten …"),
                         QStringLiteral("Faktor, Offset und Einheit je Kanal festlegen"), {},
                         [this] { editUnits(); });
    bar->addSeparator();
    csvAction = action("csvAction", QStringLiteral("Tabelle speichern …"),
                       QStringLiteral("Den Bereich als Tabelle für eine Tabellenkalkulation "
                                      "speichern"),
                       {}, [this] { saveSpreadsheet(); });
    csvFormat = new QComboBox(this);
    csvFormat->setObjectName(QStringLiteral("csvFormat"));
    csvFormat->setToolTip(QStringLiteral("Trennzeichen und Dezimalzeichen der Tabelle"));
    // The order of the two entries matters: spreadsheetFormat() takes index 0 as the German format
    // and anything else as the English one.
    csvFormat->addItem(QStringLiteral("Semikolon; Dezimalkomma"));
    csvFormat->addItem(QStringLiteral("Komma, Dezimalpunkt"));
    csvFormat->setCurrentIndex(spreadsheetFormatFor(QLocale::system()) == GermanSpreadsheet ? 0
                                                                                            : 1);
    bar->addWidget(csvFormat);
    bar->addSeparator();
    pngAction =
        action("pngAction", QStringLiteral("Bild speichern …"),
               QStringLiteral("Das Diagramm als PNG-Bild speichern"), {}, [this] { saveImage(); });
    pdfAction = action("pdfAction", QStringLiteral("PDF speichern …"),
                       QStringLiteral("Diagramm und Titelzeile als PDF speichern"), {},
                       [this] { savePdf(); });
    printAction = action("printAction", QStringLiteral("Drucken …"),
                         QStringLiteral("Diagramm und Titelzeile drucken (Strg+P)"),
                         {QKeySequence::Print}, [this] { print(); });
    layout->addWidget(bar);

    unitsWarning = new QLabel(this);
    unitsWarning->setObjectName(QStringLiteral("unitsWarning"));
    unitsWarning->setWordWrap(true);
    // Plain text keeps a character such as < in a message from being read as markup.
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
    auto* chartSide = new QWidget(split);
    auto* chartLayout = new QVBoxLayout(chartSide);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    plot = new FlightPlot(chartSide);
    chartLayout->addWidget(plot, 1);
    // Shares the place of the plot: showFlight() shows exactly one of the two, and the same
    // stretch lets either fill the space above the hint.
    emptyLabel = new QLabel(chartSide);
    emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    emptyLabel->setAlignment(Qt::AlignCenter);
    chartLayout->addWidget(emptyLabel, 1);
    auto* hint = new QLabel(QStringLiteral("Mausrad oder +/−: Zeit zoomen · Ziehen oder ←/→: "
                                           "verschieben · Umschalt+Ziehen: Bereich wählen · "
                                           "Pos1: ganzer Flug"),
                            chartSide);
    hint->setWordWrap(true);
    chartLayout->addWidget(hint);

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
    // Extra width goes to the chart and the table in the ratio 4 to 1 when the window grows.
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    connect(plot, &FlightPlot::cursorMoved, this, [this](int block) { showReadout(block); });
    connect(plot, &FlightPlot::cursorLeft, this, [this] { showReadout(std::nullopt); });
    // The range is stored first and the signal then carries range_, so receivers get the blocks
    // after normalizedRange() and not the raw ones from the plot. Since setRange() emits nothing,
    // a receiver may call it again without starting a loop.
    connect(plot, &FlightPlot::rangeMarked, this, [this](int first, int last) {
        setRange(first, last);
        emit rangeSelected(range_.first, range_.last);
    });
}

void AnalysisWindow::showFlight(const Recording& flight, int first, int last,
                                const QString& flightFile) {
    // A recording counts as a flight only if it holds at least as many blocks as it claims. The
    // check for an empty vector also covers a block count of zero.
    hasFlight_ = flight.lastBlock >= 0 && flight.blocks.size() >= size_t(flight.blockCount()) &&
                 !flight.blocks.empty();
    flight_ = hasFlight_ ? flight : Recording{};
    // Leaves one block in the empty recording, so that code handed flight_ still finds a block 0.
    if (!hasFlight_) flight_.blocks.resize(1);
    flightFile_ = flightFile;
    // Taken before the window title is set below, because flightBaseName() falls back on this
    // time.
    shownAt_ = QDateTime::currentDateTime();
    // Has to come before trackCount() is read, which would otherwise still answer for the previous
    // flight.
    plot->setFlight(flight_, units_);
    // A flight may be loaded and yet have no track to draw. The chart, its zoom and its exports
    // then stay off, while the table export needs only the flight.
    const bool tracks = hasFlight_ && plot->trackCount() > 0;
    plot->setVisible(tracks);
    emptyLabel->setVisible(!tracks);
    emptyLabel->setText(hasFlight_
                            ? QStringLiteral("Der Flug enthält keinen aufgezeichneten Kanal.")
                            : QStringLiteral("Kein Flug geladen."));
    for (QAction* a : {fitAction, zoomInAction, zoomOutAction, pngAction, pdfAction, printAction})
        a->setEnabled(tracks);
    csvAction->setEnabled(hasFlight_);
    setWindowTitle(hasFlight_
                       ? QStringLiteral("Flugauswertung – %1 – Wolkenbuch").arg(flightBaseName())
                       : QStringLiteral("Flugauswertung – Wolkenbuch"));
    showReadout(std::nullopt);
    // Comes after flight_ has been replaced, since the range is fitted to the last block of the
    // new flight.
    setRange(first, last);
    // Key presses reach the plot at once, without a click on it first.
    if (tracks) plot->setFocus();
}

// Besides the titles, the name serves askFile(), which refuses this file as an export target.
// Without a flight it is only stored and the window title stays as it is.
void AnalysisWindow::setFlightFile(const QString& flightFile) {
    flightFile_ = flightFile;
    if (hasFlight_)
        setWindowTitle(QStringLiteral("Flugauswertung – %1 – Wolkenbuch").arg(flightBaseName()));
}

void AnalysisWindow::setRange(int first, int last) {
    // range_ is set before the statistics are computed, because updateStatistics() reads it rather
    // than taking a parameter.
    range_ = normalizedRange(first, last, flight_.lastBlock);
    plot->setRangeBand(range_);
    updateStatistics();
}

// Returns the file name with its extension but without its folder. The fallback uses the stored
// time and not the clock, so the window title and a later title line agree.
QString AnalysisWindow::flightBaseName() const {
    if (!flightFile_.isEmpty()) return QFileInfo(flightFile_).fileName();
    return QStringLiteral("Flug vom %1")
        .arg(shownAt_.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
}

void AnalysisWindow::showReadout(std::optional<int> block) {
    readout->setText(block && hasFlight_ ? readoutText(flight_, *block, units_) : ReadoutHint);
}

// Rebuilds the table and both labels from flight_, range_ and units_, so it has to run after a
// change to any of them. Without a flight it leaves them all empty.
void AnalysisWindow::updateStatistics() {
    statsTable->setRowCount(0);
    if (!hasFlight_) {
        rangeLabel->clear();
        altitudeLabel->clear();
        return;
    }
    const RangeStats s = rangeStats(flight_, range_, units_);
    // The end is derived from start and duration: a start of 12 s and a duration of 3 s give a
    // range from 12 s to 15 s.
    rangeLabel->setText(QStringLiteral("Bereich %1 bis %2 (Blöcke %3 bis %4)\nDauer %5")
                            .arg(timeLabel(s.start, 2), timeLabel(s.start + s.duration, 2))
                            .arg(s.range.first)
                            .arg(s.range.last)
                            .arg(timeLabel(s.duration, 2)));
    // The rows must exist before setItem(), which ignores a row outside the table.
    statsTable->setRowCount(static_cast<int>(s.channels.size()));
    for (int row = 0; row < statsTable->rowCount(); ++row) {
        const ChannelStats& c = s.channels[static_cast<size_t>(row)];
        const ChannelUnit& u = units_[channelIndex(c.channel)];
        const int d = valueDecimals(u);
        statsTable->setItem(row, 0, cell(channelTitle(c.channel, u), false));
        statsTable->setItem(row, 1, cell(formatNumber(c.minimum, d), true));
        statsTable->setItem(row, 2, cell(formatNumber(c.maximum, d), true));
        // The mean gets two more decimals than the values, up to six: d = 1 gives 3 decimals, d =
        // 5 gives 6 and not 7.
        statsTable->setItem(row, 3, cell(formatNumber(c.mean, std::min(d + 2, 6)), true));
    }
    if (!s.altitude) {
        altitudeLabel->setText(QStringLiteral("Höhe nicht aufgezeichnet."));
        return;
    }
    const ChannelUnit& u = units_[channelIndex(Channel::Altitude)];
    const int d = valueDecimals(u);
    // A unit "m" becomes "m/s"; values without a unit are given "je s" instead of a bare slash.
    const QString rateUnit =
        u.unit.isEmpty() ? QStringLiteral("je s") : u.unit + QStringLiteral("/s");
    // A rate may be absent even though the altitude was recorded; a text then takes the place of
    // the number.
    const auto rate = [&](const std::optional<double>& r) {
        return r ? withUnit(formatNumber(*r, std::min(d + 2, 6)), rateUnit)
                 : QStringLiteral("– (Bereich kürzer als eine Sekunde)");
    };
    // One arg() call fills all four places together, so a sequence such as %2 inside a user's unit
    // is not itself replaced.
    altitudeLabel->setText(QStringLiteral("Höhengewinn: %1\nGesamtanstieg: %2\n"
                                          "Höchste Steigrate: %3\nHöchste Sinkrate: %4")
                               .arg(withUnit(formatNumber(s.altitude->gained, d), u.unit),
                                    withUnit(formatNumber(s.altitude->totalClimb, d), u.unit),
                                    rate(s.altitude->maxClimbRate), rate(s.altitude->maxSinkRate)));
}

// The units take effect on screen first and are stored last. If storing fails, an error is shown
// and the window goes on with the new units.
void AnalysisWindow::applyUnits(const ChannelUnits& units) {
    units_ = units;
    plot->setUnits(units_);
    updateStatistics();
    // Reads the block under the cursor again, so the readout does not keep a value in the old
    // unit.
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
    // At most one dialog is open at a time. It deletes itself on closing, which sets this QPointer
    // back to null, and the next call then makes a new one.
    if (unitsDialog_) {
        unitsDialog_->raise();
        unitsDialog_->activateWindow();
        return;
    }
    unitsDialog_ = new UnitsDialog(units_, this);
    unitsDialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(unitsDialog_, &QDialog::accepted, this, [this] { applyUnits(unitsDialog_->units()); });
    // open() returns at once and blocks only this window, so the result arrives through the
    // accepted signal above; cancelling changes nothing.
    unitsDialog_->open();
}

SpreadsheetFormat AnalysisWindow::spreadsheetFormat() const {
    return csvFormat->currentIndex() == 0 ? GermanSpreadsheet : EnglishSpreadsheet;
}

// Computes the statistics anew for the start and duration, so the line follows the current range
// at the moment of the export.
QString AnalysisWindow::titleLine() const {
    const RangeStats s = rangeStats(flight_, range_, units_);
    return QStringLiteral("%1 · Abtastintervall %2 s · Bereich %3 bis %4 (Blöcke %5 bis %6)")
        .arg(flightBaseName(),
             formatNumber(static_cast<double>(samplePeriod(flight_.header.rate)), 4),
             timeLabel(s.start, 2), timeLabel(s.start + s.duration, 2))
        .arg(s.range.first)
        .arg(s.range.last);
}

// Callers treat an empty result as "stop", whether the user cancelled or the name was refused; the
// refusal has already been explained in a box.
QString AnalysisWindow::askFile(const QString& filter, const QString& suffix,
                                const QString& suggestion) {
    QString chosen = dialogs_->saveFileName(this, filter, suggestion);
    if (chosen.isEmpty()) return {};
    // "flug" becomes "flug.csv", while "flug.7" already has the suffix 7 and stays. This precedes
    // the comparison below, so that a name matching the flight's file only once the suffix is
    // added is caught too.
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

// A Failure ends here in an error box. It must not travel further up, since Qt's event handling
// does not support exceptions passing through it.
void AnalysisWindow::writeFile(const QString& path, const QByteArray& bytes) {
    try {
        writeExportFile(path, bytes.toStdString());
    } catch (const Failure& e) {
        dialogs_->errorBox(this, e.message());
    }
}

void AnalysisWindow::saveSpreadsheet() {
    // The method is public and can be called while its action is disabled, hence this check of its
    // own.
    if (!hasFlight_) return;
    const QString path =
        askFile(QStringLiteral("Tabellen (*.csv)"), QStringLiteral("csv"),
                QFileInfo(flightBaseName()).completeBaseName() + QStringLiteral(" Tabelle.csv"));
    if (path.isEmpty()) return;
    // The table covers only range_, in the user's units and in the format chosen in the combo box.
    writeFile(path, spreadsheetCsv(flight_, range_, units_, spreadsheetFormat()));
}

void AnalysisWindow::saveImage() {
    if (plot->trackCount() == 0) return;
    const QString path =
        askFile(QStringLiteral("PNG-Bilder (*.png)"), QStringLiteral("png"),
                QFileInfo(flightBaseName()).completeBaseName() + QStringLiteral(".png"));
    if (path.isEmpty()) return;
    // The picture has the plot's size in physical pixels: a width of 800 at a ratio of 1.5 gives
    // 1200.
    const double ratio = plot->devicePixelRatioF();
    QImage image(QSize(qRound(plot->width() * ratio), qRound(plot->height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in the widget's logical pixels, which is why
    // renderVector() gets the unscaled width and height.
    image.setDevicePixelRatio(ratio);
    // A new QImage has undefined contents, so the background has to be filled before drawing.
    image.fill(plot->palette().color(QPalette::Base));
    {
        // The enclosing block ends the painter before the image is encoded.
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        plot->renderVector(painter, plot->width(), plot->height());
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    writeFile(path, buffer.data());
}

void AnalysisWindow::savePdf() {
    if (plot->trackCount() == 0) return;
    const QString path =
        askFile(QStringLiteral("PDF-Dokumente (*.pdf)"), QStringLiteral("pdf"),
                QFileInfo(flightBaseName()).completeBaseName() + QStringLiteral(".pdf"));
    if (path.isEmpty()) return;
    // The document is built in memory, so the chosen file is not touched until the page has been
    // drawn.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The PDF is complete only after painter and writer have finished, so both live in this
        // block and the buffer is read after it. The painter is declared later and is therefore
        // destroyed first, while its device still exists.
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        pdf.setTitle(titleLine());
        pdf.setCreator(QStringLiteral("Wolkenbuch"));
        QCPPainter painter;
        if (!painter.begin(&pdf)) {
            dialogs_->errorBox(this, QStringLiteral("Das PDF kann nicht erzeugt werden."));
            return;
        }
        renderDocument(painter, pdf);
    }
    writeFile(path, buffer.data());
}

void AnalysisWindow::print() {
    if (plot->trackCount() == 0) return;
    QPrinter printer(QPrinter::HighResolution);
    // Orientation and name are set before the dialog, which receives the printer with these values
    // already in place.
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(titleLine());
    if (!dialogs_->printSetup(this, printer)) return;
    QCPPainter painter;
    if (!painter.begin(&printer)) {
        dialogs_->errorBox(this, QStringLiteral("Der Drucker kann nicht verwendet werden."));
        return;
    }
    renderDocument(painter, printer);
}

// Shared by savePdf() and print(): both pass a painter already begun on the device, and its
// transformation is restored at the end.
void AnalysisWindow::renderDocument(QCPPainter& painter, const QPaintDevice& device) {
    // At 1200 dpi the scale is 12.5, so a page 12500 dots wide is laid out as 1000 pixels.
    const double scale = device.logicalDpiX() / LayoutDpi;
    const int width = static_cast<int>(device.width() / scale);
    const int height = static_cast<int>(device.height() / scale);
    painter.save();
    painter.scale(scale, scale);
    QFont title = plot->font();
    title.setPixelSize(title.pixelSize() + 2);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::black);
    // Two line heights are reserved: the title stands at the top and the rest separates it from
    // the chart.
    const int titleHeight = QFontMetrics(title).height() * 2;
    painter.drawText(QRect(0, 0, width, titleHeight), Qt::AlignLeft | Qt::AlignTop, titleLine());
    painter.translate(0, titleHeight);
    // This recolours the plot that is also on the screen, so its own colours have to be put back
    // after rendering.
    plot->applyColors(paperPalette());
    plot->renderVector(painter, width, height - titleHeight);
    plot->applyColors(plot->palette());
    // Queued, so the screen is redrawn in its own colours once control returns to the event loop.
    plot->replot(QCustomPlot::rpQueuedReplot);
    painter.restore();
}
