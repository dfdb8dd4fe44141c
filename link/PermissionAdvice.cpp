/*
 * Turns the facts in a DeviceAccess into one German instruction, without asking the system
 * anything itself. The remedies are tried from the smallest to the largest: log in again, join the
 * device's group, add a udev rule for a USB adapter, or ask the administrator. The first case that
 * fits returns, so each later one relies on the earlier ones having been ruled out.
 */
#include "link/PermissionAdvice.h"

#include "link/SerialDevice.h"

QString permissionAdviceFor(const DeviceAccess& a) {
    // Both group bits are needed, as the port is opened for reading and writing: 0660 & 060 gives
    // 060 and passes, 0640 & 060 gives 040 and fails.
    const bool groupMayUse = (a.mode & 060) == 060 && !a.rootGroup && !a.group.isEmpty();
    if (groupMayUse && a.inGroupList && !a.groupInLogin)
        return QStringLiteral("Ihr Benutzer gehört zur Gruppe „%1“, der %2 gehört, aber diese "
                              "Anmeldung kennt die Gruppe noch nicht. Bitte abmelden und neu "
                              "anmelden (oder den Rechner neu starten).")
            .arg(a.group, a.device);
    if (groupMayUse)
        return QStringLiteral("Ihr Benutzer darf %1 nicht öffnen. Die Schnittstelle gehört der "
                              "Gruppe „%2“; nehmen Sie sich in die Gruppe auf:\n"
                              "    sudo usermod -aG %2 $USER\n"
                              "und melden Sie sich danach ab und wieder an.")
            .arg(a.device, a.group);
    // Four octal digits with leading zeros, so mode 0660 appears as 0660 and not as decimal 432.
    const QString mode = QStringLiteral("%1").arg(a.mode & 07777, 4, 8, QLatin1Char('0'));
    if (a.usbIds)
        return QStringLiteral(
                   "%1 darf nur %2 öffnen (Gruppe „%3“, Rechte %4). Eine udev-Regel gibt den "
                   "Adapter (USB %5:%6) der Gruppe „dialout“ frei. Als Verwalter diese Zeile in "
                   "die Datei /etc/udev/rules.d/70-wolkenbuch.rules schreiben:\n"
                   "    SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"%5\", ATTRS{idProduct}==\"%6\", "
                   "GROUP=\"dialout\", MODE=\"0660\"\n"
                   "dann den Adapter neu einstecken, sich in die Gruppe aufnehmen (sudo usermod "
                   "-aG dialout $USER) und neu anmelden.")
            .arg(a.device, a.owner, a.group, mode, a.usbIds->first, a.usbIds->second);
    return QStringLiteral("%1 gehört %2 (Gruppe „%3“, Rechte %4) und darf von Ihrem Benutzer "
                          "nicht geöffnet werden. Der Verwalter des Rechners kann die "
                          "Schnittstelle freigeben; sonst eine andere Schnittstelle wählen %5.")
        .arg(a.device, a.owner, a.group, mode, wherePortsAreChosen());
}
