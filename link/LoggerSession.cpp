#include "link/LoggerSession.h"

#include <algorithm>
#include <array>
#include <cerrno>

ProbeProfile::ProbeProfile(TComPort& port) : port_(port) {
    port_.timeouts.readTotalConstant = ProbeReadConstant;
    port_.timeouts.readTotalMultiplier = ProbeReadMultiplier;
}

ProbeProfile::~ProbeProfile() {
    port_.timeouts.readTotalConstant = NormalReadConstant;
    port_.timeouts.readTotalMultiplier = NormalReadMultiplier;
}

namespace {
class GatherBursts {
  public:
    explicit GatherBursts(SerialDevice& d) : device_(d) { device_.gatherBursts = true; }
    ~GatherBursts() { device_.gatherBursts = false; }
    GatherBursts(const GatherBursts&) = delete;
    GatherBursts& operator=(const GatherBursts&) = delete;

  private:
    SerialDevice& device_;
};
} // namespace

LoggerSession::LoggerSession(std::unique_ptr<SerialDevice> device, ReportSink& sink)
    : port_(std::move(device)), sink_(sink) {
    port_.device().onRx80Full = [this] { report(Report::ReceiveQueueFull{}); };
    port_.device().stopWaiting = &cancelFlag_;
}

LoggerSession::~LoggerSession() {
    port_.device().onRx80Full = nullptr;
    port_.device().stopWaiting = nullptr;
}

void LoggerSession::beginCommand(uint64_t id) {
    std::lock_guard lock(cancelMutex_);
    currentCommand_ = id;
    // Ids below this one never run any more: forget their cancels.
    cancelledCommands_.erase(cancelledCommands_.begin(), cancelledCommands_.lower_bound(id));
    cancelFlag_.store(cancelAll_ || cancelledCommands_.erase(id) > 0);
    cancelled_ = false;
    readEndedDownload_ = false;
}

void LoggerSession::cancel(uint64_t id) {
    std::lock_guard lock(cancelMutex_);
    if (id == currentCommand_)
        cancelFlag_.store(true);
    else if (id > currentCommand_)
        cancelledCommands_.insert(id);
}

void LoggerSession::cancelCurrent() {
    std::lock_guard lock(cancelMutex_);
    cancelFlag_.store(true);
}

void LoggerSession::cancelAll() {
    std::lock_guard lock(cancelMutex_);
    cancelAll_ = true;
    cancelFlag_.store(true);
}

bool LoggerSession::cancelSeen() {
    if (cancelFlag_.load() && !cancelled_) {
        cancelled_ = true;
        if (WireTrace* t = port_.trace()) t->cancelled();
    }
    return cancelled_;
}

bool LoggerSession::receive() {
    // A cancelled command's receives find the line silent at once.
    gotByte_ = false;
    if (cancelSeen()) return timedOut_ = true;
    gotByte_ = port_.read(&lastByte_, 1) == 1;
    if (gotByte_)
        timedOut_ = false;
    else // a framing error after an empty read still counts as traffic on the line
        timedOut_ = (port_.lastErrors() & FramingError) == 0;
    if (timedOut_) cancelSeen();
    return timedOut_;
}

uint8_t LoggerSession::receiveOrRepeat() {
    receive();
    return lastByte_;
}

// A byte of what follows the start marker. Nothing is made up for a silence: one up to
// PauseLimitMs is waited out, a longer one (or a cancel) ends the stream. A framing error
// without a byte brings no byte either.
bool LoggerSession::receiveStreamByte(uint8_t& byte) {
    for (int silentReads = 0; silentReads < PauseReads; ++silentReads) {
        receive();
        if (gotByte_) {
            byte = lastByte_;
            return true;
        }
        if (cancelled_) return false;
    }
    return false;
}

void LoggerSession::send(uint8_t byte) {
    port_.write(&byte, 1);
}

void LoggerSession::openLink() {
    port_.open();
    report(Report::PortOpened{});
}

// Reads until the line has been silent for one whole wait. False when it never falls silent
// within the drain limits, or the command was cancelled.
bool LoggerSession::drainLine() {
    port_.waitingFor = TraceWait::Drain;
    const int64_t start = port_.nowMs();
    for (int reads = 1;; ++reads) {
        if (receive()) return !cancelled_;
        if (reads >= DrainLimitBytes || port_.nowMs() - start >= DrainLimitMs) return false;
    }
}

// The logger's first byte ends the wait; a "<" per read shows the user it is still waiting.
bool LoggerSession::waitForPowerOn() {
    port_.waitingFor = TraceWait::PowerOn;
    for (int i = 0; i < PowerOnReads; ++i) {
        receive();
        report(Report::PowerOnRead{PowerOnReads - 1 - i});
        if (cancelled_) return false;
        if (!timedOut_) return true;
    }
    return false;
}

// An older logger is too slow for the probe; its first two bytes are taken in pairs until the
// second byte of a pair comes in time. It repeats them after a short pause; a line silent for
// longer than a pause of the stream had a logger that stopped after its first bytes.
LoggerSession::Pairs LoggerSession::readOldLoggerPairs(int bytesBefore) {
    port_.waitingFor = TraceWait::OldLogger;
    int silentReads = 0;
    bool anyByte = false;
    for (int i = 0; i < OldLoggerPairs; ++i) {
        for (uint8_t* field : {&config_.flags, &config_.rate}) {
            *field = receiveOrRepeat();
            silentReads = gotByte_ ? 0 : silentReads + 1;
            anyByte = anyByte || gotByte_;
            if (cancelled_) return {Pairs::NoLogger};
            if (silentReads >= PauseReads)
                return {Pairs::Cut, std::max(bytesBefore, anyByte ? 2 : 1)};
        }
        if (!timedOut_) return {Pairs::Found};
    }
    return {Pairs::NoLogger};
}

ReadResult LoggerSession::endWithoutLogger(bool lineNeverSilent) {
    report(Report::NoLogger{cancelled_, lineNeverSilent});
    if (cancelled_) return {.outcome = ReadOutcome::Cancelled};
    return {.outcome = ReadOutcome::NoLogger, .lineNeverSilent = lineNeverSilent};
}

ReadResult LoggerSession::endIncomplete(int received) {
    report(Report::RecordIncomplete{received});
    return {.outcome = ReadOutcome::RecordIncomplete, .recordBytes = received};
}

ReadResult LoggerSession::readConfiguration(bool downloadDirectTransfer) {
    if (!port_.connected()) {
        report(Report::PortOpening{});
        openLink();
    }
    if (port_.connected()) report(Report::SearchStarted{});

    if (!configJustWritten_) {
        if (!drainLine()) return endWithoutLogger(!cancelled_);
        port_.clearBuffer(true, true);
        report(Report::SwitchOnLogger{PowerOnReads});
    }
    configJustWritten_ = false;

    if (!waitForPowerOn()) return endWithoutLogger();
    config_.flags = lastByte_;

    {
        ProbeProfile probe(port_);
        port_.waitingFor = TraceWait::Probe;
        config_.rate = receiveOrRepeat();
    }
    if (cancelled_) return endWithoutLogger();
    bool oldLogger = timedOut_;
    if (oldLogger) {
        report(Report::OldLoggerFound{});
        const Pairs pairs = readOldLoggerPairs(1);
        switch (pairs.end) {
        case Pairs::Found:
            break;
        case Pairs::NoLogger:
            return endWithoutLogger();
        case Pairs::Cut:
            return endIncomplete(pairs.received);
        }
    }

    directTransfer_ = config_.announcesDirectTransfer();
    if (directTransfer_) {
        // A Palm-Pilot or button logger sends its data right away, unasked.
        report(Report::DirectTransferFound{});
        ReadResult r{.outcome = ReadOutcome::DirectTransfer};
        if (downloadDirectTransfer) r.download = download();
        return r;
    }

    // The rest of the record follows back to back: a silence there cut it short, and a record
    // pieced together from repeated bytes would be taken for another configuration.
    port_.waitingFor = TraceWait::Record;
    uint8_t* const rest[] = {&config_.countHi, &config_.countLo};
    for (int i = 0; i < 2; ++i) {
        receive();
        if (cancelled_) return endWithoutLogger();
        if (!gotByte_ && i == 0 && !oldLogger) {
            // An older logger whose second byte the probe took in time on a busy machine: it
            // repeats its first pair after a pause, and its record is read as an older one's.
            oldLogger = true;
            report(Report::OldLoggerFound{});
            const Pairs pairs = readOldLoggerPairs(2);
            switch (pairs.end) {
            case Pairs::Found:
                i = -1;
                continue;
            case Pairs::NoLogger:
                return endWithoutLogger();
            case Pairs::Cut:
                return endIncomplete(pairs.received);
            }
        }
        if (!gotByte_) return endIncomplete(2 + i);
        *rest[i] = lastByte_;
    }
    if (config_.countHi != 0) {
        // A count's high byte is 0: a stray byte came first and the record began one byte
        // later, when a fifth byte comes to end it.
        receive();
        if (cancelled_) return endWithoutLogger();
        if (gotByte_) {
            config_.flags = config_.rate;
            config_.rate = config_.countHi;
            config_.countHi = config_.countLo;
            config_.countLo = lastByte_;
        }
    }

    for (int i = 0; i < ConfigAnswerCount; ++i)
        send(ConfigAnswer);

    report(Report::ConfigurationReceived{config_});
    configLoaded_ = true;
    return {.outcome = ReadOutcome::Configuration, .record = config_};
}

Report::Outcome LoggerSession::downloadCommand() {
    if (!configLoaded_) {
        ReadResult read = readConfiguration();
        switch (read.outcome) {
        case ReadOutcome::Configuration:
            // Telemetry mode has nothing to download: the download button is gone.
            if (!read.record.telemetry()) break;
            read.outcome = ReadOutcome::Telemetry;
            [[fallthrough]];
        case ReadOutcome::NoLogger:
        case ReadOutcome::Cancelled:
        case ReadOutcome::RecordIncomplete:
        case ReadOutcome::Telemetry:
            readEndedDownload_ = true;
            return read;
        case ReadOutcome::DirectTransfer:
            // The data came with the read already: they are the download.
            return std::move(*read.download);
        }
    }
    return download();
}

// Discards bytes up to the start marker. False when a receive times out first, or when the line
// has streamed other bytes for SyncLimitMs.
bool LoggerSession::syncToStartMarker() {
    port_.waitingFor = TraceWait::Marker;
    const int64_t start = port_.nowMs();
    for (;;) {
        if (receive()) return false;
        if (lastByte_ == StartMarker) return true;
        if (port_.nowMs() - start >= SyncLimitMs) return false;
    }
}

DownloadResult LoggerSession::download() {
    DownloadResult result;
    report(Report::DownloadStarted{});
    try {
        receiveDownload(result);
    } catch (const PortError& e) {
        // The line failed: an unplugged adapter or a line that hung up. The port is closed, so
        // that the next command opens it afresh, with a read, once the adapter is back. The
        // whole blocks so far are the download's result.
        port_.close();
        configLoaded_ = false;
        Recording& r = result.recording;
        if (r.blocks.empty()) throw;
        result.synchronised = true;
        result.failure = e.message();
        r.lastBlock = int(r.blocks.size()) - 1;
        report(Report::DownloadEnded{Report::DownloadEnd::LineFailure, int(r.blocks.size())});
        return result;
    }
    result.cancelled = cancelled_;
    const int blocks = result.synchronised ? result.recording.blockCount() : 0;
    using Report::DownloadEnd;
    report(Report::DownloadEnded{result.cancelled      ? DownloadEnd::Cancelled
                                 : result.synchronised ? DownloadEnd::Complete
                                                       : DownloadEnd::NoData,
                                 blocks, result.endedBySilence, result.cutBlockBytes});
    return result;
}

void LoggerSession::receiveDownload(DownloadResult& result) {
    // A download cancelled before it began asks for nothing: the logger's stream would meet the
    // next command.
    if (!directTransfer_ && !cancelSeen()) send(DownloadRequest);
    if (!syncToStartMarker()) return;
    report(Report::Synchronised{});
    Recording& r = result.recording;
    port_.waitingFor = TraceWait::Header;
    std::array<uint8_t, HeaderSize> head{};
    for (int i = 0; i < HeaderSize; ++i) {
        if (receiveStreamByte(head[size_t(i)])) continue;
        // A header the cancel cut short is no header: nothing to show or keep.
        if (cancelled_) {
            report(Report::Cancelled{});
        } else {
            result.headerBytes = i;
            report(Report::HeaderIncomplete{i});
        }
        return;
    }
    r.header = decodeHeader(head);
    report(Report::HeaderReceived{r.header, directTransfer_});

    const uint8_t flags = r.header.flags;
    const int size = r.header.blockSize();
    int32_t remainingBytes = r.header.announcedBytes();
    r.blocks.reserve(size_t(r.header.announcedBlocks().value_or(MaxBlocks)));
    int32_t blockCount = 0;
    // Only the silence after a block counts from here on, not when each byte comes.
    const GatherBursts gather(port_.device());
    port_.waitingFor = TraceWait::Block;
    std::array<uint8_t, MaxBlockSize> wire{};
    while (!cancelSeen()) {
        int got = 0;
        while (got < size && receiveStreamByte(wire[size_t(got)]))
            ++got;
        if (cancelled_) break; // a block the cancel cut short is dropped
        if (got < size) {
            // The logger fell silent: its stream has ended, and a block it cut short is no
            // sample of the flight.
            result.endedBySilence = true;
            result.cutBlockBytes = got;
            break;
        }
        const DataBlock block = decodeBlock(wire.data(), flags);
        r.blocks.push_back(block);
        remainingBytes -= size;
        report(Report::Block{blockCount, block});
        ++blockCount;
        if (blockCount == MaxBlocks || remainingBytes <= 0) break;
    }
    if (blockCount > 0) {
        result.synchronised = true;
        r.lastBlock = blockCount - 1;
    } else if (cancelled_) {
        // Cancelled before the first whole block: nothing to keep.
        report(Report::Cancelled{});
    }
}

// Waits until the driver has put every byte on the line, at most as long as a write of that
// many bytes may take.
void LoggerSession::waitUntilSent() {
    const int pending = port_.outputCount();
    if (pending == 0) return;
    const int64_t limit =
        port_.timeouts.writeTotalConstant + int64_t(port_.timeouts.writeTotalMultiplier) * pending;
    const int64_t start = port_.nowMs();
    while (port_.outputCount() != 0) {
        if (port_.nowMs() - start >= limit)
            throw PortError(
                PortError::Kind::Write, systemPortName(port_.settings().port), ETIMEDOUT,
                QStringLiteral("WriteFile function failed") + systemErrorText(ETIMEDOUT));
        // A queue held up (by flow control, say) must not keep a core busy while it waits.
        port_.pause(1);
    }
}

ReadResult LoggerSession::writeConfiguration(const ConfigRecord& record,
                                             bool downloadDirectTransfer) {
    // Cancelled before it began: the logger keeps its configuration.
    if (cancelSeen()) {
        report(Report::Cancelled{});
        return {.outcome = ReadOutcome::Cancelled};
    }
    config_ = {record.flags, record.rate, 0, 0};
    port_.clearBuffer(true, true);
    send(ConfigCommand);
    bool echoed;
    port_.waitingFor = TraceWait::Echo;
    {
        ProbeProfile probe(port_);
        echoed = receiveOrRepeat() == ConfigCommand && !timedOut_;
    }
    // A logger that echoes the command echoes every byte; each echo is taken off the line.
    for (uint8_t b : {config_.flags, config_.rate, config_.countHi, config_.countLo}) {
        send(b);
        if (echoed) receive();
    }
    waitUntilSent();
    report(Report::RecordWritten{});
    port_.clearBuffer(true, false);

    // The logger answers with the record it now holds; it is read from the power-on wait on.
    configJustWritten_ = true;
    ReadResult r = readConfiguration(downloadDirectTransfer);
    report(Report::WriteFinished{});
    return r;
}

void LoggerSession::reset() {
    port_.close();
    configLoaded_ = false;
    directTransfer_ = false;
    configJustWritten_ = false;
}

void LoggerSession::setTrace(const QString& path, const QString& program) {
    // The trace before ends here, also when the new file cannot be opened.
    port_.setTrace(nullptr);
    if (path.isEmpty()) return;
    SerialDevice& device = port_.device();
    auto trace = std::make_unique<WireTrace>(path, program, [&device] { return device.nowUs(); });
    if (!trace->failure().isEmpty()) {
        report(Report::TraceStopped{trace->failure()});
        return;
    }
    // Reported once; the trace then stays quiet and the command goes on.
    trace->onFailure = [this](const QString& message) { report(Report::TraceStopped{message}); };
    port_.setTrace(std::move(trace));
}

void LoggerSession::endCommand(const Report::Outcome& outcome, const QString& error) {
    WireTrace* trace = port_.trace();
    if (!trace) return;
    if (!error.isEmpty()) {
        trace->commandFailed(error);
        return;
    }
    if (readEndedDownload_) return;
    std::visit(Overloaded{
                   [](std::monostate) {},
                   [&](const ReadResult& r) { trace->readResult(r); },
                   [&](const DownloadResult& d) { trace->downloadResult(d); },
               },
               outcome);
}

void LoggerSession::applySettings(const ComSettings& settings) {
    port_.setSettings(settings);
}
