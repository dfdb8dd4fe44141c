// The session on its own thread: the device made, used and closed there, the reports queued in
// order with runs of blocks gathered, the end of every command with its number and error, the
// notification that waits to be taken, and cancels from the asking thread.
#include "link/SessionWorker.h"
#include "support/PortMessages.h"
#include "support/SessionHarness.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

using namespace flighttest;

namespace {
// A report's kind, to compare sequences of them.
template <class T> size_t kind() {
    return SessionReport(T{}).index();
}
using namespace Report;

// Where the device was called, noted by the device itself.
struct DeviceThreads {
    QThread* factory = nullptr;
    std::set<QThread*> calls;
    QThread* closedOn = nullptr;
    QThread* destroyedOn = nullptr;
    int64_t closedAt = -1; // on the port's clock
};

class ThreadNotingPort : public ScriptedPort {
  public:
    explicit ThreadNotingPort(DeviceThreads& t) : threads_(t) {}
    ~ThreadNotingPort() override { threads_.destroyedOn = QThread::currentThread(); }
    void open(const ComSettings& s) override {
        note();
        ScriptedPort::open(s);
    }
    void close() override {
        note();
        threads_.closedOn = QThread::currentThread();
        threads_.closedAt = now;
        ScriptedPort::close();
    }
    bool readByte(uint8_t& byte, int timeoutMs) override {
        note();
        return ScriptedPort::readByte(byte, timeoutMs);
    }
    int write(const uint8_t* data, int count, int timeoutMs) override {
        note();
        return ScriptedPort::write(data, count, timeoutMs);
    }

  private:
    void note() { threads_.calls.insert(QThread::currentThread()); }
    DeviceThreads& threads_;
};

// A worker on a scripted port. The port is scripted before a command and read after it ended.
struct WorkerHarness {
    DeviceThreads threads;
    ScriptedPort* port = nullptr;
    std::atomic<int> notifications{0};
    std::unique_ptr<SessionWorker> worker;

    WorkerHarness() {
        worker = std::make_unique<SessionWorker>([this] {
            threads.factory = QThread::currentThread();
            auto p = std::make_unique<ThreadNotingPort>(threads);
            port = p.get();
            return p;
        });
        // Counted on the thread that emits, as it happens.
        QObject::connect(
            worker.get(), &SessionWorker::reportsReady, worker.get(), [this] { ++notifications; },
            Qt::DirectConnection);
    }
    std::vector<SessionReport> finish() {
        worker->waitUntilIdle();
        return worker->takeReports();
    }
};

std::vector<size_t> kinds(const std::vector<SessionReport>& reports) {
    std::vector<size_t> out;
    for (const SessionReport& r : reports)
        out.push_back(r.index());
    return out;
}

EventLog replayed(const std::vector<SessionReport>& reports) {
    EventLog log;
    for (const SessionReport& r : reports)
        log.report(SessionReport(r));
    return log;
}

std::vector<CommandFinished> commandEnds(const std::vector<SessionReport>& reports) {
    std::vector<CommandFinished> out;
    for (const SessionReport& r : reports)
        if (const auto* f = std::get_if<CommandFinished>(&r)) out.push_back(*f);
    return out;
}

// A logger that answers the next read with 15 12 0 3 and a download with n nine-byte blocks.
void scriptLogger(ScriptedPort& p, int n) {
    p.at(p.now + 500, {15, 12, 0, 3});
    p.replyTo(DownloadRequest, header(0xFF, 12, uint16_t(9 * n)) + blocks(n, 0xFF));
}

// A logger whose download streams a byte every 10 ms from 10 ms after the request. Actions run
// on the session's thread just before the read of block k's first byte, when blocks 0 to k - 1
// have been reported.
struct PacedDownload {
    int64_t requestAt = -1;
    std::map<int, std::function<void()>> atBlock;

    void attach(ScriptedPort& p, int n) {
        p.onWrite = [this, n](ScriptedPort& port, uint8_t b) {
            if (b != DownloadRequest) return;
            requestAt = port.now;
            port.spaced(header(0xFF, 12, uint16_t(9 * n)) + blocks(n, 0xFF), 10, 10);
        };
        // Byte j comes at requestAt + 10 + 10 j; the read of byte j starts when byte j - 1 came.
        p.onRead = [this](ScriptedPort& port) {
            if (requestAt < 0 || atBlock.empty()) return;
            const auto next = atBlock.begin();
            if (port.now < requestAt + 10 * (9 + 9 * next->first)) return;
            const auto action = next->second;
            atBlock.erase(next);
            action();
        };
    }
};

// Holds the session in the first read that starts at or after atMs until a cancel reaches it
// (at most 5 s of real time); reached is released when it gets there.
void holdUntilCancelled(ScriptedPort& p, int64_t atMs, QSemaphore& reached, int64_t& heldAt) {
    p.onRead = [atMs, &reached, &heldAt](ScriptedPort& port) {
        if (heldAt >= 0 || port.now < atMs) return;
        heldAt = port.now;
        reached.release();
        QElapsedTimer t;
        t.start();
        while (!port.stopWaiting->load() && t.elapsed() < 5000)
            QThread::msleep(1);
    };
}
} // namespace

TEST(SessionWorker, TheDeviceIsMadeUsedAndClosedOnTheSessionsThread) {
    DeviceThreads threads;
    {
        WorkerHarness h;
        EXPECT_NE(h.threads.factory, nullptr);
        EXPECT_NE(h.threads.factory, QThread::currentThread());
        scriptLogger(*h.port, 6);
        h.worker->downloadCommand();
        h.finish();
        EXPECT_EQ(h.threads.calls, std::set<QThread*>{h.threads.factory});
        EXPECT_TRUE(h.port->isOpen());
        h.worker.reset();
        threads = h.threads;
    }
    EXPECT_EQ(threads.closedOn, threads.factory);
    EXPECT_EQ(threads.destroyedOn, threads.factory);
    EXPECT_EQ(threads.calls, std::set<QThread*>{threads.factory});
}

TEST(SessionWorker, ReportsComeInTheOrderReportedWithRunsOfBlocksGathered) {
    WorkerHarness h;
    scriptLogger(*h.port, 20);
    const uint64_t id = h.worker->downloadCommand();
    const std::vector<SessionReport> events = h.finish();

    // The same as the session reports on the test's own thread.
    SessionHarness direct;
    scriptLogger(*direct.port, 20);
    direct.session.downloadCommand();
    const EventLog log = replayed(events);
    EXPECT_EQ(log.events, direct.log.events);
    EXPECT_EQ(log.blocks, direct.log.blocks);

    // All twenty blocks in one run, between the header and the end of the download; the
    // command's end carries the recording.
    const std::vector<size_t> k = kinds(events);
    EXPECT_EQ(std::count(k.begin(), k.end(), kind<Blocks>()), 1);
    const auto run = std::find(k.begin(), k.end(), kind<Blocks>()) - k.begin();
    EXPECT_EQ(k.at(size_t(run) - 1), kind<HeaderReceived>());
    EXPECT_EQ(std::get<Blocks>(events.at(size_t(run))).first, 0);
    EXPECT_EQ(std::get<Blocks>(events.at(size_t(run))).blocks.size(), 20u);
    EXPECT_EQ(std::vector<size_t>(k.end() - 2, k.end()),
              (std::vector<size_t>{kind<DownloadEnded>(), kind<CommandFinished>()}));
    const auto& end = std::get<CommandFinished>(events.back());
    EXPECT_EQ(end.command, id);
    EXPECT_TRUE(end.error.isEmpty());
    ASSERT_NE(downloadOf(end.outcome), nullptr);
    EXPECT_EQ(downloadOf(end.outcome)->recording.lastBlock, 19);
}

TEST(SessionWorker, BlocksTakenMidwayGoOnWithTheirIndexAndAreNotUrgent) {
    WorkerHarness h;
    h.port->at(500, {15, 12, 0, 3});
    h.worker->readConfiguration();
    h.finish();
    std::vector<SessionReport> early;
    bool urgentAmidBlocks = true;
    PacedDownload logger;
    logger.atBlock[10] = [&] { early = h.worker->takeReports(); };
    logger.atBlock[15] = [&] { urgentAmidBlocks = h.worker->hasUrgentReports(); };
    logger.attach(*h.port, 20);
    h.worker->downloadCommand();
    h.worker->waitUntilIdle();
    EXPECT_TRUE(h.worker->hasUrgentReports());
    const std::vector<SessionReport> late = h.worker->takeReports();
    EXPECT_FALSE(h.worker->hasUrgentReports());

    EXPECT_EQ(kinds(early), (std::vector<size_t>{kind<DownloadStarted>(), kind<Synchronised>(),
                                                 kind<HeaderReceived>(), kind<Blocks>()}));
    EXPECT_EQ(std::get<Blocks>(early.back()).blocks.size(), 10u);
    EXPECT_FALSE(urgentAmidBlocks);
    ASSERT_TRUE(std::holds_alternative<Blocks>(late.front()));
    EXPECT_EQ(std::get<Blocks>(late.front()).first, 10);
    EXPECT_EQ(std::get<Blocks>(late.front()).blocks.size(), 10u);
    // Replayed together they give every block once, in order.
    std::vector<SessionReport> all = early;
    all.insert(all.end(), late.begin(), late.end());
    std::vector<DataBlock> expected;
    for (int k = 0; k < 20; ++k)
        expected.push_back(sample(k));
    EXPECT_EQ(replayed(all).blocks, expected);
}

TEST(SessionWorker, EveryCommandEndsWithItsNumberAndItsError) {
    WorkerHarness h;
    h.port->openError = QStringLiteral("Unable to open com port (system error 2: No such file)");
    const uint64_t read = h.worker->readConfiguration();
    const uint64_t reset = h.worker->reset();
    ComSettings s;
    s.baudRate = 19200;
    const uint64_t settings = h.worker->applySettings(s);
    EXPECT_EQ(reset, read + 1);
    EXPECT_EQ(settings, read + 2);
    const std::vector<CommandFinished> ends = commandEnds(h.finish());
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0].command, read);
    EXPECT_EQ(technicalLine(ends[0].error), h.port->openError);
    EXPECT_EQ(ends[1].command, reset);
    EXPECT_TRUE(ends[1].error.isEmpty());
    EXPECT_EQ(ends[2].command, settings);
    EXPECT_TRUE(ends[2].error.isEmpty());

    // The session goes on after the error.
    h.port->openError.clear();
    h.port->at(h.port->now + 500, {15, 12, 0, 3});
    h.worker->readConfiguration();
    const std::vector<SessionReport> events = h.finish();
    ASSERT_TRUE(std::holds_alternative<CommandFinished>(events.back()));
    EXPECT_TRUE(std::get<CommandFinished>(events.back()).error.isEmpty());
    EXPECT_EQ(std::get<ReadResult>(std::get<CommandFinished>(events.back()).outcome).outcome,
              ReadOutcome::Configuration);
    EXPECT_EQ(replayed(events).panel[1], QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_EQ(h.port->applied.baudRate, 19200);
}

TEST(SessionWorker, NotificationsWaitUntilTheEventsAreTaken) {
    WorkerHarness h;
    h.port->at(500, {15, 12, 0, 3});
    h.worker->readConfiguration();
    h.worker->waitUntilIdle();
    EXPECT_EQ(h.notifications, 1);
    h.worker->reset(); // more events, none taken yet
    h.worker->waitUntilIdle();
    EXPECT_EQ(h.notifications, 1);

    EXPECT_FALSE(h.worker->takeReports().empty());
    h.worker->reset();
    h.worker->waitUntilIdle();
    EXPECT_EQ(h.notifications, 2);

    // Blocks after a take notify once, however many follow; what ends the download once more,
    // so the asking thread need not wait for its next look at the blocks.
    h.worker->takeReports();
    h.port->at(h.port->now + 500, {15, 12, 0, 3});
    h.worker->readConfiguration();
    h.finish();
    int atBlock5 = -1, atBlock15 = -1;
    PacedDownload logger;
    logger.atBlock[5] = [&] {
        h.worker->takeReports();
        atBlock5 = h.notifications;
    };
    logger.atBlock[15] = [&] { atBlock15 = h.notifications; };
    logger.attach(*h.port, 20);
    h.worker->downloadCommand();
    h.worker->waitUntilIdle();
    EXPECT_EQ(atBlock15, atBlock5 + 1);
    EXPECT_EQ(h.notifications, atBlock15 + 1);
}

TEST(SessionWorker, CancelReachesTheRunningCommand) {
    WorkerHarness h;
    QSemaphore reached;
    int64_t heldAt = -1;
    holdUntilCancelled(*h.port, 1000, reached, heldAt); // in the power-on wait of a silent line
    const uint64_t id = h.worker->readConfiguration();
    ASSERT_TRUE(reached.tryAcquire(1, 5000));
    h.worker->cancel(id);
    const std::vector<SessionReport> events = h.finish();
    EXPECT_LE(h.port->now - heldAt, 300);
    const EventLog log = replayed(events);
    EXPECT_EQ(log.panel[1], QStringLiteral("Vorgang abgebrochen"));
    EXPECT_EQ(log.events.back(), QStringLiteral("loggerNotFound"));
    const auto& end = std::get<CommandFinished>(events.back());
    EXPECT_EQ(end.command, id);
    EXPECT_TRUE(end.error.isEmpty());
    EXPECT_EQ(std::get<ReadResult>(end.outcome).outcome, ReadOutcome::Cancelled);
}

TEST(SessionWorker, CancelOfAQueuedCommandWaitsForItsTurn) {
    WorkerHarness h;
    h.port->at(500, {15, 12, 0, 3});
    h.port->replyTo(DownloadRequest, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    QSemaphore reached, go;
    int64_t heldAt = -1;
    // The read is held while the download behind it is cancelled; it then goes on.
    h.port->onRead = [&](ScriptedPort& p) {
        if (heldAt >= 0 || p.now < 300) return;
        heldAt = p.now;
        reached.release();
        EXPECT_TRUE(go.tryAcquire(1, 5000));
    };
    const uint64_t read = h.worker->readConfiguration();
    const uint64_t download = h.worker->downloadCommand();
    ASSERT_TRUE(reached.tryAcquire(1, 5000));
    h.worker->cancel(download);
    go.release();
    const std::vector<SessionReport> events = h.finish();

    const EventLog log = replayed(events);
    EXPECT_EQ(log.configs.size(), 1u); // the read was not touched
    ASSERT_EQ(log.downloads.size(), 1u);
    EXPECT_EQ(log.downloads[0].how, DownloadEnd::Cancelled);
    EXPECT_EQ(log.downloads[0].blocks, 0);
    EXPECT_EQ(h.port->written(), ScriptedPort::Bytes(11, ConfigAnswer));
    const std::vector<CommandFinished> ends = commandEnds(events);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].command, read);
    EXPECT_EQ(ends[1].command, download);
    const DownloadResult* cancelled = downloadOf(ends[1].outcome);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_FALSE(cancelled->synchronised);
}

TEST(SessionWorker, DestroyingTheWorkerCancelsWhatRunsAndWhatWaits) {
    DeviceThreads threads;
    int64_t heldAt = -1;
    {
        WorkerHarness h;
        QSemaphore reached;
        holdUntilCancelled(*h.port, 1000, reached, heldAt); // in the power-on wait
        h.worker->readConfiguration();
        h.worker->downloadCommand(); // waits behind the read
        ASSERT_TRUE(reached.tryAcquire(1, 5000));
        h.worker.reset();
        threads = h.threads;
    }
    EXPECT_EQ(threads.closedOn, threads.factory);
    ASSERT_GE(threads.closedAt, 0);
    // Neither the read's wait nor the queued download kept the port open.
    EXPECT_LE(threads.closedAt - heldAt, 300);
}
