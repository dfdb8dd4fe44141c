/*
 * Small helpers that give the window's sections a common look: a titled box with a row for
 * controls, and tables for reading only. A table gets its column count before fillRows, which sets
 * the rows and creates the cells from it.
 */
#include "app/analysis/PanelParts.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace panel {
Section buildSection(QGroupBox* box, const QString& title, const char* name) {
    box->setTitle(title);
    box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 4, 6, 6);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    // The row is already inside the column, so whatever the caller adds to the column appears
    // below the controls.
    return {column, row};
}

QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    // Enabled alone: the cell is drawn normally but cannot be selected or edited.
    item->setFlags(Qt::ItemIsEnabled);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

void makeReadOnly(QTableWidget* table) {
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void fillRows(QTableWidget* table, const QList<QStringList>& rows, int firstNumber, int endNumber) {
    // A negative end means up to the last column. The range is half open, so 0 and 7 align columns
    // 0 to 6 to the right.
    if (endNumber < 0) endNumber = table->columnCount();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            table->setItem(r, c, cell(rows[r].value(c), c >= firstNumber && c < endNumber));
}
} // namespace panel
