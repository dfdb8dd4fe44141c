// The main window and the session: commands asked for, and what the window shows of what the
// session reports while they run.
#include "app/main/Form1.h"

#include "app/common/SessionTexts.h"
#include "flightdata/CsvFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace {
// The window shows what came at most this often; the end of a command at once.
constexpr int ShowIntervalMs = 100;
} // namespace

void TForm1::sayHeld() {
    if (std::exchange(rx80Pending_, false)) showQueueWarning();
    if (!traceMessage_.isEmpty()) dialogs_->message(this, std::exchange(traceMessage_, {}));
    if (!lineMessage_.isEmpty()) dialogs_->message(this, std::exchange(lineMessage_, {}));
}

void TForm1::runSessionCommand(uint64_t command, bool cancellable,
                               std::function<void(const QString&)> after) {
    runningCommand_ = command;
    afterCommand_ = std::move(after);
    cancelButton->setEnabled(cancellable);
    openButton->setEnabled(false);
}

void TForm1::commandEnded(const QString& error) {
    runningCommand_ = 0;
    cancelButton->setEnabled(false);
    openButton->setEnabled(true);
    const auto after = std::exchange(afterCommand_, {});
    if (quitRequested_) {
        // Cancelled at the question for an unkept flight, the close is over: the window goes
        // on as before, and the next command's end must not close it.
        if (!close()) quitRequested_ = false;
        return;
    }
    if (!error.isEmpty()) dialogs_->errorBox(this, error);
    if (after) after(error);
    sayHeld();
}

void TForm1::cancelCommand() {
    if (busy() && cancelButton->isEnabled()) worker_->cancel(runningCommand_);
}

void TForm1::scheduleReports() {
    const qint64 since = lastShown_.elapsed();
    if (since >= ShowIntervalMs || worker_->hasUrgentReports())
        showSessionReports();
    else if (!reportsTimer_.isActive())
        reportsTimer_.start(int(ShowIntervalMs - since));
}

void TForm1::showSessionReports() {
    // A box opened for one report runs the event loop; what comes meanwhile is shown after it.
    if (showingReports_) {
        reportsAgain_ = true;
        // A warning that comes while its box is open is not shown again after it.
        if (rx80BoxOpen_) {
            for (SessionReport& r : worker_->takeReports())
                if (!std::holds_alternative<Report::ReceiveQueueFull>(r))
                    heldReports_.push_back(std::move(r));
        }
        return;
    }
    showingReports_ = true;
    reportsTimer_.stop();
    do {
        reportsAgain_ = false;
        std::vector<SessionReport> reports = std::exchange(heldReports_, {});
        for (SessionReport& r : worker_->takeReports())
            reports.push_back(std::move(r));
        lastShown_.restart();
        for (const SessionReport& r : reports)
            showReport(r);
    } while (reportsAgain_);
    showingReports_ = false;
}

void TForm1::showReport(const SessionReport& r) {
    using namespace Report;
    for (const StatusText& t : statusTexts(r)) {
        StatusBar1->setText(t.panel, t.text);
        // Reports come in batches; each instruction or result is painted before the next
        // replaces it, however briefly it stands. The block count may skip.
        if (t.panel == 1) StatusBar1->panels[1]->repaint();
    }
    // Their status texts say it all; a download is shown when its command ends.
    const auto toldByTheirTexts =
        [](const OneOf<PortOpening, SwitchOnLogger, OldLoggerFound, DirectTransferFound,
                       Synchronised, HeaderIncomplete, DownloadEnded, Cancelled> auto&) {};
    std::visit(Overloaded{
                   [this](const PortOpened&) { linkOpened(); },
                   [this](const SearchStarted&) { ResetButton1->show(); },
                   [this](const PowerOnRead&) {
                       StatusBar1->setText(1, StatusBar1->text(1) + QChar(PowerOnMark));
                   },
                   // A record cut short ends the read as no logger does: nothing answered,
                   // and the next read starts over.
                   [this](const RecordIncomplete&) { ResetButton1->hide(); },
                   [this](const NoLogger& n) {
                       ResetButton1->hide();
                       if (n.lineNeverSilent)
                           lineMessage_ = lineNeverSilentText(settings_.port, settings_.baudRate);
                   },
                   [this](const ConfigurationReceived& c) { configurationReceived(c.record); },
                   [this](const DownloadStarted&) { downloadStarted(); },
                   [this](const HeaderReceived& h) { headerReceived(h.header); },
                   [this](const Block& b) { blocksReceived(b.index, {b.block}); },
                   [this](const Blocks& run) { blocksReceived(run.first, run.blocks); },
                   [this](const RecordWritten&) { SchreibButton1->hide(); },
                   [this](const WriteFinished&) { writeFinished(); },
                   [this](const ReceiveQueueFull&) { receiveQueueWarning(); },
                   [this](const TraceStopped& t) { traceStopped(t.message); },
                   [this](const CommandFinished& f) { commandFinished(f); },
                   toldByTheirTexts,
               },
               r);
}

void TForm1::commandFinished(const Report::CommandFinished& f) {
    // A download's blocks are shown and kept first, also when a failure of the line ended it.
    const DownloadResult* download = downloadOf(f.outcome);
    if (download) downloadFinished(*download);
    const QString error = !f.error.isEmpty() ? f.error : download ? download->failure : QString();
    if (f.command == runningCommand_)
        commandEnded(error);
    else if (!error.isEmpty() && !quitRequested_)
        dialogs_->errorBox(this, error);
}

void TForm1::linkOpened() {
    std::fill(recording_.blocks.begin(), recording_.blocks.end(), DataBlock{});
    Startbutton->show();
    Startbutton->setFocus();
}

void TForm1::configurationReceived(const ConfigRecord& r) {
    LoggerButton->show();
    LoggerButton->setFocus();
    GroupBox1->show();
    Image1->hide();
    const ChannelChoice shown = channelsShown(r);
    if (shown.telemetry)
        setTelemetryChannels();
    else
        releaseChannels();
    CheckBox5->setChecked(shown.altitude);
    CheckBox6->setChecked(shown.speed);
    CheckBox7->setChecked(shown.ad2);
    QCheckBox* const rc[] = {CheckBox1, CheckBox2, CheckBox3, CheckBox4};
    for (size_t i = 0; i < 4; ++i)
        rc[i]->setChecked(shown.rc[i]);
    RadioGroup1->setItemIndex(rateItemForCode(r.rate));
    Label1->setText(QStringLiteral("Daten: ") + QString::number(r.count()));
    Label1->adjustSize();
    SchreibButton1->hide();
    Startbutton->setEnabled(false);
}

void TForm1::downloadStarted() {
    GroupBox1->hide();
    holdsFlight_ = false;
    showFlightInAnalysis();
}

void TForm1::headerReceived(const DownloadHeader& header) {
    recording_.header = header;
    drawChartFrame();
}

// Beside the blocks' handler, which calls it for each block it plots, so that it is inlined there.
void TForm1::plotLivePoint(int n) {
    const ChartPoint p = livePoint(n, recording_.block(n), recording_.header.rate);
    Image1->canvas.lineTo(p.x, p.y);
}

void TForm1::blocksReceived(int first, const std::vector<DataBlock>& blocks) {
    const size_t end = size_t(first) + blocks.size();
    if (end > recording_.blocks.size()) recording_.blocks.resize(end);
    std::copy(blocks.begin(), blocks.end(), recording_.blocks.begin() + first);
    if (recording_.header.hasAltitudeCurve()) {
        // The first block of the run that falls on the stride.
        for (int n = first + (plotStride_ - first % plotStride_) % plotStride_; n < int(end);
             n += plotStride_)
            plotLivePoint(n);
    }
    // The newest count and the newest part of the live curve, in one repaint.
    StatusBar1->setText(0, QString::number(end));
    Image1->updateChanged();
}

void TForm1::downloadFinished(const DownloadResult& result) {
    if (result.synchronised) {
        recording_ = result.recording;
        downloadedAt_ = QDateTime::currentDateTime();
        range_.selectionStart = 0;
        range_.selectionEnd = recording_.lastBlock;
        SaveButton->setEnabled(true);
        archive(recording_);
        holdsFlight_ = true;
        showFlightInAnalysis();
    }
    Startbutton->hide();
    LoggerButton->hide();
    // Too little for a chart: the count the status panel gives, so a flight the logger ended by
    // falling silent has the same bound as before its cut block was dropped.
    if ((result.synchronised ? numberedBlocks(result) : recording_.lastBlock) < 5) {
        // A line that failed has its own box; the blocks before the failure stay on the frame.
        if (!quitRequested_ && result.failure.isEmpty()) dialogs_->message(this, noDataText());
        return;
    }
    drawFinalChart();
}

void TForm1::writeFinished() {
    LoggerButton->hide();
    Startbutton->hide();
    // Even when the read-back found no logger, the way back to the start stays open.
    ResetButton1->show();
}

void TForm1::receiveQueueWarning() {
    if (busy() || guardedRunning_)
        rx80Pending_ = true;
    else
        showQueueWarning();
}

void TForm1::showQueueWarning() {
    // A warning that comes while the box is open is not shown again after it.
    if (rx80BoxOpen_) return;
    rx80BoxOpen_ = true;
    ComPort1Rx80Full(this);
    rx80BoxOpen_ = false;
}

void TForm1::ComPort1Rx80Full(QObject*) {
    dialogs_->message(this, queueWarningText());
}
