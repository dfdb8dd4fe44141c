// What the port list is on every system: how an entry reads, and the one USB adapter.
#include "link/PortList.h"

#include <QStringList>

QString PortEntry::label() const {
    QStringList about;
    for (const QString& s : {description, manufacturer})
        if (!s.isEmpty() && !about.contains(s)) about << s;
    if (!serialNumber.isEmpty()) about << QStringLiteral("Seriennr. %1").arg(serialNumber);
    if (systemLocation != name) about << systemLocation;
    return about.isEmpty() ? name
                           : QStringLiteral("%1  (%2)").arg(name, about.join(QStringLiteral(", ")));
}

const PortEntry* onlyUsbAdapter(const std::vector<PortEntry>& ports) {
    const PortEntry* found = nullptr;
    for (const PortEntry& p : ports) {
        if (!p.usb) continue;
        if (found) return nullptr;
        found = &p;
    }
    return found;
}
