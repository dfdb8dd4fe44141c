// The ports as Qt's serial port module lists them, with their links in /dev/serial/by-id.
#include "link/PortList.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>
#include <set>

std::vector<PortEntry> listPorts(const QString& byIdFolder) {
    // Where each by-id link points, by the device it names.
    std::vector<std::pair<QString, QString>> links; // device, link
    const QDir dir(byIdFolder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (f.isSymLink()) links.emplace_back(f.canonicalFilePath(), f.absoluteFilePath());
    const auto linkTo = [&](const QString& device) {
        for (const auto& [target, link] : links)
            if (target == device) return link;
        return QString();
    };

    std::vector<PortEntry> ports;
    std::set<QString> listed; // the devices behind the ports, as the links name them
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry p;
        p.systemLocation = info.systemLocation();
        const QString device = QFileInfo(p.systemLocation).canonicalFilePath();
        listed.insert(device);
        const QString link = linkTo(device);
        p.name = link.isEmpty() ? p.systemLocation : link;
        p.description = info.description();
        p.manufacturer = info.manufacturer();
        p.serialNumber = info.serialNumber();
        p.usb = info.hasVendorIdentifier() && info.hasProductIdentifier();
        ports.push_back(p);
    }
    for (const auto& [target, link] : links)
        if (!target.isEmpty() && !listed.contains(target))
            ports.push_back({link, target, {}, {}, {}, false});
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry& a, const PortEntry& b) { return a.name < b.name; });
    return ports;
}
