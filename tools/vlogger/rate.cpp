// Measures the emulator's byte rate on the pseudo-terminal: unpaced, and paced at 9600 baud
// (960 bytes a second is the line's rate at 10 bits a byte).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

struct Result {
    std::size_t bytes = 0;
    double seconds = 0;
};

// Starts the emulator, opens its device, sends "S" after the record and times the stream from
// its first byte to its last.
bool measure(const std::vector<std::string>& extra, std::size_t expected, Result& res) {
    // A delayed power-on needs no key press, so the run proceeds unattended.
    std::vector<std::string> args = {WOLKENBUCH_VLOGGER, "--power-on", "delay", "--power-on-delay",
                                     "50"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers refer into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return false;
    posix_spawn_file_actions_destroy(&fa);
    // With the parent's write end closed, the read below sees end of file if the emulator exits
    // early, instead of blocking forever.
    close(out[1]);
    std::string path;
    char c;
    // The emulator prints the terminal's path as its first line, once the device can be opened.
    while (read(out[0], &c, 1) == 1 && c != '\n')
        path += c;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return false;
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode keeps the terminal from echoing, translating or line-buffering the binary data.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    std::vector<unsigned char> buf(65536);
    // Yields 0 on a timeout and a negative value on a read error; callers stop on both.
    auto readSome = [&](int ms) -> ssize_t {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return 0;
        return read(fd, buf.data(), buf.size());
    };
    std::size_t got = 0;
    // At least four bytes must arrive before the answer is sent; they are discarded and not
    // counted in the total.
    while (got < 4) {
        const ssize_t n = readSome(2000);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    std::vector<unsigned char> answer(11, 0xFF);
    answer.push_back('S');
    if (write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        return false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point first, last;
    std::size_t total = 0;
    while (total < expected) {
        const ssize_t n = readSome(1000);
        // A second of silence ends the run, and the short total then makes measure return false.
        if (n <= 0) break;
        last = Clock::now();
        // The clock starts when the first chunk arrives, which leaves the wait for the answer out
        // of the result.
        if (total == 0) first = last;
        total += static_cast<std::size_t>(n);
    }
    close(fd);
    kill(pid, SIGTERM);
    // Reaps the child, so the first emulator has ended before the next run starts.
    waitpid(pid, nullptr, 0);
    close(out[0]);
    res.bytes = total;
    res.seconds = std::chrono::duration<double>(last - first).count();
    return total == expected;
}

} // namespace

int main() {
    // 0xFF: 9-byte blocks. Lead-in 8 + marker 1 + header 8.
    const std::size_t overhead = 17;
    const std::size_t bigBlocks = 1000000;
    Result r;
    if (!measure({"--unpaced", "--flags", "0xFF", "--blocks", std::to_string(bigBlocks)},
                 overhead + 9 * bigBlocks, r)) {
        std::fprintf(stderr, "unpaced run failed\n");
        return 1;
    }
    std::printf("unpaced: %zu bytes in %.3f s = %.0f bytes/s\n", r.bytes, r.seconds,
                static_cast<double>(r.bytes) / r.seconds);
    const std::size_t pacedBlocks = 1100; // about 10 s at 9600 baud
    // 17 + 9 * 1100 = 9917 bytes, which take about 10.3 s at 960 bytes a second. The rate below
    // divides by 9916, since the time before the first byte is not measured.
    if (!measure({"--flags", "0xFF", "--blocks", std::to_string(pacedBlocks)},
                 overhead + 9 * pacedBlocks, r)) {
        std::fprintf(stderr, "paced run failed\n");
        return 1;
    }
    // Rate over the intervals between the first and the last byte.
    const double rate = static_cast<double>(r.bytes - 1) / r.seconds;
    std::printf("paced 9600 baud: %zu bytes in %.3f s = %.1f bytes/s (%.2f %% of 960)\n", r.bytes,
                r.seconds, rate, 100.0 * rate / 960.0);
    return 0;
}
