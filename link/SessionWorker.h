#pragma once
// Runs a LoggerSession on a thread of its own, so that its blocking waits never hold up the
// thread that asks for them. The port is created, used and closed on that thread. What the
// session reports is queued in order, as the values it reported, and taken by the asking thread
// whenever it likes: blocks that arrive back to back are gathered into one run, and a
// notification is sent only when none is pending, so a fast download cannot flood the asking
// thread. Every command ends with a CommandFinished report that carries what it came to.

#include "link/LoggerSession.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class SessionWorker : public QObject {
    Q_OBJECT
  public:
    using DeviceFactory = std::function<std::unique_ptr<SerialDevice>()>;
    // makeDevice runs on the session's thread; without it, the system's serial port.
    explicit SessionWorker(DeviceFactory makeDevice = {}, QObject* parent = nullptr);
    // Cancels what runs and what waits, closes the port on the session's thread and ends the
    // thread.
    ~SessionWorker() override;

    // The commands, run one after the other. Each ends with a CommandFinished report that
    // carries the number returned here.
    uint64_t readConfiguration();
    uint64_t downloadCommand();
    uint64_t writeConfiguration(const ConfigRecord& record);
    uint64_t applySettings(const ComSettings& settings);
    uint64_t reset();
    // The wire trace from now on: written to this file, or none (empty path).
    uint64_t setTrace(const QString& path, const QString& program);
    // Cancels the command with this number, running or still queued.
    void cancel(uint64_t command);

    // The reports since the last call, in order; single blocks gathered into runs (Blocks).
    std::vector<SessionReport> takeReports();
    // Whether something other than blocks waits, such as the end of a command.
    bool hasUrgentReports() const;
    // Waits until every command asked for so far has ended (for shutdown and tests).
    void waitUntilIdle();

  signals:
    // New reports are waiting. Emitted once until they are taken, and once more when something
    // other than blocks joins them.
    void reportsReady();

  private:
    class Queue;
    class Thread;
    using Command = std::function<Report::Outcome(LoggerSession&)>;
    uint64_t post(Command command);

    std::unique_ptr<Queue> queue_;
    std::unique_ptr<Thread> thread_;
    uint64_t nextCommand_ = 0;
};
