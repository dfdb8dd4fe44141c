#pragma once
// What a user can do when the system does not let them open the serial device.

#include <QString>
#include <optional>

// What is known of the device and of the user who may not open it.
struct DeviceAccess {
    QString device;
    QString owner;
    QString group;
    unsigned mode = 0;         // the permission bits, 0660 say
    bool rootGroup = false;    // the device's group is root's
    bool inGroupList = false;  // the user is listed as a member of the device's group
    bool groupInLogin = false; // and this login already has the group
    std::optional<std::pair<QString, QString>> usbIds; // vendor and product, hex
};

// German advice from the device's real mode and group: join the group that may read and write
// it, log in again when the membership is new, or give the adapter to a group with a udev rule.
// Never to join root's group.
QString permissionAdviceFor(const DeviceAccess& access);
