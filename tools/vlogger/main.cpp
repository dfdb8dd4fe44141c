// wolkenbuch-vlogger: the logger's side of the serial line on a pseudo-terminal.
//
// Whether the program has the port open is read from the master: once a slave has been opened
// and closed, poll() reports POLLHUP on the master for as long as no slave is open. The emulator
// therefore opens and closes the slave once at start; from then on POLLHUP ending means "the
// program opened the port" and POLLHUP returning means "it closed it", and the master stays open
// all the time so that the device can be opened again.

#include "Logger.h"
#include "Options.h"
#include "OutQueue.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

void onSignal(int sig) {
    stopSignal = sig;
}

using Clock = std::chrono::steady_clock;
const Clock::time_point startTime = Clock::now();

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now() - startTime).count();
}

class EventLog {
  public:
    bool open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "w");
        return file_ != nullptr;
    }
    ~EventLog() {
        if (file_) std::fclose(file_);
    }
    void setVerbose(bool v) { verbose_ = v; }
    void setTx(bool v) { tx_ = v; }
    bool logsTx() const { return file_ && tx_; }

    void byte(const char* dir, std::uint8_t b) {
        if (file_) std::fprintf(file_, "%.3f %s 0x%02X\n", nowMs(), dir, b);
        dirty_ = true;
    }
    void event(const std::string& text) {
        const double t = nowMs();
        if (file_) std::fprintf(file_, "%.3f ev %s\n", t, text.c_str());
        if (verbose_) std::fprintf(stderr, "vlogger %.3f %s\n", t, text.c_str());
        dirty_ = true;
    }
    void flush() {
        if (file_ && dirty_) std::fflush(file_);
        dirty_ = false;
    }

  private:
    std::FILE* file_ = nullptr;
    bool verbose_ = false;
    bool tx_ = false;
    bool dirty_ = false;
};

// Opens the pair, makes the slave raw and leaves the master in the "no slave open" state.
int openPty(std::string& slavePath, std::string& error) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("kein Pseudo-Terminal zu bekommen: ") + std::strerror(errno);
        return -1;
    }
    const char* name = ptsname(master);
    if (!name) {
        error = std::string("ptsname: ") + std::strerror(errno);
        return -1;
    }
    slavePath = name;
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        error = slavePath + " lässt sich nicht öffnen: " + std::strerror(errno);
        return -1;
    }
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return master;
}

bool hungUp(int master) {
    pollfd p{master, 0, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

timespec toTimespec(double ms) {
    ms = std::max(ms, 0.0);
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(std::fmod(ms, 1000.0) * 1e6);
    return ts;
}

} // namespace

int main(int argc, char** argv) {
    using namespace vlogger;
    std::vector<std::string> args(argv + 1, argv + argc);
    Options opt;
    std::string error;
    switch (parseOptions(args, opt, error)) {
    case ParseResult::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "wolkenbuch-vlogger: %s (siehe --help)\n", error.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }
    Session session;
    if (!prepareSession(opt, session, error)) {
        std::fprintf(stderr, "wolkenbuch-vlogger: %s\n", error.c_str());
        return 2;
    }
    EventLog log;
    if (!opt.logPath.empty() && !log.open(opt.logPath)) {
        std::fprintf(stderr, "wolkenbuch-vlogger: %s lässt sich nicht schreiben: %s\n",
                     opt.logPath.c_str(), std::strerror(errno));
        return 2;
    }
    log.setVerbose(opt.verbose);
    log.setTx(opt.logTx);

    // Signals are blocked except while waiting in ppoll, so they end the loop at a clean point.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background from an interactive shell, a read of the terminal would stop
    // the process; ignored, the read fails instead and the keys are no longer watched.
    std::signal(SIGTTIN, SIG_IGN);
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    std::string slavePath;
    int master = openPty(slavePath, error);
    if (master < 0) {
        std::fprintf(stderr, "wolkenbuch-vlogger: %s\n", error.c_str());
        return 1;
    }
    // The link names the terminal while the emulator runs, and goes with it (also when the
    // device vanishes), as a real adapter's /dev/serial/by-id name does when it is pulled.
    bool linked = false;
    const auto unlink = [&] {
        if (!linked) return;
        char target[4096];
        const ssize_t n = ::readlink(opt.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)) == slavePath) ::unlink(opt.linkPath.c_str());
        linked = false;
    };
    if (!opt.linkPath.empty()) {
        struct stat st {};
        if (::lstat(opt.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr,
                             "wolkenbuch-vlogger: %s gibt es schon, und es ist keine Verknüpfung\n",
                             opt.linkPath.c_str());
                return 1;
            }
            ::unlink(opt.linkPath.c_str());
        }
        if (::symlink(slavePath.c_str(), opt.linkPath.c_str()) != 0) {
            std::fprintf(stderr,
                         "wolkenbuch-vlogger: die Verknüpfung %s lässt sich nicht anlegen: %s\n",
                         opt.linkPath.c_str(), std::strerror(errno));
            return 1;
        }
        linked = true;
    }
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    OutQueue queue(Pacer(opt.unpaced ? 0 : opt.baud), opt.seed);
    queue.setEventSink([&](const std::string& e) { log.event(e); });
    if (log.logsTx())
        queue.setTxSink([&](const std::uint8_t* d, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i)
                log.byte("tx", d[i]);
        });
    queue.setConnected(false);
    Logger logger(session.logger, session.stream, queue);
    log.event("ready " + slavePath);

    const auto writer = [&](const std::uint8_t* d, std::size_t n) -> std::size_t {
        const ssize_t w = ::write(master, d, n);
        return w > 0 ? static_cast<std::size_t>(w) : 0;
    };
    const auto onMarker = [&](Marker m) { logger.reached(m); };

    bool connected = false;
    bool stdinOpen = session.logger.powerOn != PowerOnTrigger::Delay;
    int exitCode = 0;
    // How often a closed port is looked at again; POLLHUP cannot be waited for.
    constexpr double IdlePollMs = 5;
    while (!stopSignal) {
        double now = nowMs();
        pollfd fds[2];
        nfds_t n = 0;
        if (connected)
            fds[n++] = {master, static_cast<short>(POLLIN | (queue.blocked() ? POLLOUT : 0)), 0};
        const nfds_t stdinIndex = n;
        if (stdinOpen) fds[n++] = {STDIN_FILENO, POLLIN, 0};
        double wait = queue.nextWake(now) - now;
        if (!connected) wait = std::min(wait, IdlePollMs);
        // An endless wait has no timespec: converting infinity to an integer is undefined.
        const bool endless = std::isinf(wait);
        const timespec ts = endless ? timespec{} : toTimespec(wait);
        const int r = ::ppoll(fds, n, endless ? nullptr : &ts, &waitMask);
        if (r < 0 && errno != EINTR) {
            std::fprintf(stderr, "wolkenbuch-vlogger: poll: %s\n", std::strerror(errno));
            exitCode = 1;
            break;
        }
        if (stopSignal) break;
        now = nowMs();

        if (r > 0 && stdinOpen && fds[stdinIndex].revents) {
            char buf[256];
            const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got <= 0) {
                stdinOpen = false;
            } else {
                for (ssize_t i = 0; i < got; ++i)
                    if (buf[i] == '\n') logger.keyPressed();
            }
        }

        if (!connected && !hungUp(master)) {
            connected = true;
            queue.setConnected(true);
            logger.connected();
        }
        if (connected) {
            // Bytes the program wrote just before closing are still readable; EIO follows. The
            // close is looked for before reading: looked for after, bytes written between the
            // last read and the close would never be read.
            const bool closed = hungUp(master);
            std::uint8_t buf[4096];
            bool gone = false;
            for (;;) {
                const ssize_t got = ::read(master, buf, sizeof buf);
                if (got > 0) {
                    for (ssize_t i = 0; i < got; ++i) {
                        log.byte("rx", buf[i]);
                        logger.received(buf[i]);
                    }
                    continue;
                }
                gone = got < 0 && errno == EIO;
                break;
            }
            if (gone || closed) {
                connected = false;
                queue.setConnected(false);
                if (logger.disconnected()) {
                    log.event("exit on close");
                    break;
                }
            }
        }

        queue.run(now, writer, onMarker);
        if (queue.vanished()) {
            log.event("vanish");
            unlink();
            ::close(master);
            master = -1;
            break;
        }
        log.flush();
    }
    if (stopSignal)
        log.event(std::string("signal ") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM"));
    log.flush();
    unlink();
    if (master >= 0) ::close(master);
    return exitCode;
}
