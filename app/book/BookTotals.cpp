/*
 * Builds the tables of totals and keeps them up to date. totalsTable makes an empty table with its
 * headers, and fillTotals then writes the rows, as often as the figures change. Both must be given
 * the same columns, because fillTotals relies on the header items made before. Cells are reused,
 * so a refill touches only what differs.
 */
#include "app/book/BookTotals.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

// Alignment and flags are set when the cell is created; later calls change the text alone, and
// only if it differs, which spares needless change signals.
void setTotalCell(QTableWidget* t, int row, int column, const QString& text, ColumnAlign align) {
    if (QTableWidgetItem* item = t->item(row, column)) {
        if (item->text() != text) item->setText(text);
        return;
    }
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (align == ColumnAlign::Right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setItem(row, column, item);
}

} // namespace

QTableWidget* totalsTable(const QString& name, const std::vector<TotalColumn>& columns,
                          const CellContext& context, QWidget* parent) {
    auto* t = new QTableWidget(0, int(columns.size()), parent);
    t->setObjectName(name);
    QStringList titles;
    for (const TotalColumn& c : columns)
        titles << columnTitle(c, context);
    t->setHorizontalHeaderLabels(titles);
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setTabKeyNavigation(false);
    t->setWordWrap(false);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

void fillTotals(QTableWidget* t, const std::vector<TotalColumn>& columns,
                const std::vector<FlightTotal>& totals, const CellContext& context) {
    for (int c = 0; c < int(columns.size()); ++c) {
        const QString title = columnTitle(columns[size_t(c)], context);
        // A title carries its unit, so it can change when the user's units do.
        if (t->horizontalHeaderItem(c)->text() != title) t->horizontalHeaderItem(c)->setText(title);
    }
    // Read before the row count is set. Only a table that was empty gets its columns fitted, so
    // widths the user has dragged survive later refills.
    const bool first = t->rowCount() == 0;
    // Fewer rows delete the surplus cells; added rows start without items, which setTotalCell then
    // creates.
    t->setRowCount(int(totals.size()));
    for (int i = 0; i < int(totals.size()); ++i)
        for (int c = 0; c < int(columns.size()); ++c) {
            const TotalColumn& column = columns[size_t(c)];
            setTotalCell(t, i, c, cellText(column, totals[size_t(i)], context),
                         columnAlign(column, context.output));
        }
    if (first && !totals.empty()) t->resizeColumnsToContents();
}
