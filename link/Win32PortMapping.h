#pragma once
// What the Windows serial port makes of the program's settings and of the system's answers, as
// plain functions without the Windows headers, so that every system can check them.

#include "link/PortList.h"
#include "link/SerialDevice.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace Win32 {

// The system error codes the port tells apart (the values of winerror.h).
constexpr unsigned long ErrorFileNotFound = 2;
constexpr unsigned long ErrorPathNotFound = 3;
constexpr unsigned long ErrorAccessDenied = 5;
constexpr unsigned long ErrorNotReady = 21;
constexpr unsigned long ErrorGenFailure = 31;
constexpr unsigned long ErrorSharingViolation = 32;
constexpr unsigned long ErrorDevNotExist = 55;
constexpr unsigned long ErrorInvalidName = 123;
constexpr unsigned long ErrorTimeout = 1460;

// The errno whose German message fits a port that would not open: ENOENT when there is no such
// port, EBUSY when another program holds it, ENODEV when its driver or adapter is gone, EIO
// otherwise.
int openErrno(unsigned long winError);

// The technical line after a failed call: "ReadFile function failed (win error code: 22)".
QString failedCall(const char* what, unsigned long winError);

// The line settings of a DCB, with the values of winbase.h.
struct LineControl {
    enum : uint8_t { DtrDisable = 0, DtrEnable = 1, DtrHandshake = 2 };
    enum : uint8_t { RtsDisable = 0, RtsEnable = 1, RtsHandshake = 2, RtsToggle = 3 };
    enum : uint8_t { NoParity = 0, OddParity = 1, EvenParity = 2, MarkParity = 3, SpaceParity = 4 };
    enum : uint8_t { OneStopBit = 0, OneAndHalfStopBits = 1, TwoStopBits = 2 };
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = NoParity;
    uint8_t stopBits = OneStopBit;
    bool parityCheck = false;
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    bool dsrSensitivity = false;
    uint8_t dtrControl = DtrDisable;
    uint8_t rtsControl = RtsDisable;
    bool outX = false;
    bool inX = false;
    char xonChar = 0x11;
    char xoffChar = 0x13;
    bool binary = true;
    bool abortOnError = false;
    bool discardNull = false;
    bool replaceErrors = false;
    bool operator==(const LineControl&) const = default;
};

// The line as the settings want it, from what the driver has now. Flow control "Custom" keeps
// the driver's handshake as it is, but never a line held on (DTR and RTS stay off as with the
// other modes). Every byte is passed as it came, and a line error never stops the driver.
LineControl lineControl(const ComSettings& settings, LineControl now);

// The line errors in the flags ClearCommError reports (CE_RXOVER, CE_OVERRUN, CE_RXPARITY,
// CE_FRAME, CE_BREAK); a receive queue that ran over counts as an overrun.
ComErrors lineErrors(unsigned long flags);

// A "Port" value as it names a Windows port: COM1 to COM255 ("COM" optional) as "COMn", or a
// device name of the form \\.\NAME kept as it is (\\.\COM17 becomes COM17); empty otherwise.
QString parsePortName(const QString& value);
// The name CreateFile opens: \\.\COMn for a port name, which COM10 and above need.
QString devicePath(const QString& port);
// The number of a port named COMn; 0 for any other name.
int comNumber(const QString& port);

// A port as the device installer knows it.
struct PortDevice {
    QString portName;     // COM5, from the device's PortName
    QString friendlyName; // "USB Serial Port (COM5)"
    QString manufacturer;
    QStringList hardwareIds; // USB\VID_0403&PID_6001&REV_0600, ...
    QString instanceId;      // USB\VID_0403&PID_6001\A50285BI
};

// The USB vendor and product in a device's ids (USB\VID_0403&PID_6001, FTDIBUS\VID_0403+PID_6001).
std::optional<std::pair<QString, QString>> usbIds(const PortDevice& device);
// The serial number in a USB device's instance id; empty when Windows made one up.
QString serialNumber(const PortDevice& device);

// Every port the system lists (the values of HARDWARE\DEVICEMAP\SERIALCOMM), described by the
// device installer where it knows the port, sorted by COM number. One that is no COM port is
// named by its device path (\\.\CNCA0), the name the settings take.
std::vector<PortEntry> portEntries(const QStringList& serialComm,
                                   const std::vector<PortDevice>& devices);

// What a user can do when Windows does not let the port be opened.
QString permissionAdvice(const QString& port);

} // namespace Win32
