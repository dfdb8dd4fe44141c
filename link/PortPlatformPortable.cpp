// The serial device with QSerialPort alone: no terminal check, no driver queue, no error
// counters, and the generic permission advice.
#include "link/PortPlatform.h"

int refuseNonTerminal(const QString&) {
    return 0;
}

int driverOutputQueue(qintptr) {
    return 0;
}

std::optional<LineErrorCounts> lineErrorCounts(qintptr) {
    return std::nullopt;
}

bool lineHungUp(qintptr) {
    return false;
}

bool hasSerialDriver(const QString&) {
    return false;
}

QString permissionAdvice(const QString& device) {
    return QStringLiteral("Ihr Benutzer darf %1 nicht öffnen. Der Verwalter des Rechners kann "
                          "die Schnittstelle freigeben; sonst mit der Setup-Taste eine andere "
                          "wählen.")
        .arg(device);
}
