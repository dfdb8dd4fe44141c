#pragma once
// Small pieces the program's windows share, so that they look and read alike.

#include "flightdata/FlightAnalysis.h"

#include <QKeySequence>
#include <QList>
#include <QString>

class QComboBox;
class QWidget;

// Shortcuts as a German keyboard labels its keys ("Strg+Umschalt+P oder Entf").
QString germanKeyNames(const QList<QKeySequence>& keys);

// The choice of a spreadsheet's separator and decimal sign, set to what the system's spreadsheet
// programs expect; read with spreadsheetFormatOf.
QComboBox* spreadsheetFormatBox(QWidget* parent);
SpreadsheetFormat spreadsheetFormatOf(const QComboBox& box);

// Before a child window's first show: centred over its parent, as Qt places it, but moved inside
// the parent's screen where that would put it past an edge. Windows keeps a window where Qt puts
// it, so a window larger than the small main window opened with its title bar above the screen.
void placeOverParent(QWidget* window);
