#include "e2e/E2eSupport.h"

#include <QFile>

Strings loggerArgs(const Strings& more, int powerOnDelayMs) {
    Strings a = {"--power-on",       "delay",
                 "--power-on-delay", std::to_string(powerOnDelayMs),
                 "--baud",           std::to_string(LoggerBaud)};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::string joined(const QStringList& texts) {
    return texts.join(QLatin1Char('\n')).toStdString();
}

WindowOnLogger::WindowOnLogger(const Strings& args) : vl(args) {
    if (vl.Started())
        h = std::make_unique<FormHarness>(QString::fromStdString(vl.DevicePath()), SettingsBaud);
}
