#pragma once
// What the serial device asks of the operating system beyond QSerialPort. Each concern has a
// Linux file and a portable one beside it; a port to another system adds its own.

#include "link/SerialDevice.h"

#include <QString>
#include <optional>

// Refuses a device that is not a terminal before QSerialPort opens it, so that a settings file
// naming a plain file, a directory or a FIFO cannot make the program read or write it. Returns
// the errno to report, or 0 when the device may be opened.
int refuseNonTerminal(const QString& device);

// Why QSerialPort refused a device with its permission error, which it gives as well when another
// program holds the port (by its lock file or the driver's exclusive mode): EBUSY then, else the
// errno a plain open gets. EACCES where the system does not tell.
int permissionRefusal(const QString& device);

// Bytes still in the driver's output queue below QSerialPort's own buffer; 0 when unknown.
int driverOutputQueue(qintptr handle);

// The line's error counters, when the driver keeps them.
std::optional<LineErrorCounts> lineErrorCounts(qintptr handle);

// Whether a wait that got nothing found the line hung up (an unplugged adapter).
bool lineHungUp(qintptr handle);

// Whether a device has a serial driver behind it (a UART or an adapter, not a pseudo-terminal).
// The kernel may make device files for ports that are not there, so a device file alone does not
// say a port is present. False where the system does not tell.
bool hasSerialDriver(const QString& device);

// What a user can do when the device may not be opened (errno EACCES).
QString permissionAdvice(const QString& device);
