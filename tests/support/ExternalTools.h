#pragma once
// The output of a command-line tool that reads back what a test wrote (pdftotext, pdfimages).

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <string>

// The tool's standard output; empty, with the reason in skip, when it is not installed.
inline QString toolOutput(const QString& tool, const QStringList& args, std::string& skip) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        skip = tool.toStdString() + " is not installed (poppler-utils)";
        return {};
    }
    QProcess p;
    p.start(exe, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
