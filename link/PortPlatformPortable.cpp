// The serial device with QSerialPort alone: no terminal check, no driver queue, no error
// counters, and the generic permission advice.
#include "link/PortPlatform.h"
#include "link/SerialDevice.h"

#include <cerrno>

int refuseNonTerminal(const QString&) {
    return 0;
}

int permissionRefusal(const QString&) {
    return EACCES;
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

// QSerialPort alone does not tell a port in use from one the user may not open.
QString permissionAdvice(const QString& device) {
    return QStringLiteral("%1 lässt sich nicht öffnen: Ein anderes Programm benutzt die "
                          "Schnittstelle schon, oder Ihr Benutzer darf sie nicht öffnen. Das "
                          "andere Programm beenden; sonst kann der Verwalter des Rechners die "
                          "Schnittstelle freigeben, oder eine andere Schnittstelle wählen %2.")
        .arg(device, wherePortsAreChosen());
}
