/*
 * Opens the port's setup dialog, then stores settings in loggerc.ini.
 */
#include "app/Form1.h"

void TForm1::SetupButtonClick(QObject*) {
    ComPort1->ShowSetupDialog(this);
    ComPort1->StoreSettings(QStringLiteral("loggerc.ini"));
}
