// The ports as Windows lists them: every port in the registry's serial device map, described by
// the device installer where it knows the port (a port of another kind of driver, as Wine's
// links are, is listed by its name alone).
#include "link/PortList.h"
#include "link/Win32PortMapping.h"

#include <windows.h>

#include <initguid.h>

#include <devguid.h>
#include <setupapi.h>

#include <vector>

namespace {

// A string value of the registry; its data need not end in a null.
QString stringData(const std::vector<wchar_t>& data, DWORD bytes) {
    // The registry counts bytes, not characters: "COM3" stored with its null is 10 bytes, which
    // gives 5 characters, and the loop then drops the null. It is a loop because a list value ends
    // in two nulls. Nulls between the entries stay, as property() splits on them.
    QString s = QString::fromWCharArray(data.data(), int(bytes / sizeof(wchar_t)));
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

// Each value's data is a port name such as COM3. When the key cannot be opened the list is empty,
// which is not treated as an error.
QStringList serialCommPorts() {
    QStringList ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return ports;
    std::vector<wchar_t> name(256), data(256);
    for (DWORD i = 0;; ++i) {
        // RegEnumValueW overwrites both sizes with the lengths it found, so they are set again for
        // every value; otherwise a short value would shrink the room for the next. The name is
        // measured in characters, the data in bytes.
        DWORD nameSize = DWORD(name.size());
        DWORD dataBytes = DWORD(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name.data(), &nameSize, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS && type == REG_SZ) ports << stringData(data, dataBytes);
    }
    RegCloseKey(key);
    return ports;
}

// A text or list property of a device; empty when it has none.
QStringList property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD which) {
    // Enough for most properties at the first try. If not, bytes holds the size needed, and the
    // extra element covers an odd byte count: 1500 bytes give 751 elements.
    std::vector<wchar_t> data(512);
    DWORD type = 0, bytes = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, which, &type,
                                           reinterpret_cast<BYTE*>(data.data()),
                                           DWORD(data.size() * sizeof(wchar_t)), &bytes)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
        data.resize(bytes / sizeof(wchar_t) + 1);
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, which, &type,
                                               reinterpret_cast<BYTE*>(data.data()),
                                               DWORD(data.size() * sizeof(wchar_t)), &bytes))
            return {};
    }
    if (type != REG_SZ && type != REG_MULTI_SZ) return {};
    // One path serves both types: a single string becomes a list of one, a multi-string one entry
    // per part.
    return stringData(data, bytes).split(QChar(0), Qt::SkipEmptyParts);
}

QString portName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    // This call reports failure with INVALID_HANDLE_VALUE, not with a null key.
    if (key == INVALID_HANDLE_VALUE) return {};
    std::vector<wchar_t> data(256);
    DWORD bytes = DWORD(data.size() * sizeof(wchar_t)), type = 0;
    QString name;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ)
        name = stringData(data, bytes);
    RegCloseKey(key);
    return name;
}

std::vector<Win32::PortDevice> portDevices() {
    std::vector<Win32::PortDevice> devices;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return devices;
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo fails unless the structure's size is filled in beforehand.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        Win32::PortDevice d;
        d.portName = portName(set, device);
        // A device without a port name cannot be opened by name, so it is left out before its
        // other properties are read.
        if (d.portName.isEmpty()) continue;
        // value(0) gives an empty string when the property is missing.
        d.friendlyName = property(set, device, SPDRP_FRIENDLYNAME).value(0);
        d.manufacturer = property(set, device, SPDRP_MFG).value(0);
        d.hardwareIds = property(set, device, SPDRP_HARDWAREID);
        std::vector<wchar_t> id(512);
        DWORD needed = 0;
        if (SetupDiGetDeviceInstanceIdW(set, &device, id.data(), DWORD(id.size()), &needed))
            d.instanceId = QString::fromWCharArray(id.data());
        devices.push_back(d);
    }
    // The set must live until here, as the property, key and instance id calls above all use it.
    SetupDiDestroyDeviceInfoList(set);
    return devices;
}

} // namespace

// The folder of by-id links has no meaning on Windows and is ignored.
std::vector<PortEntry> listPorts(const QString&) {
    return Win32::portEntries(serialCommPorts(), portDevices());
}
