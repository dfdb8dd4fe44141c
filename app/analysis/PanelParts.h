#pragma once
// What the analysis window's panels are built of: titled sections and read-only tables.

#include <QList>
#include <QString>
#include <QStringList>

class QGroupBox;
class QHBoxLayout;
class QTableWidget;
class QTableWidgetItem;
class QVBoxLayout;
class QWidget;

namespace panel {
// A titled section: its column and the first row in it.
struct Section {
    QVBoxLayout* column;
    QHBoxLayout* row;
};
Section buildSection(QGroupBox* box, const QString& title, const char* name);

// A cell that cannot be edited; a number is aligned to the right.
QTableWidgetItem* cell(const QString& text, bool number);
// A table that only shows: no selection, no focus, columns sized to their contents.
void makeReadOnly(QTableWidget* table);
// The rows in the table; the columns from firstNumber to before endNumber (-1: to the last) are
// numbers, aligned to the right.
void fillRows(QTableWidget* table, const QList<QStringList>& rows, int firstNumber,
              int endNumber = -1);
} // namespace panel
