#pragma once
// The serial port component the protocol talks to: the device below, with the line settings,
// the read and write time-outs, and the queue and error operations.

#include "link/SerialDevice.h"
#include "link/WireTrace.h"

#include <memory>

struct ComTimeouts {
    int readTotalMultiplier = 100;
    int readTotalConstant = 100;
    int writeTotalMultiplier = 100;
    int writeTotalConstant = 1000;
};

// Maps a stored port name to the system's device ("COM1".."COM16", a device path or a name).
QString systemPortName(const QString& port);
// Reads a "Port" value the way the settings file allows it; empty when it is not a port name.
QString parsePortName(const QString& value);

class TComPort {
  public:
    // Without a device, the system's serial port.
    explicit TComPort(std::unique_ptr<SerialDevice> device = nullptr);
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    void open();
    void close();
    bool connected() const;
    // Up to count bytes, each within the read time-out; returns how many came.
    int read(void* buffer, int count);
    int write(const void* buffer, int count);
    void clearBuffer(bool input, bool output);
    int outputCount();
    ComErrors lastErrors();
    int64_t nowMs();
    void pause(int ms);

    const ComSettings& settings() const { return settings_; }
    // Applies at once when open; a new port name reopens.
    void setSettings(const ComSettings& settings);

    // Taken at every read, so a change applies at once.
    ComTimeouts timeouts;

    SerialDevice& device() { return *dev_; }

    // What goes over the line is written to the trace while one is set; none costs nothing.
    void setTrace(std::unique_ptr<WireTrace> trace);
    WireTrace* trace() const { return trace_.get(); }
    // What the reads wait for now, for the trace to name a wait that ends without a byte.
    TraceWait waitingFor = TraceWait::Line;

  private:
    void traceErrors(ComErrors errors);
    int readWait(int count) const {
        return timeouts.readTotalConstant + timeouts.readTotalMultiplier * count;
    }
    ComSettings settings_;
    std::unique_ptr<SerialDevice> dev_;
    std::unique_ptr<WireTrace> trace_;
};
