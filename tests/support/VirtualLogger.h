#pragma once
// End-to-end tests against the virtual logger (wolkenbuch-vlogger) over a pseudo-terminal.
//
// VirtualLogger runs the emulator as a child process and reads the device path from its first
// output line; the emulator always logs to a temporary file, which the helper parses:
//
//     VirtualLogger vl({"--power-on-delay", "300", "--unpaced"});
//     ASSERT_TRUE(vl.Started()) << vl.Error();
//     ... open vl.DevicePath() with the program, or with a RawPort ...
//     EXPECT_TRUE(vl.WaitReceived(12, 2000));
//     EXPECT_EQ(vl.Received()[11], 0x53);
//
// RawPort is a minimal host side of such a line (raw mode, single bytes with a deadline) for
// tests that must not go through the program's own link code.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class VirtualLogger {
  public:
    using Bytes = std::vector<uint8_t>;

    // Starts the emulator with args (a "--log FILE" is added) and waits up to startMs for its
    // device path. binary defaults to the one this build made.
    explicit VirtualLogger(const std::vector<std::string>& args = {}, int startMs = 5000,
                           const std::string& binary = DefaultBinary());
    // Stops the emulator (SIGTERM, then SIGKILL after 3 s) and removes its log.
    ~VirtualLogger();
    VirtualLogger(const VirtualLogger&) = delete;
    VirtualLogger& operator=(const VirtualLogger&) = delete;

    static std::string DefaultBinary();

    bool Started() const { return !Device.empty(); }
    const std::string& Error() const { return Err; }
    const std::string& DevicePath() const { return Device; }
    const std::string& LogPath() const { return Log; }
    pid_t Pid() const { return Child; }

    // The whole log: "12.345 rx 0x53" for a received byte, "12.345 ev <event>" for events
    // (connect, disconnect, poweron, record ..., answer, request, stream ..., stream end,
    // write command, write ..., switch off, vanish, key, signal ...).
    std::string LogText() const;
    // The bytes the emulator received from the host, in order.
    Bytes Received() const;
    // Time stamps (ms since the emulator started) of the received bytes, in order.
    std::vector<double> ReceivedTimes() const;
    // Waits until at least n bytes have been received; false on time-out.
    bool WaitReceived(size_t n, int timeoutMs) const;
    // Waits until an event starting with prefix has been logged `times` times; false on time-out.
    bool WaitEvent(const std::string& prefix, int timeoutMs, size_t times = 1) const;
    // How often an event starting with prefix has been logged so far.
    size_t CountEvents(const std::string& prefix) const;

    // Enter on the emulator's standard input: switches the logger on (--power-on key|both).
    void PressKey();

    // Waits for the emulator to end by itself; its exit code, or -1 if it still runs (or was
    // killed by a signal).
    int WaitExit(int timeoutMs);
    bool Running();
    // SIGTERM and wait; the exit code as WaitExit gives it.
    int Stop();

  private:
    std::string Device, Log, Dir, Err;
    pid_t Child = -1;
    int StdinFd = -1, StdoutFd = -1;
    int ExitCode = -1;
};

// The host end of a pseudo-terminal in raw mode.
class RawPort {
  public:
    using Bytes = std::vector<uint8_t>;

    explicit RawPort(const std::string& path);
    ~RawPort();
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    bool IsOpen() const { return Fd >= 0; }
    int OpenErrno() const { return OpenErr; }
    void Close();

    bool Write(const Bytes& bytes);
    bool Write(uint8_t byte) { return Write(Bytes{byte}); }

    // One byte within timeoutMs; nullopt on time-out or when the other side is gone (HungUp()).
    std::optional<uint8_t> ReadByte(int timeoutMs);

    struct TimedByte {
        uint8_t byte;
        double ms; // when it was read, ms since the port was opened
    };
    // Up to n bytes, each waited for at most gapMs: a silent line ends the read early.
    std::vector<TimedByte> ReadTimed(size_t n, int gapMs);
    Bytes Read(size_t n, int gapMs);
    // Everything until the line has been silent for silenceMs, at most maxMs in all.
    Bytes ReadUntilSilent(int silenceMs, int maxMs);

    // A read found the other side gone: end of file, EIO or POLLHUP.
    bool HungUp() const { return Gone; }
    // ms since the port was opened.
    double Now() const;

  private:
    int Fd = -1;
    int OpenErr = 0;
    bool Gone = false;
    double OpenedAt = 0;
};
