#include "e2e/E2eSupport.h"

#include <QDir>
#include <QFile>

#include <csignal>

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

const QString MissingDevice = QStringLiteral("/dev/wolkenbuch-missing");

CommandLine::CommandLine(const QString& device, int baud, const QByteArray& moreSettings)
    : ini_(QStringLiteral("; Wolkenbuch\n[ComPort1]\nPort=%1\nBaudRate=%2\n")
               .arg(device)
               .arg(baud)
               .toUtf8() +
           moreSettings + "[Andere]\nSchlüssel=Wert\n") {
    writeFile(QStringLiteral("loggerc.ini"), ini_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(dir_.path());
    process_.setProgram(QStringLiteral(WOLKENBUCH_PROGRAM));
}

void CommandLine::start(const QStringList& args) {
    process_.setArguments(args);
    process_.start();
}

bool CommandLine::finish(int timeoutMs) {
    // An event loop run meanwhile (a window's test) may have seen the end already.
    const bool ended =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    if (!ended) {
        process_.kill();
        process_.waitForFinished(3000);
    }
    out = QString::fromUtf8(process_.readAllStandardOutput());
    err = QString::fromUtf8(process_.readAllStandardError());
    status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    if (process_.error() == QProcess::FailedToStart) err = process_.errorString();
    return ended;
}

CommandLine& CommandLine::run(const QStringList& args) {
    start(args);
    finish();
    return *this;
}

void CommandLine::interrupt() {
    ::kill(pid_t(process_.processId()), SIGINT);
}

void CommandLine::writeFile(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

bool CommandLine::leftOnly(QStringList files) const {
    files << QStringLiteral("loggerc.ini");
    QStringList found = QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    files.sort();
    found.sort();
    return found == files && readFile(path(QStringLiteral("loggerc.ini"))) == ini_;
}

std::string CommandLine::report() const {
    return "exit " + std::to_string(status) + "\n--- stdout\n" + out.toStdString() +
           "--- stderr\n" + err.toStdString();
}
