// Port names on Windows: any COMn, as USB adapters get numbers far above 16, which Windows opens
// as any other.
#include "link/ComPort.h"
#include "link/Win32PortMapping.h"

QString parsePortName(const QString& value) {
    return Win32::parsePortName(value);
}

QString systemPortName(const QString& port) {
    return port; // the device opens it as \\.\COMn
}
