#pragma once
#include <QIcon>

enum class TIcon { Printer, Save, Computer, Door };
// The toolbar's icons, drawn here; disabled buttons get Qt's greyed form of them.
QIcon DrawIcon(TIcon icon);
