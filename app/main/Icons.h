#pragma once
#include <QIcon>

enum class ToolIcon { Printer, Save, Computer, Door, Stop, Open, Analysis, Book };
// The toolbar's icons, drawn here; disabled buttons get Qt's greyed form of them.
QIcon drawIcon(ToolIcon icon);
// The program's own icon, from its SVG (needs Qt's SVG image format plugin).
QIcon programIcon();
