/*
 * Shows the figures of the selected range in two labels and a table, and writes them anew each
 * time the document emits statisticsChanged. showStatistics is the only slot; while the document
 * is comparing flights it hands over to showCompared. Both write to the same three widgets, so
 * each must also clear what the other may have left there. The constructor only builds and
 * connects, which leaves the panel without figures until the first signal.
 */
#include "app/analysis/StatisticsPanel.h"

#include "app/analysis/AnalysisDocument.h"
#include "app/analysis/AnalysisTexts.h"
#include "app/analysis/PanelParts.h"

#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

StatisticsPanel::StatisticsPanel(AnalysisDocument* doc, QWidget* parent)
    : QWidget(parent), doc_(doc) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 0, 0, 0);
    rangeLabel = new QLabel(this);
    rangeLabel->setObjectName(QStringLiteral("rangeLabel"));
    // As plain text the line break between range and duration is kept, and no figure can be taken
    // for markup.
    rangeLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(rangeLabel);
    table = new QTableWidget(0, 4, this);
    table->setObjectName(QStringLiteral("statsTable"));
    table->setHorizontalHeaderLabels(statisticsColumns());
    panel::makeReadOnly(table);
    layout->addWidget(table, 1);
    altitudeLabel = new QLabel(this);
    altitudeLabel->setObjectName(QStringLiteral("altitudeLabel"));
    altitudeLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(altitudeLabel);
    connect(doc_, &AnalysisDocument::statisticsChanged, this, &StatisticsPanel::showStatistics);
}

void StatisticsPanel::showStatistics() {
    if (doc_->comparing()) {
        showCompared();
        return;
    }
    const QStringList columns = statisticsColumns();
    if (table->columnCount() != columns.size()) {
        table->setColumnCount(static_cast<int>(columns.size()));
        table->setHorizontalHeaderLabels(columns);
    }
    // Emptied before the check for a flight, so that closing the last one leaves no old rows
    // behind.
    table->setRowCount(0);
    if (!doc_->hasFlight()) {
        rangeLabel->clear();
        altitudeLabel->clear();
        return;
    }
    const RangeStats& s = doc_->rangeStats();
    rangeLabel->setText(
        QStringLiteral("Bereich %1\nDauer %2").arg(rangeText(s), timeLabel(s.duration, 2)));
    // Column 0 is text; the numbers start at 1 and, without an endNumber, run to the last column.
    panel::fillRows(table, statisticsRows(s, doc_->units()), 1);
    if (!s.altitude) {
        altitudeLabel->setText(QStringLiteral("Höhe nicht aufgezeichnet."));
        return;
    }
    QStringList lines;
    for (const ReportLine& f : altitudeFigures(s, doc_->units()))
        lines << f.label + QStringLiteral(": ") + f.value;
    altitudeLabel->setText(lines.join(u'\n'));
}

void StatisticsPanel::showCompared() {
    const QStringList columns = comparedColumns(*doc_);
    table->setRowCount(0);
    table->setColumnCount(static_cast<int>(columns.size()));
    table->setHorizontalHeaderLabels(columns);
    panel::fillRows(table, comparedRows(*doc_), 1);
    const TimeSpan span = doc_->span();
    // The length comes from the span itself: from 10 to 25.5 it is 15.5.
    rangeLabel->setText(QStringLiteral("Bereich %1 der gemeinsamen Zeitachse\nDauer %2")
                            .arg(spanText(span), timeLabel(span.upper - span.lower, 2)));
    // The altitude's figures belong to a single flight; those of the one shown before would
    // otherwise stay.
    altitudeLabel->clear();
}
