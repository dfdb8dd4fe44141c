/*
 * Looks for one settings file in the working folder first, then in the configuration folder. The
 * three folders are fixed at construction, but the disk is checked on each call, so both paths can
 * change while the object lives.
 */
#include "link/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const QString FileName = QStringLiteral("loggerc.ini");
}

SettingsLocation::SettingsLocation()
    : SettingsLocation(QDir::currentPath(),
                       QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                       QDir::homePath()) {}

SettingsLocation::SettingsLocation(QString workingFolder, QString configFolder, QString homeFolder)
    : working_(std::move(workingFolder)), config_(std::move(configFolder)),
      home_(std::move(homeFolder)) {}

QString SettingsLocation::readPath() const {
    for (const QString& folder : {working_, config_}) {
        const QString path = QDir(folder).filePath(FileName);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

QString SettingsLocation::writePath() const {
    const QString read = readPath();
    if (!read.isEmpty()) return read;
    const QFileInfo working(working_);
    // Canonical paths resolve symbolic links, so home reached through a link still counts as home.
    const bool home = working.canonicalFilePath() == QFileInfo(home_).canonicalFilePath();
    if (working.isDir() && working.isWritable() && !home) return QDir(working_).filePath(FileName);
    return QDir(config_).filePath(FileName);
}
