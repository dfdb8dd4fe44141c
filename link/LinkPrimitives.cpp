// Opening the link, receiving one byte, and the receive-queue warning.
#include "app/Dialogs.h"
#include "app/Form1.h"

#include <QPushButton>
#include <cstring>

void TForm1::OpenLink() {
    ComPort1->Open();
    std::memset(AppState.DataBlocks.data(), 0, sizeof(AppState.DataBlocks));
    SetStatus(0, QStringLiteral("verbunden"));
    SetStatus(1, QStringLiteral("KONFIGURATION LESEN-Taste drücken"));
    Startbutton->show();
    Startbutton->setFocus();
}

bool TForm1::Empfang() {
    if (ComPort1->Read(&AppState.RxByte, 1) == 1)
        AppState.TimedOut = false;
    else // a framing error after an empty read still counts as traffic on the line
        AppState.TimedOut = (ComPort1->LastErrors() & ceFrame) == 0;
    return AppState.TimedOut;
}

void TForm1::ComPort1Rx80Full(QObject*) {
    Dialogs().ShowMessage(this, QStringLiteral("Puffer der COM-Schnittstelle 80% übergelaufen!"));
}
