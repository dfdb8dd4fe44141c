#pragma once
// Runs a LoggerSession on a thread of its own, so that its blocking waits never hold up the
// thread that asks for them. The port is created, used and closed on that thread. What the
// session reports is queued in order and taken by the asking thread whenever it likes: blocks
// that arrive back to back are gathered into one event, and a notification is sent only when
// none is pending, so a fast download cannot flood the asking thread.

#include "link/LoggerSession.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct SessionEvent {
    enum class Kind {
        Status,
        PowerOnMark,
        LinkOpened,
        SearchStarted,
        LoggerNotFound,
        Configuration,
        DownloadStarted,
        Header,
        Blocks,
        DownloadFinished,
        RecordWritten,
        WriteFinished,
        QueueWarning,
        // A command ended; text holds the error that ended it, empty when none.
        CommandFinished,
    };
    SessionEvent(Kind k) : kind(k) {} // NOLINT: an event is named by its kind
    Kind kind;
    int number = 0; // panel, reads left, first block of a run
    QString text;
    ConfigRecord config;
    DownloadHeader header;
    std::vector<DataBlock> blocks;
    std::shared_ptr<const DownloadResult> result;
    uint64_t command = 0;
};

// Replays one event into an observer; a CommandFinished event is not an observer call.
void replay(const SessionEvent& e, SessionObserver& to);

class SessionWorker : public QObject {
    Q_OBJECT
  public:
    using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;
    // makeDevice runs on the session's thread; without it, the system's serial port.
    explicit SessionWorker(DeviceFactory makeDevice = {}, QObject* parent = nullptr);
    // Cancels what runs and what waits, closes the port on the session's thread and ends the
    // thread.
    ~SessionWorker() override;

    // The commands, run one after the other. Each ends with a CommandFinished event that
    // carries the number returned here.
    uint64_t readConfiguration();
    uint64_t downloadCommand();
    uint64_t writeConfiguration(const ConfigRecord& record);
    uint64_t applySettings(const ComSettings& settings);
    uint64_t reset();
    // Cancels the command with this number, running or still queued.
    void cancel(uint64_t command);

    // The events reported since the last call, in order.
    std::vector<SessionEvent> takeEvents();
    // Whether something other than blocks waits: a text, a result, the end of a command.
    bool hasUrgentEvents() const;
    // Waits until every command asked for so far has ended (for shutdown and tests).
    void waitUntilIdle();

  signals:
    // New events are waiting. Emitted once until they are taken, and once more when something
    // other than blocks joins them.
    void eventsReady();

  private:
    class Queue;
    class Thread;
    uint64_t post(std::function<void(LoggerSession&)> command);

    std::unique_ptr<Queue> queue_;
    std::unique_ptr<Thread> thread_;
    uint64_t nextCommand_ = 0;
};
