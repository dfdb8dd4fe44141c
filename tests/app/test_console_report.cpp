// What a person at a terminal sees of the session on standard error: the countdown on one line
// that each read writes over, and what ends the search on a line of its own after it.
#include "app/cli/ConsoleReport.h"

#include <QFile>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {
// Standard error of the reports, as the terminal got it.
QString standardErrorOf(const std::vector<SessionReport>& reports) {
#ifdef Q_OS_WIN
    Q_UNUSED(reports);
    return {};
#else
    QTemporaryFile file;
    EXPECT_TRUE(file.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file.handle(), STDERR_FILENO);
    {
        cli::ConsoleReport report(true);
        for (SessionReport r : reports)
            report.report(std::move(r));
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(file.fileName());
    EXPECT_TRUE(written.open(QIODevice::ReadOnly));
    return QString::fromLocal8Bit(written.readAll());
#endif
}
} // namespace

TEST(ConsoleReport, WhatEndsTheSearchStandsOnALineOfItsOwn) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the console is Windows' own there, not a stream to redirect";
#endif
    const struct {
        const char* what;
        SessionReport end;
    } cases[] = {
        {"a record cut short", Report::RecordIncomplete{2}},
        {"no logger", Report::NoLogger{}},
        {"the record", Report::ConfigurationReceived{}},
        {"a download", Report::DownloadStarted{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString err = standardErrorOf(
            {Report::SwitchOnLogger{41}, Report::PowerOnRead{40}, Report::PowerOnRead{39}, c.end});
        // The countdown writes over itself, and its line is ended before what the command says.
        EXPECT_TRUE(err.contains(u'\r' + powerOnPrompt(39))) << err.toStdString();
        EXPECT_TRUE(err.endsWith(u'\n')) << err.toStdString();
    }
}
