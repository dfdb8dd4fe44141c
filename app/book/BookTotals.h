#pragma once
// The totals under the book window's flights, per model and per day, with a column per entry of
// modelTotalColumns() or dayTotalColumns().

#include "app/book/BookColumns.h"

#include <QString>
#include <vector>

class QTableWidget;
class QWidget;

// An empty totals table of the columns, titled in the context's units.
QTableWidget* totalsTable(const QString& name, const std::vector<TotalColumn>& columns,
                          const CellContext& context, QWidget* parent);
// Shows the totals in a table of totalsTable(), with the titles of the context's units. Cells
// that show their text already are left alone, as a reload mostly finds them; the columns are
// sized to what they show the first time, and keep the user's widths after.
void fillTotals(QTableWidget* t, const std::vector<TotalColumn>& columns,
                const std::vector<FlightTotal>& totals, const CellContext& context);
