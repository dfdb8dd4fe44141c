/*
 * Sets up end-to-end runs of the program and turns what they report into values a test can
 * compare. WindowOnLogger pairs a virtual logger with a window in this process, while CommandLine
 * runs the program as a child in a temporary folder. There start() only launches, and out, err and
 * status are filled by finish(), which run() calls itself. The archive helpers take the name a run
 * reported and give a path only when its time is recent, so an older file is not taken for this
 * run's.
 */
#include "e2e/E2eSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

Strings loggerArgs(const Strings& more, int powerOnDelayMs) {
    Strings a = {"--power-on",       "delay",
                 "--power-on-delay", std::to_string(powerOnDelayMs),
                 "--baud",           std::to_string(LoggerBaud)};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// A file that cannot be opened gives a marker text, so it never compares equal to an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray exportOf(const QByteArray& recording, int first, int last, int count) {
    const QList<QByteArray> lines = recording.split('\n');
    QList<QByteArray> header = lines[0].split(';');
    header[2] = QByteArray::number(count);
    QByteArray out = header.join(';') + '\n';
    for (int i = first; i <= last && i + 1 < lines.size(); ++i)
        out += lines[i + 1] + '\n';
    return out;
}

std::string joined(const QStringList& texts) {
    return texts.join(QLatin1Char('\n')).toStdString();
}

Strings withLink(const QString& link, Strings args) {
    if (!link.isEmpty()) args.insert(args.end(), {"--link", link.toStdString()});
    return args;
}

// The logger is declared before the window, so it starts first and is destroyed last. h stays null
// when the logger did not start, and form() must not be called then.
WindowOnLogger::WindowOnLogger(const Strings& args, const QString& link)
    : vl(withLink(link, args)) {
    if (vl.Started())
        h = std::make_unique<FormHarness>(
            link.isEmpty() ? QString::fromStdString(vl.DevicePath()) : link, SettingsBaud);
}

const QString MissingDevice = QStringLiteral("/dev/wolkenbuch-missing");

namespace {
QString archiveIn(const QString& application) {
    return QDir(qEnvironmentVariable("XDG_DATA_HOME"))
        .filePath(application + QStringLiteral("/Flüge"));
}

// The file when its name is made from a time within the last minutes, as an archive's is.
QString archivedFile(const QString& folder, const QString& name) {
    // A suffix such as " (2)" is accepted but left out of the capture, so only the time is parsed.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)(?: \\(\\d+\\))?\\.csv$"));
    const QRegularExpressionMatch m = form.match(name);
    if (!m.hasMatch()) return {};
    const QDateTime at =
        QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    const qint64 ago = at.secsTo(QDateTime::currentDateTime());
    // secsTo() gives 0 for an invalid time, which would look like just now, so a name with month
    // 13 needs the isValid() test.
    if (!at.isValid() || ago < -1 || ago > 300) return {};
    return QDir(folder).filePath(name);
}
} // namespace

QString windowArchive() {
    return archiveIn(QCoreApplication::applicationName());
}

QString commandLineArchive() {
    return archiveIn(QStringLiteral("wolkenbuch"));
}

QString windowArchived(const TForm1& form) {
    const QString prefix = QStringLiteral("Archiviert: Flüge/");
    const QString label = form.archiveLabel->text();
    if (!label.startsWith(prefix)) return {};
    return archivedFile(windowArchive(), label.mid(prefix.size()));
}

QString commandLineArchived(const QString& out) {
    // Multiline lets ^ and $ match at each line of the output; the first such line counts.
    static const QRegularExpression line(QStringLiteral("^Archiviert: (.*)$"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(out);
    if (!m.hasMatch()) return {};
    const QFileInfo file(m.captured(1));
    if (file.path() != commandLineArchive()) return {};
    return archivedFile(commandLineArchive(), file.fileName());
}

QString deviceLinkPath(std::string& why) {
    static int made = 0;
    const QString path = QStringLiteral("/dev/wolkenbuch-e2e-%1-%2").arg(::getpid()).arg(++made);
    const QByteArray native = QFile::encodeName(path);
    // A trial link shows whether /dev can be written to; it is removed at once so that the name is
    // free for the logger.
    if (::symlink("/dev/null", native.constData()) != 0) {
        why = "no link can be made under /dev (" + std::string(std::strerror(errno)) + ")";
        return {};
    }
    ::unlink(native.constData());
    return path;
}

// moreSettings continues [ComPort1] unless it opens its own section, and must end with a newline
// to keep [Andere] on its own line.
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

// waitForFinished() returns false for a process that is already over, hence the look at the state
// first.
bool CommandLine::finish(int timeoutMs) {
    // An event loop run meanwhile (a window's test) may have seen the end already.
    const bool ended =
        process_.state() == QProcess::NotRunning || process_.waitForFinished(timeoutMs);
    if (!ended) {
        process_.kill();
        // The killed process must be gone before its output and exit status are read.
        process_.waitForFinished(3000);
    }
    out = QString::fromUtf8(process_.readAllStandardOutput());
    err = QString::fromUtf8(process_.readAllStandardError());
    status = process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    // A program that never started wrote nothing, so Qt's reason takes the place of its error
    // output.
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
    // Both lists are sorted, so callers may name the files in any order.
    files.sort();
    found.sort();
    return found == files && readFile(path(QStringLiteral("loggerc.ini"))) == ini_;
}

std::string CommandLine::report() const {
    return "exit " + std::to_string(status) + "\n--- stdout\n" + out.toStdString() +
           "--- stderr\n" + err.toStdString();
}
