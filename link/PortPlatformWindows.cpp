// What the rest of the program asks of the system about ports, on Windows. The serial device
// itself needs none of the handle functions: it has the Win32 handle.
#include "link/PortPlatform.h"
#include "link/Win32PortMapping.h"

// Every port Windows names is a driver's; a port is present when the system lists it.
bool hasSerialDriver(const QString&) {
    return true;
}

QString permissionAdvice(const QString& device) {
    return Win32::permissionAdvice(device);
}
