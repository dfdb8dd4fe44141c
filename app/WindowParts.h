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
