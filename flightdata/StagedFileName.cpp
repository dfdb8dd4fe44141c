// What the two platforms' staged files share: the hidden name they are written under.
#include "flightdata/ExportFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

QString StagedFile::candidatePath(const QString& fileName) {
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo meant(fileName);
    // Short enough to stay within the system's limit of a name where the file's own name does.
    QString name = u'.' + meant.fileName().left(40) + partMarker();
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(Letters[QRandomGenerator::system()->bounded(int(sizeof Letters) - 1)]);
    return meant.dir().filePath(name);
}
