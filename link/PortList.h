#pragma once
// The serial ports of this computer, as the setup dialog offers them: each with what names the
// adapter (description, maker, serial number) and its stable /dev/serial/by-id name where there
// is one.

#include <QString>
#include <vector>

struct PortEntry {
    QString name;           // what to store: the by-id path when there is one, else the device
    QString systemLocation; // the device itself, /dev/ttyUSB0 say
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool usb = false; // an adapter with USB vendor and product ids
    bool operator==(const PortEntry&) const = default;
    // One line for a list: the name, then what tells this adapter from others.
    QString label() const;
};

// The ports now present, sorted by name. Links in byIdFolder name the ports they point at; one
// that points at a device the system does not list as a serial port (a pseudo-terminal, say) is
// listed on its own.
std::vector<PortEntry> listPorts(const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The one USB adapter present, when there is exactly one.
const PortEntry* onlyUsbAdapter(const std::vector<PortEntry>& ports);
