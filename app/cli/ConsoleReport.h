#pragma once
#include "app/cli/CommandLineParts.h"
#include "app/common/SessionTexts.h"
#include "link/SessionReport.h"

#include <QElapsedTimer>
#include <algorithm>
#include <optional>

namespace cli {

// What the session reports, as a user at a terminal wants to see it: the power-on prompt with
// the seconds left, what helps to understand a slow or odd logger, the warnings, and a progress
// bar of the download. Results and errors are printed by the commands.
class ConsoleReport final : public ReportSink {
  public:
    explicit ConsoleReport(bool terminal) : terminal_(terminal) {}

    void report(SessionReport&& r) override {
        using namespace Report;
        if (std::optional<QString> line = consoleLine(r, terminal_)) {
            endLine();
            err(*line + QLatin1Char('\n'));
        }
        std::visit(
            Overloaded{
                [this](const SwitchOnLogger&) { prompting_ = true; },
                [this](const PowerOnRead& p) {
                    if (!prompting_ || !terminal_) return;
                    err(QLatin1Char('\r') + powerOnPrompt(p.readsLeft));
                    lineOpen_ = true;
                },
                [this](const NoLogger&) { endPrompt(); },
                [this](const ConfigurationReceived&) { endPrompt(); },
                [this](const DownloadStarted&) { endPrompt(); },
                // The command prints it with its result, on a line of its own.
                [this](const RecordIncomplete&) { endPrompt(); },
                [this](const HeaderReceived& h) { startProgress(h.header); },
                [this](const Block& b) { blockReceived(b.index); },
                [this](const DownloadEnded& d) {
                    if (d.blocks > 0) showProgress();
                    endLine();
                },
                // Said on a line of their own above, or not at all.
                [](const OneOf<PortOpening, PortOpened, SearchStarted, OldLoggerFound,
                               DirectTransferFound, Synchronised, HeaderIncomplete, RecordWritten,
                               WriteFinished, Cancelled, ReceiveQueueFull, TraceStopped> auto&) {},
                // The worker's alone: the command line runs the session itself.
                [](const OneOf<Blocks, CommandFinished> auto&) {},
            },
            r);
    }

    void endLine() {
        if (lineOpen_) err(QStringLiteral("\n"));
        lineOpen_ = false;
    }

  private:
    void endPrompt() {
        prompting_ = false;
        endLine();
    }

    void startProgress(const DownloadHeader& header) {
        header_ = header;
        total_ = header.announcedBlocks();
        blocks_ = 0;
        clock_.start();
        lastShown_ = -1000;
    }

    void blockReceived(int index) {
        blocks_ = index + 1;
        const qint64 now = clock_.elapsed();
        if (now - lastShown_ >= (terminal_ ? 100 : 1000)) {
            showProgress();
            lastShown_ = now;
        }
    }

    void showProgress() {
        const double seconds = double(clock_.elapsed()) / 1000.0;
        const double rate = seconds > 0 ? blocks_ * header_.blockSize() / seconds : 0;
        const QString speed =
            QStringLiteral("%1 Byte/s").arg(QLocale(QLocale::German).toString(rate, 'f', 0));
        QString line;
        if (total_) {
            constexpr int Width = 30;
            const int filled =
                std::min(Width, int(int64_t(blocks_) * Width / std::max(1, *total_)));
            line = QStringLiteral("[%1%2] %3/%4 Blöcke  %5")
                       .arg(QString(filled, QLatin1Char('#')),
                            QString(Width - filled, QLatin1Char('.')))
                       .arg(blocks_)
                       .arg(*total_)
                       .arg(speed);
        } else {
            line = QStringLiteral("%1 Blöcke  %2").arg(blocks_).arg(speed);
        }
        if (terminal_) {
            err(QLatin1Char('\r') + line + QStringLiteral("  "));
            lineOpen_ = true;
        } else {
            err(line + QLatin1Char('\n'));
        }
    }

    const bool terminal_;
    bool prompting_ = false;
    bool lineOpen_ = false;
    DownloadHeader header_;
    std::optional<int> total_;
    int blocks_ = 0;
    QElapsedTimer clock_;
    qint64 lastShown_ = 0;
};

} // namespace cli
