#include "link/SessionWorker.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <utility>

void replay(const SessionEvent& e, SessionObserver& to) {
    using K = SessionEvent::Kind;
    switch (e.kind) {
    case K::Status:
        to.statusText(e.number, e.text);
        break;
    case K::PowerOnMark:
        to.powerOnMark(e.number);
        break;
    case K::LinkOpened:
        to.linkOpened();
        break;
    case K::SearchStarted:
        to.searchStarted();
        break;
    case K::LoggerNotFound:
        to.loggerNotFound();
        break;
    case K::Configuration:
        to.configurationReceived(e.config);
        break;
    case K::DownloadStarted:
        to.downloadStarted();
        break;
    case K::Header:
        to.headerReceived(e.header);
        break;
    case K::Blocks:
        for (size_t i = 0; i < e.blocks.size(); ++i)
            to.blockReceived(e.number + int(i), e.blocks[i]);
        break;
    case K::DownloadFinished:
        to.downloadFinished(*e.result);
        break;
    case K::RecordWritten:
        to.recordWritten();
        break;
    case K::WriteFinished:
        to.writeFinished();
        break;
    case K::QueueWarning:
        to.receiveQueueWarning();
        break;
    case K::CommandFinished:
        break;
    }
}

// The session's observer on its thread: every call becomes an event for the asking thread.
class SessionWorker::Queue final : public SessionObserver {
  public:
    explicit Queue(SessionWorker& owner) : owner_(owner) {}

    std::vector<SessionEvent> take() {
        std::lock_guard lock(mutex_);
        notified_ = urgentNotified_ = false;
        return std::exchange(events_, {});
    }

    bool urgent() const {
        std::lock_guard lock(mutex_);
        return std::any_of(events_.begin(), events_.end(), [](const SessionEvent& e) {
            return e.kind != SessionEvent::Kind::Blocks;
        });
    }

    void finished(uint64_t command, const QString& error) {
        SessionEvent e{SessionEvent::Kind::CommandFinished};
        e.command = command;
        e.text = error;
        push(std::move(e));
    }

    void statusText(int panel, const QString& text) override {
        SessionEvent e{SessionEvent::Kind::Status};
        e.number = panel;
        e.text = text;
        push(std::move(e));
    }
    void powerOnMark(int readsLeft) override {
        SessionEvent e{SessionEvent::Kind::PowerOnMark};
        e.number = readsLeft;
        push(std::move(e));
    }
    void linkOpened() override { push({SessionEvent::Kind::LinkOpened}); }
    void searchStarted() override { push({SessionEvent::Kind::SearchStarted}); }
    void loggerNotFound() override { push({SessionEvent::Kind::LoggerNotFound}); }
    void configurationReceived(const ConfigRecord& record) override {
        SessionEvent e{SessionEvent::Kind::Configuration};
        e.config = record;
        push(std::move(e));
    }
    void downloadStarted() override { push({SessionEvent::Kind::DownloadStarted}); }
    void headerReceived(const DownloadHeader& header) override {
        SessionEvent e{SessionEvent::Kind::Header};
        e.header = header;
        push(std::move(e));
    }
    void blockReceived(int index, const DataBlock& block) override {
        bool notify = false;
        {
            std::lock_guard lock(mutex_);
            if (!events_.empty() && events_.back().kind == SessionEvent::Kind::Blocks &&
                events_.back().number + int(events_.back().blocks.size()) == index) {
                events_.back().blocks.push_back(block);
            } else {
                SessionEvent e{SessionEvent::Kind::Blocks};
                e.number = index;
                e.blocks.reserve(1024);
                e.blocks.push_back(block);
                events_.push_back(std::move(e));
            }
            notify = !std::exchange(notified_, true);
        }
        if (notify) emit owner_.eventsReady();
    }
    void downloadFinished(const DownloadResult& result) override {
        SessionEvent e{SessionEvent::Kind::DownloadFinished};
        e.result = std::make_shared<const DownloadResult>(result);
        push(std::move(e));
    }
    void recordWritten() override { push({SessionEvent::Kind::RecordWritten}); }
    void writeFinished() override { push({SessionEvent::Kind::WriteFinished}); }
    void receiveQueueWarning() override { push({SessionEvent::Kind::QueueWarning}); }

  private:
    // Anything but blocks is told at once, even while the asking thread lets blocks gather.
    void push(SessionEvent&& e) {
        bool notify = false;
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
            notified_ = true;
            notify = !std::exchange(urgentNotified_, true);
        }
        if (notify) emit owner_.eventsReady();
    }

    SessionWorker& owner_;
    mutable std::mutex mutex_;
    std::vector<SessionEvent> events_;
    bool notified_ = false;
    bool urgentNotified_ = false;
};

// The session's thread. Commands are handed over under a mutex of its own rather than through
// Qt's event queue, so that every hand-over is plain C++ a thread checker can follow. While no
// command runs, the thread serves its Qt events: the port's notifier reads what arrives and
// warns when the receive queue fills.
class SessionWorker::Thread final : public QThread {
  public:
    Thread(DeviceFactory makeDevice, Queue& events)
        : makeDevice_(std::move(makeDevice)), events_(events) {
        setObjectName(QStringLiteral("LoggerSession"));
    }

    void startAndWait() {
        start();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }

    void post(uint64_t id, std::function<void(LoggerSession&)> command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back({id, std::move(command)});
        }
        wake();
    }

    void cancel(uint64_t id) {
        std::lock_guard lock(mutex_);
        if (session_) session_->cancel(id);
    }

    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return commands_.empty() && !running_; });
    }

    void stop() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        // The running command ends soon, and the ones still waiting end at once.
        if (session_) session_->cancelAll();
        // Woken under the lock: the thread cannot end, and drop its dispatcher, meanwhile.
        wake();
        changed_.wait(lock, [this] { return finished_; });
        lock.unlock();
        wait();
    }

  protected:
    void run() override {
        {
            std::lock_guard lock(mutex_);
            session_ =
                std::make_unique<LoggerSession>(makeDevice_ ? makeDevice_() : nullptr, events_);
            ready_ = true;
        }
        changed_.notify_all();
        for (;;) {
            std::pair<uint64_t, std::function<void(LoggerSession&)>> next;
            {
                std::lock_guard lock(mutex_);
                if (!commands_.empty()) {
                    next = std::move(commands_.front());
                    commands_.pop_front();
                    running_ = true;
                } else if (stopping_) {
                    break;
                }
            }
            if (next.second) {
                runCommand(next.first, next.second);
                {
                    std::lock_guard lock(mutex_);
                    running_ = false;
                }
                changed_.notify_all();
                continue;
            }
            eventDispatcher()->processEvents(QEventLoop::WaitForMoreEvents);
        }
        std::unique_ptr<LoggerSession> done;
        {
            std::lock_guard lock(mutex_);
            done = std::move(session_);
        }
        done.reset(); // the port closes here, on its own thread
        // Told under the lock, so that the waiting thread cannot go on, and destroy this,
        // before the telling is done.
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }

  private:
    void wake() {
        if (QAbstractEventDispatcher* d = eventDispatcher()) d->wakeUp();
    }

    void runCommand(uint64_t id, const std::function<void(LoggerSession&)>& command) {
        session_->beginCommand(id);
        QString error;
        try {
            command(*session_);
        } catch (const Failure& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        events_.finished(id, error);
    }

    DeviceFactory makeDevice_;
    Queue& events_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<uint64_t, std::function<void(LoggerSession&)>>> commands_;
    std::unique_ptr<LoggerSession> session_; // used by the thread; made and ended under mutex_
    bool ready_ = false;
    bool running_ = false;
    bool stopping_ = false;
    bool finished_ = false;
};

SessionWorker::SessionWorker(DeviceFactory makeDevice, QObject* parent)
    : QObject(parent), queue_(std::make_unique<Queue>(*this)),
      thread_(std::make_unique<Thread>(std::move(makeDevice), *queue_)) {
    thread_->startAndWait();
}

SessionWorker::~SessionWorker() {
    thread_->stop();
}

uint64_t SessionWorker::post(std::function<void(LoggerSession&)> command) {
    const uint64_t id = ++nextCommand_;
    thread_->post(id, std::move(command));
    return id;
}

uint64_t SessionWorker::readConfiguration() {
    return post([](LoggerSession& s) { s.readConfiguration(); });
}

uint64_t SessionWorker::downloadCommand() {
    return post([](LoggerSession& s) { s.downloadCommand(); });
}

uint64_t SessionWorker::writeConfiguration(const ConfigRecord& record) {
    return post([record](LoggerSession& s) { s.writeConfiguration(record); });
}

uint64_t SessionWorker::applySettings(const ComSettings& settings) {
    return post([settings](LoggerSession& s) { s.applySettings(settings); });
}

uint64_t SessionWorker::reset() {
    return post([](LoggerSession& s) { s.reset(); });
}

void SessionWorker::cancel(uint64_t command) {
    thread_->cancel(command);
}

std::vector<SessionEvent> SessionWorker::takeEvents() {
    return queue_->take();
}

bool SessionWorker::hasUrgentEvents() const {
    return queue_->urgent();
}

void SessionWorker::waitUntilIdle() {
    thread_->waitUntilIdle();
}
