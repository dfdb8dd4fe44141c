#include "flightdata/ExportFile.h"

#include <cerrno>
#include <cstring>

QString fileErrorText(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Dateizugriff verweigert");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Pfad nicht gefunden");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("Datenträger voll");
    case EFBIG:
        return QStringLiteral("Datei zu groß");
    case EISDIR:
        return QStringLiteral("Der Name gehört zu einem Ordner, nicht zu einer Datei");
    case EROFS:
        return QStringLiteral("Schreibgeschützter Datenträger");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("Die Datei wird von einem anderen Programm verwendet");
    case ENAMETOOLONG:
        return QStringLiteral("Dateiname zu lang");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien");
    default:
        return QStringLiteral("Ein-/Ausgabefehler %1 (%2)")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}
