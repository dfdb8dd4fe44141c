#include "support/VirtualLogger.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double MonotonicMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// Polls cond every 5 ms until it holds or timeoutMs has passed.
template <typename F> bool PollFor(int timeoutMs, F cond) {
    const auto t0 = Clock::now();
    for (;;) {
        if (cond()) return true;
        if (MsSince(t0) >= timeoutMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct RxLine {
    double ms;
    uint8_t byte;
};

std::vector<RxLine> ParseRx(const std::string& text) {
    std::vector<RxLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        double ms = 0;
        unsigned b = 0;
        if (std::sscanf(line.c_str(), "%lf rx 0x%x", &ms, &b) == 2)
            out.push_back({ms, static_cast<uint8_t>(b)});
    }
    return out;
}

} // namespace

std::string VirtualLogger::DefaultBinary() {
#ifdef WOLKENBUCH_VLOGGER
    return WOLKENBUCH_VLOGGER;
#else
    return "wolkenbuch-vlogger";
#endif
}

VirtualLogger::VirtualLogger(const std::vector<std::string>& args, int startMs,
                             const std::string& binary) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlogger-XXXXXX";
    if (!mkdtemp(templ.data())) {
        Err = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    Dir = templ;
    Log = Dir + "/log.txt";

    std::vector<std::string> argv = {binary};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--log");
    argv.push_back(Log);
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        Err = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&Child, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    StdinFd = in[1];
    StdoutFd = out[0];
    if (rc != 0) {
        Child = -1;
        Err = "cannot start " + binary + ": " + std::strerror(rc);
        return;
    }
    // The emulator stands for a logger, which has a processor of its own: a machine busy with
    // other tests must not hold it up for longer than the program's waits. Where the test may not
    // raise a priority, it runs as it is.
    setpriority(PRIO_PROCESS, id_t(Child), -10);

    // The first line is the device path.
    const auto t0 = Clock::now();
    std::string line;
    for (;;) {
        const int left = startMs - static_cast<int>(MsSince(t0));
        pollfd p{StdoutFd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            Err = "no device path from " + binary + " within " + std::to_string(startMs) + " ms";
            return;
        }
        char c;
        const ssize_t n = read(StdoutFd, &c, 1);
        if (n <= 0) {
            Err = binary + " ended before giving its device path";
            return;
        }
        if (c == '\n') break;
        line += c;
    }
    Device = line;
}

VirtualLogger::~VirtualLogger() {
    if (Child > 0) Stop();
    if (StdinFd >= 0) close(StdinFd);
    if (StdoutFd >= 0) close(StdoutFd);
    if (!Dir.empty()) {
        unlink(Log.c_str());
        rmdir(Dir.c_str());
    }
}

std::string VirtualLogger::LogText() const {
    std::ifstream f(Log, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

VirtualLogger::Bytes VirtualLogger::Received() const {
    Bytes out;
    for (const RxLine& l : ParseRx(LogText()))
        out.push_back(l.byte);
    return out;
}

std::vector<double> VirtualLogger::ReceivedTimes() const {
    std::vector<double> out;
    for (const RxLine& l : ParseRx(LogText()))
        out.push_back(l.ms);
    return out;
}

bool VirtualLogger::WaitReceived(size_t n, int timeoutMs) const {
    return PollFor(timeoutMs, [&] { return Received().size() >= n; });
}

size_t VirtualLogger::CountEvents(const std::string& prefix) const {
    const std::string needle = " ev " + prefix;
    std::istringstream in(LogText());
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        n += line.find(needle) != std::string::npos;
    return n;
}

bool VirtualLogger::WaitEvent(const std::string& prefix, int timeoutMs, size_t times) const {
    return PollFor(timeoutMs, [&] { return CountEvents(prefix) >= times; });
}

void VirtualLogger::PressKey() {
    if (StdinFd >= 0) [[maybe_unused]]
        const ssize_t n = write(StdinFd, "\n", 1);
}

int VirtualLogger::WaitExit(int timeoutMs) {
    if (Child <= 0) return ExitCode;
    int status = 0;
    const bool ended =
        PollFor(timeoutMs, [&] { return waitpid(Child, &status, WNOHANG) == Child; });
    if (!ended) return -1;
    Child = -1;
    ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ExitCode;
}

bool VirtualLogger::Running() {
    return Child > 0 && WaitExit(0) == -1 && Child > 0;
}

int VirtualLogger::Stop() {
    if (Child <= 0) return ExitCode;
    kill(Child, SIGTERM);
    if (WaitExit(3000) == -1 && Child > 0) {
        kill(Child, SIGKILL);
        waitpid(Child, nullptr, 0);
        Child = -1;
        ExitCode = -1;
    }
    return ExitCode;
}

RawPort::RawPort(const std::string& path) {
    Fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        OpenErr = errno;
        return;
    }
    termios t{};
    tcgetattr(Fd, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(Fd, TCSANOW, &t);
    OpenedAt = MonotonicMs();
}

RawPort::~RawPort() {
    Close();
}

void RawPort::Close() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
}

double RawPort::Now() const {
    return MonotonicMs() - OpenedAt;
}

bool RawPort::Write(const Bytes& bytes) {
    size_t done = 0;
    while (Fd >= 0 && done < bytes.size()) {
        const ssize_t n = write(Fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{Fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return Fd >= 0;
}

std::optional<uint8_t> RawPort::ReadByte(int timeoutMs) {
    if (Fd < 0 || Gone) return std::nullopt;
    const double deadline = MonotonicMs() + timeoutMs;
    for (;;) {
        uint8_t b;
        const ssize_t n = read(Fd, &b, 1);
        if (n == 1) return b;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Gone = true;
            return std::nullopt;
        }
        const double left = deadline - MonotonicMs();
        if (left <= 0) return std::nullopt;
        pollfd p{Fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left) + 1);
        if (r > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            // The emulator's last bytes may not have reached the read buffer yet; a read waits
            // for them, poll does not.
            if (read(Fd, &b, 1) == 1) return b;
            Gone = true;
            return std::nullopt;
        }
    }
}

std::vector<RawPort::TimedByte> RawPort::ReadTimed(size_t n, int gapMs) {
    std::vector<TimedByte> out;
    while (out.size() < n) {
        const auto b = ReadByte(gapMs);
        if (!b) break;
        out.push_back({*b, Now()});
    }
    return out;
}

RawPort::Bytes RawPort::Read(size_t n, int gapMs) {
    Bytes out;
    for (const TimedByte& t : ReadTimed(n, gapMs))
        out.push_back(t.byte);
    return out;
}

RawPort::Bytes RawPort::ReadUntilSilent(int silenceMs, int maxMs) {
    Bytes out;
    const double end = MonotonicMs() + maxMs;
    while (MonotonicMs() < end) {
        const auto b = ReadByte(silenceMs);
        if (!b) break;
        out.push_back(*b);
    }
    return out;
}
