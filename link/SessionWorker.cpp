#include "link/SessionWorker.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <utility>

// The session's sink on its thread: every report is queued for the asking thread.
class SessionWorker::Queue final : public ReportSink {
  public:
    explicit Queue(SessionWorker& owner) : owner_(owner) {}

    std::vector<SessionReport> take() {
        std::lock_guard lock(mutex_);
        notified_ = urgentNotified_ = false;
        return std::exchange(reports_, {});
    }

    bool urgent() const {
        std::lock_guard lock(mutex_);
        return std::any_of(reports_.begin(), reports_.end(), [](const SessionReport& r) {
            return !std::holds_alternative<Report::Blocks>(r);
        });
    }

    // Anything but blocks is told at once, even while the asking thread lets blocks gather.
    void report(SessionReport&& r) override {
        bool notify = false;
        {
            std::lock_guard lock(mutex_);
            if (const auto* b = std::get_if<Report::Block>(&r)) {
                appendBlock(*b);
                notify = !std::exchange(notified_, true);
            } else {
                reports_.push_back(std::move(r));
                notified_ = true;
                notify = !std::exchange(urgentNotified_, true);
            }
        }
        if (notify) emit owner_.reportsReady();
    }

  private:
    void appendBlock(const Report::Block& b) {
        auto* run = reports_.empty() ? nullptr : std::get_if<Report::Blocks>(&reports_.back());
        if (run && run->first + int(run->blocks.size()) == b.index) {
            run->blocks.push_back(b.block);
            return;
        }
        Report::Blocks fresh{b.index, {}};
        fresh.blocks.reserve(1024);
        fresh.blocks.push_back(b.block);
        reports_.emplace_back(std::move(fresh));
    }

    SessionWorker& owner_;
    mutable std::mutex mutex_;
    std::vector<SessionReport> reports_;
    bool notified_ = false;
    bool urgentNotified_ = false;
};

// The session's thread. Commands are handed over under a mutex of its own rather than through
// Qt's event queue, so that every hand-over is plain C++ a thread checker can follow. While no
// command runs, the thread serves its Qt events: the port's notifier reads what arrives and
// warns when the receive queue fills.
class SessionWorker::Thread final : public QThread {
  public:
    Thread(DeviceFactory makeDevice, Queue& reports)
        : makeDevice_(std::move(makeDevice)), reports_(reports) {
        setObjectName(QStringLiteral("LoggerSession"));
    }

    void startAndWait() {
        start();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }

    void post(uint64_t id, Command command) {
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
                std::make_unique<LoggerSession>(makeDevice_ ? makeDevice_() : nullptr, reports_);
            ready_ = true;
        }
        changed_.notify_all();
        for (;;) {
            std::pair<uint64_t, Command> next;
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

    void runCommand(uint64_t id, const Command& command) {
        session_->beginCommand(id);
        Report::CommandFinished end{id, {}, {}};
        try {
            end.outcome = command(*session_);
        } catch (const Failure& e) {
            end.error = e.message();
        } catch (const std::exception& e) {
            end.error = QString::fromLocal8Bit(e.what());
        }
        session_->endCommand(end.outcome, end.error);
        reports_.report(std::move(end));
    }

    DeviceFactory makeDevice_;
    Queue& reports_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<uint64_t, Command>> commands_;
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

uint64_t SessionWorker::post(Command command) {
    const uint64_t id = ++nextCommand_;
    thread_->post(id, std::move(command));
    return id;
}

uint64_t SessionWorker::readConfiguration() {
    return post([](LoggerSession& s) -> Report::Outcome { return s.readConfiguration(); });
}

uint64_t SessionWorker::downloadCommand() {
    return post([](LoggerSession& s) { return s.downloadCommand(); });
}

uint64_t SessionWorker::writeConfiguration(const ConfigRecord& record) {
    return post(
        [record](LoggerSession& s) -> Report::Outcome { return s.writeConfiguration(record); });
}

uint64_t SessionWorker::applySettings(const ComSettings& settings) {
    return post([settings](LoggerSession& s) -> Report::Outcome {
        s.applySettings(settings);
        return {};
    });
}

uint64_t SessionWorker::reset() {
    return post([](LoggerSession& s) -> Report::Outcome {
        s.reset();
        return {};
    });
}

uint64_t SessionWorker::setTrace(const QString& path, const QString& program) {
    return post([path, program](LoggerSession& s) -> Report::Outcome {
        s.setTrace(path, program);
        return {};
    });
}

void SessionWorker::cancel(uint64_t command) {
    thread_->cancel(command);
}

std::vector<SessionReport> SessionWorker::takeReports() {
    return queue_->take();
}

bool SessionWorker::hasUrgentReports() const {
    return queue_->urgent();
}

void SessionWorker::waitUntilIdle() {
    thread_->waitUntilIdle();
}
