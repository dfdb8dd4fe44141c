/*
 * Builds the text of a PortError: a German explanation with a remedy, then the caller's technical
 * text on a new line. The explanation depends on the kind of failure and, for opening and writing,
 * on the errno as well. Refused access is passed on to permissionAdvice, which each platform
 * supplies.
 */
#include "link/PortPlatform.h"
#include "link/SerialDevice.h"

#include <cerrno>
#include <cstring>

namespace {
QString explain(PortError::Kind kind, const QString& port, int error) {
    // An infinitive phrase, so that it fits after "Sonst", "Bitte" and "oder" in the sentences
    // below.
    const QString ChoosePort =
        QStringLiteral("die Schnittstelle des Loggers wählen ") + wherePortsAreChosen();
    switch (kind) {
    case PortError::Kind::Open:
        switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return QStringLiteral("Die Schnittstelle %1 gibt es nicht. Ist der Adapter "
                                  "eingesteckt? Sonst %2.")
                .arg(port, ChoosePort);
        // On Linux a port held by another program arrives as EBUSY instead. The portable
        // permissionRefusal cannot tell the two apart and gives EACCES for both, so its advice
        // names both causes.
        case EACCES:
        case EPERM:
            return permissionAdvice(port);
        case EBUSY:
            return QStringLiteral("Die Schnittstelle %1 wird schon von einem anderen Programm "
                                  "benutzt. Das andere Programm beenden und es noch einmal "
                                  "versuchen.")
                .arg(port);
        case ENOTTY:
            return QStringLiteral("%1 ist keine serielle Schnittstelle. Bitte %2.")
                .arg(port, ChoosePort);
        default:
            return QStringLiteral("Die Schnittstelle %1 lässt sich nicht öffnen. Den Adapter "
                                  "aus- und wieder einstecken oder %2.")
                .arg(port, ChoosePort);
        }
    case PortError::Kind::Settings:
        return QStringLiteral("Die Schnittstelle %1 nimmt diese Einstellungen nicht an. Eine "
                              "andere Baudrate, Parität oder Flusssteuerung wählen (im Fenster "
                              "mit der Setup-Taste, sonst in loggerc.ini).")
            .arg(port);
    case PortError::Kind::Read:
        return QStringLiteral("Die Verbindung über %1 ist abgerissen: Wurde der Adapter "
                              "abgezogen? Den Adapter einstecken und den Vorgang noch einmal "
                              "starten.")
            .arg(port);
    case PortError::Kind::Write:
        // QtSerialDevice::write gives this code when bytes are still queued at its deadline; the
        // text therefore asks about cable and flow control rather than a removed adapter.
        if (error == ETIMEDOUT)
            return QStringLiteral("Die Daten für den Logger bleiben in %1 hängen. Sind Adapter "
                                  "und Kabel fest angeschlossen, und ist die Flusssteuerung "
                                  "richtig eingestellt (für den Logger: keine)?")
                .arg(port);
        return QStringLiteral("Über %1 lässt sich nichts senden: Wurde der Adapter abgezogen? "
                              "Den Adapter einstecken und den Vorgang noch einmal starten.")
            .arg(port);
    }
    // Reached only when kind matches no case above; the message then holds just the line break and
    // the technical text.
    return {};
}
} // namespace

QString wherePortsAreChosen() {
    return QStringLiteral("(im Fenster mit der Setup-Taste, auf der Befehlszeile mit --port)");
}

// The result starts with a space, so callers append it directly to the name of the failed call.
// strerror answers in the locale's encoding, hence fromLocal8Bit.
QString systemErrorText(int error) {
    return QStringLiteral(" (system error %1: %2)")
        .arg(error)
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

PortError::PortError(Kind kind, const QString& port, int error, const QString& technical)
    : Failure(explain(kind, port, error) + QLatin1Char('\n') + technical), kind_(kind),
      error_(error) {}
