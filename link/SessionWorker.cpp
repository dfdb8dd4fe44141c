#include "link/SessionWorker.h"

#include <algorithm>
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

SessionWorker::SessionWorker(DeviceFactory makeDevice, QObject* parent)
    : QObject(parent), queue_(std::make_unique<Queue>(*this)) {
    thread_.setObjectName(QStringLiteral("LoggerSession"));
    context_ = new QObject;
    context_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
    QMetaObject::invokeMethod(
        context_,
        [this, makeDevice = std::move(makeDevice)] {
            session_ =
                std::make_unique<LoggerSession>(makeDevice ? makeDevice() : nullptr, *queue_);
        },
        Qt::BlockingQueuedConnection);
}

SessionWorker::~SessionWorker() {
    cancel(nextCommand_);
    // The running command is an older one when others wait behind it.
    if (session_) session_->cancelCurrent();
    QMetaObject::invokeMethod(
        context_, [this] { session_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

uint64_t SessionWorker::post(std::function<void(LoggerSession&)> command) {
    const uint64_t id = ++nextCommand_;
    QMetaObject::invokeMethod(
        context_,
        [this, id, command = std::move(command)] {
            session_->beginCommand(id);
            QString error;
            try {
                command(*session_);
            } catch (const Failure& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            }
            queue_->finished(id, error);
        },
        Qt::QueuedConnection);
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
    // The session object exists from the constructor to the destructor; cancel is thread-safe.
    if (session_) session_->cancel(command);
}

std::vector<SessionEvent> SessionWorker::takeEvents() {
    return queue_->take();
}

bool SessionWorker::hasUrgentEvents() const {
    return queue_->urgent();
}

void SessionWorker::waitUntilIdle() {
    QMetaObject::invokeMethod(
        context_, [] {}, Qt::BlockingQueuedConnection);
}
