/*
 * Shows the document's flights as rows of a table and passes the user's choices back to the
 * document. Control runs in a circle: a check box, shortcut, button or radio button calls the
 * AnalysisDocument, whose flightsChanged signal runs showFlights, which reads the flights again
 * and rewrites the widgets. While it writes, the signals of the table and the radio buttons are
 * blocked, or its own changes would come back as if the user had made them. Row i of the table is
 * flight i of the document; row 0 is the main window's, which the button and the Delete key leave
 * alone.
 */
#include "app/analysis/ComparisonPanel.h"

#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/AnalysisTexts.h"
#include "app/analysis/FlightPlot.h"
#include "app/analysis/PanelParts.h"

#include <QAction>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Draws the pen that comparedPen gives for this style as a level line on a transparent picture of
// 36 by 12 pixels. The legend's icon size is the same 36 by 12, so the sample needs no scaling;
// change both together.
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

ComparisonPanel::ComparisonPanel(AnalysisDocument* doc, QWidget* parent)
    : QGroupBox(parent), doc_(doc) {
    const auto [box, row] = panel::buildSection(this, QStringLiteral("Vergleich"), "compareBox");
    row->addWidget(new QLabel(QStringLiteral("Zeit 0:"), this));
    alignStart = new QRadioButton(QStringLiteral("am St&art"), this);
    alignStart->setObjectName(QStringLiteral("alignStart"));
    alignStart->setToolTip(QStringLiteral("Jeder Flug beginnt bei Zeit 0"));
    alignStart->setChecked(true);
    alignMotorStop = new QRadioButton(QStringLiteral("am &Motor aus"), this);
    alignMotorStop->setObjectName(QStringLiteral("alignMotorStop"));
    alignMotorStop->setToolTip(QStringLiteral("Zeit 0 ist der erste Motorstopp jedes Flugs, mit "
                                              "den Motoreinstellungen seines Modells"));
    row->addWidget(alignStart);
    row->addWidget(alignMotorStop);
    row->addStretch(1);
    auto* legendLabel = new QLabel(QStringLiteral("Ver&glichene Flüge"), this);
    row->addWidget(legendLabel);
    removeButton = new QPushButton(QStringLiteral("Flug &entfernen"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setToolTip(QStringLiteral("Den gewählten Flug aus dem Vergleich nehmen (Entf "
                                            "in der Liste)"));
    removeButton->setAutoDefault(false);
    row->addWidget(removeButton);

    legend = new QTableWidget(0, 4, this);
    legend->setObjectName(QStringLiteral("legendTable"));
    legend->setHorizontalHeaderLabels({QStringLiteral("Flug"), QStringLiteral("Modell"),
                                       QStringLiteral("Datei"), QStringLiteral("Hinweis")});
    legend->setToolTip(QStringLiteral("Leertaste: Flug zeigen oder ausblenden · Entf: aus "
                                      "dem Vergleich nehmen"));
    legend->verticalHeader()->hide();
    legend->setSelectionBehavior(QAbstractItemView::SelectRows);
    legend->setSelectionMode(QAbstractItemView::SingleSelection);
    legend->setEditTriggers(QAbstractItemView::NoEditTriggers);
    legend->setWordWrap(false);
    legend->setIconSize(QSize(36, 12));
    legend->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    legend->horizontalHeader()->setStretchLastSection(true);
    legendLabel->setBuddy(legend);
    box->addWidget(legend);
    // Stays hidden until showFlights finds more than one flight.
    hide();

    auto* remove = new QAction(this);
    remove->setShortcut(QKeySequence::Delete);
    // WidgetShortcut limits Delete to the time when the legend itself has the focus, so the key
    // keeps its meaning in the window's other controls.
    remove->setShortcutContext(Qt::WidgetShortcut);
    legend->addAction(remove);
    const auto removeCurrent = [this] {
        // currentRow is -1 without a current cell and 0 on the main window's flight, so this one
        // test refuses both.
        if (legend->currentRow() > 0) removeFlight(legend->currentRow());
    };
    connect(remove, &QAction::triggered, this, removeCurrent);
    // Space shows or hides the flight of the row, whichever of its cells is current.
    auto* toggle = new QAction(this);
    toggle->setShortcut(QKeySequence(Qt::Key_Space));
    toggle->setShortcutContext(Qt::WidgetShortcut);
    legend->addAction(toggle);
    connect(toggle, &QAction::triggered, this, [this] {
        const int current = legend->currentRow();
        if (current >= 0) doc_->setFlightShown(current, !doc_->flightFacts(current).shown);
    });
    connect(removeButton, &QPushButton::clicked, this, removeCurrent);
    connect(legend, &QTableWidget::currentCellChanged, this,
            [this](int current) { removeButton->setEnabled(current > 0); });
    // itemChanged comes for a new text or icon as well as for a check mark, and only column 0 has
    // a check box, so the other columns are passed over.
    connect(legend, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == 0)
            doc_->setFlightShown(item->row(), item->checkState() == Qt::Checked);
    });
    // Radio buttons with the same parent exclude each other, so this one's signal tells of both
    // choices: true for the motor stop, false when the start is chosen instead.
    connect(alignMotorStop, &QRadioButton::toggled, this, [this](bool motorStop) {
        doc_->setAlignment(motorStop ? Alignment::MotorStop : Alignment::Start);
    });
    connect(doc_, &AnalysisDocument::flightsChanged, this, &ComparisonPanel::showFlights);
}

// The row that moves up into place i becomes current, so Delete can be pressed again. With four
// flights, removing flight 1 selects row 1 again, while removing flight 3 leaves rows 0 to 2 and
// min(3, 2) selects row 2. With only the main window's flight left, no row is selected here.
void ComparisonPanel::removeFlight(int i) {
    doc_->removeFlight(i);
    if (doc_->flightCount() > 1) legend->setCurrentCell(std::min(i, doc_->flightCount() - 1), 0);
}

void ComparisonPanel::showFlights() {
    {
        const QSignalBlocker b1(alignStart), b2(alignMotorStop);
        alignMotorStop->setChecked(doc_->alignment() == Alignment::MotorStop);
        alignStart->setChecked(doc_->alignment() == Alignment::Start);
    }
    const int count = doc_->flightCount();
    // Alone from the start the list stays empty; once compared it keeps the first flight.
    if (count == 1 && legend->rowCount() <= 1) return;
    setVisible(count > 1);
    const QSignalBlocker block(legend);
    // Read before setRowCount, which can take the current row away when the list gets shorter.
    const int current = legend->currentRow();
    // Judged by the table's own background, so that the line samples suit what they are drawn on.
    const bool dark = legend->palette().color(QPalette::Base).lightness() < 128;
    legend->setRowCount(count);
    // The items are changed in place: this runs within a check box's own change too.
    const auto at = [this](int row, int column) {
        // Makes a cell's item on first use and finds it again on later calls; from setItem on, the
        // table owns it. Only column 0 gets a check box.
        QTableWidgetItem* item = legend->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setFlags(column == 0
                               ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                               : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            legend->setItem(row, column, item);
        }
        return item;
    };
    for (int i = 0; i < count; ++i) {
        const AnalysisDocument::FlightFacts f = doc_->flightFacts(i);
        QTableWidgetItem* first = at(i, 0);
        first->setIcon(lineSwatch(f.style, dark));
        first->setText(flightLabel(*doc_, i));
        first->setCheckState(f.shown ? Qt::Checked : Qt::Unchecked);
        const QStringList cells = flightCells(*doc_, i);
        at(i, 1)->setText(cells[0]);
        at(i, 2)->setText(cells[1]);
        at(i, 2)->setToolTip(QDir::toNativeSeparators(f.file));
        // The reason a flight is left out goes before the note on the main window's flight, so row
        // 0 can show such a reason too.
        at(i, 3)->setText(!f.leftOut.isEmpty() ? f.leftOut
                          : i == 0             ? QStringLiteral("Flug des Hauptfensters")
                                               : QString());
    }
    // Without a current row, -1 becomes 0; a row past the end becomes the last one, such as 3
    // becoming 2 when three flights remain.
    legend->setCurrentCell(std::clamp(current, 0, count - 1), 0);
    // Set by hand, because the blocked legend does not report the new current cell to the handler
    // that otherwise does this.
    removeButton->setEnabled(legend->currentRow() > 0);
    // Room for four flights without scrolling; the chart keeps the rest.
    legend->setFixedHeight(legend->horizontalHeader()->sizeHint().height() +
                           legend->verticalHeader()->defaultSectionSize() * std::min(count, 4) +
                           2 * legend->frameWidth());
}
