// Times the start of programs from exec to the first paint of their window, seen from outside
// through the X server, beside an empty Qt window of the same size (empty-window):
//
//   startup-bench [--runs N] [--archive-flights N] [--empty PATH] [--verbose] [[NAME=]PROGRAM ...]
//   startup-bench --check [--runs N]
//
// Run it under an X server of its own (xvfb-run): every top-level window that appears is taken to
// be the program's. Without PROGRAM it times the program this build makes. The programs and the
// empty window take turns, N runs each (default 20); the figures are the median, the least and
// the most, and each program's median over the empty window's. A third reference, the same empty
// window with one label and one button (text-window), shows what text alone costs.
//
// A run notes the time, starts the program (posix_spawn), and watches the root window's children
// come: each new top-level window gets an XDamage object at its CreateNotify, and the first damage
// to a window that has been mapped is the first paint. The program is then ended (SIGTERM) and
// its windows are waited for to go before the next run.
//
// Each program runs as a user would start it, in a folder of its own with a loggerc.ini (so that
// no first-start dialog comes), and with HOME and the XDG folders in that folder, so that the
// user's files stay untouched; --archive-flights fills its flight archive with N files first.
//
// --check tells the window's paint from anything the X server draws on its own at the map: it
// maps two windows of its own, one with a background colour (the server paints it) and one
// without, and times the empty window beside one that holds its first paint back by 500 ms.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - t0).count();
}

bool verbose = false;

// One export file of a flight: a climb, a glide and the landing, 2000 nine-byte blocks.
std::string flightCsv() {
    constexpr int blocks = 2000;
    std::string out = "255;29;" + std::to_string(blocks) + ";0;0;0;0;\r\n";
    for (int i = 0; i < blocks; ++i) {
        const int altitude = i < 300 ? 500 + i * 7 : std::max(500, 2600 - (i - 300) * 6 / 5);
        const int speed = 800 + int(200 * std::sin(i / 40.0));
        const int motor = i < 300 ? 220 : 30;
        out += std::to_string(altitude) + ';' + std::to_string(speed) + ";0;" +
               std::to_string(motor) + ";128;128;128;\r\n";
    }
    return out;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    return bool(f.flush());
}

// The folders a program runs with; removed at the end.
struct Home {
    fs::path root;
    Home() = default;
    Home(Home&& o) noexcept : root(std::exchange(o.root, {})) {}
    Home& operator=(Home&&) = delete;
    bool make(int archiveFlights) {
        std::string tmpl = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return false;
        root = tmpl;
        std::error_code ec;
        for (const char* d : {"work", "home", "config", "data", "cache", "runtime"})
            fs::create_directory(root / d, ec);
        fs::permissions(root / "runtime", fs::perms::owner_all, ec);
        if (!writeFile(root / "work" / "loggerc.ini", "[ComPort1]\nPort=COM1\nBaudRate=9600\n"))
            return false;
        if (archiveFlights > 0 && !fillArchive(archiveFlights)) return false;
        return !ec;
    }
    // Flights one after another, 47 minutes and some seconds apart, each file named and dated
    // as the archive names and dates a download.
    bool fillArchive(int flights) {
        const fs::path folder = root / "data" / "wolkenbuch" / "Flüge";
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::string csv = flightCsv();
        std::time_t when = std::time(nullptr);
        for (int i = 0; i < flights; ++i) {
            when -= 47 * 60 + i % 60;
            std::tm local{};
            localtime_r(&when, &local);
            char name[64];
            std::strftime(name, sizeof name, "%Y-%m-%d %H-%M-%S.csv", &local);
            const fs::path file = folder / name;
            if (!writeFile(file, csv)) return false;
            const timespec times[2] = {{when, 0}, {when, 0}};
            utimensat(AT_FDCWD, file.c_str(), times, 0);
        }
        return !ec;
    }
    ~Home() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

struct Program {
    std::string name;
    std::vector<std::string> argv;
    Home home;
    std::vector<std::string> env;
    std::vector<double> ms;
    int failed = 0;
};

// The bench's environment, with the program's own folders, and without what would take the
// program to another display.
std::vector<std::string> environmentFor(const Home& home) {
    static const std::vector<std::string> replaced = {"HOME",
                                                      "XDG_CONFIG_HOME",
                                                      "XDG_DATA_HOME",
                                                      "XDG_CACHE_HOME",
                                                      "XDG_RUNTIME_DIR",
                                                      "QT_QPA_PLATFORM",
                                                      "WAYLAND_DISPLAY",
                                                      "XAUTHORITY"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (std::find(replaced.begin(), replaced.end(), key) == replaced.end())
            env.push_back(entry);
    }
    // The X server's cookie stays where it was: the program's HOME has none.
    if (const char* xauth = std::getenv("XAUTHORITY"))
        env.push_back(std::string("XAUTHORITY=") + xauth);
    else if (const char* userHome = std::getenv("HOME"))
        env.push_back(std::string("XAUTHORITY=") + userHome + "/.Xauthority");
    env.push_back("HOME=" + (home.root / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (home.root / "config").string());
    env.push_back("XDG_DATA_HOME=" + (home.root / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (home.root / "cache").string());
    env.push_back("XDG_RUNTIME_DIR=" + (home.root / "runtime").string());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

class Display {
  public:
    bool open() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
        if (!ext || !ext->present) return false;
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c_);
        return true;
    }
    ~Display() {
        if (c_) xcb_disconnect(c_);
    }
    xcb_connection_t* connection() const { return c_; }
    xcb_window_t root() const { return root_; }

    // What one run saw.
    struct Event {
        enum Kind { None, Created, Mapped, Damaged, Destroyed } kind = None;
        xcb_window_t window = 0;
        xcb_rectangle_t area{};
        bool mapped = false; // for Damaged: whether the window had been mapped
    };

    // The next event of the kinds above, or None when timeoutMs passed first.
    Event next(int timeoutMs) {
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                const Event ev = handle(e);
                free(e);
                if (ev.kind != Event::None) return ev;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(c_)) return {};
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&p, 1, int(left));
        }
    }
    bool windowsGone() const { return windows_.empty(); }
    // A window the bench makes itself, with or without a background colour; not yet mapped.
    xcb_window_t ownWindow(bool background) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        const xcb_window_t w = xcb_generate_id(c_);
        const uint32_t values[] = {background ? s->white_pixel : uint32_t(XCB_BACK_PIXMAP_NONE)};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 599, 219, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                          background ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP, values);
        xcb_flush(c_);
        return w;
    }

  private:
    struct Window {
        xcb_damage_damage_t damage;
        bool mapped = false;
    };

    Event handle(xcb_generic_event_t* e) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
            const xcb_damage_damage_t d = xcb_generate_id(c_);
            xcb_damage_create(c_, d, c->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            xcb_flush(c_);
            windows_[c->window] = {d};
            return {Event::Created, c->window};
        }
        if (type == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            const auto w = windows_.find(m->window);
            if (w == windows_.end()) return {};
            w->second.mapped = true;
            return {Event::Mapped, m->window};
        }
        if (type == XCB_DESTROY_NOTIFY) {
            const auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
            // The damage object goes with its window.
            if (!windows_.erase(d->window)) return {};
            return {Event::Destroyed, d->window};
        }
        if (type == damageEvent_) {
            const auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            const auto w = windows_.find(d->drawable);
            if (w == windows_.end()) return {};
            // Before the map, emptied, so that the next damage is reported too; after it, only
            // the first counts (and the window may be gone by the time a request arrives).
            if (!w->second.mapped) {
                xcb_damage_subtract(c_, d->damage, XCB_NONE, XCB_NONE);
                xcb_flush(c_);
            }
            return {Event::Damaged, d->drawable, d->area, w->second.mapped};
        }
        if (type == 0 && verbose) {
            const auto* err = reinterpret_cast<xcb_generic_error_t*>(e);
            std::fprintf(stderr, "  X error %d (request %d)\n", err->error_code, err->major_code);
        }
        return {};
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damageEvent_ = 0;
    std::map<xcb_window_t, Window> windows_;
};

const char* kindName(Display::Event::Kind k) {
    switch (k) {
    case Display::Event::Created:
        return "created";
    case Display::Event::Mapped:
        return "mapped";
    case Display::Event::Damaged:
        return "damaged";
    case Display::Event::Destroyed:
        return "destroyed";
    default:
        return "none";
    }
}

bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Ends the program and waits until its windows are gone.
void end(Display& x, pid_t pid, bool alreadyExited) {
    if (!alreadyExited) {
        kill(pid, SIGTERM);
        int status = 0;
        const Clock::time_point t0 = Clock::now();
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (msSince(t0, Clock::now()) > 5000) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(2000);
        }
    }
    const Clock::time_point t0 = Clock::now();
    while (!x.windowsGone() && msSince(t0, Clock::now()) < 5000)
        x.next(100);
}

// One start: milliseconds from just before the spawn to the first damage of a mapped window.
std::optional<double> startOnce(Display& x, Program& p) {
    std::vector<std::string> args = p.argv;
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(p.env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (p.home.root / "output.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (chdir((p.home.root / "work").c_str()) != 0) return std::nullopt;

    pid_t pid = 0;
    const Clock::time_point t0 = Clock::now();
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "%s cannot be started: %s\n", argv[0], std::strerror(error));
        return std::nullopt;
    }
    std::optional<double> first;
    bool gone = false;
    while (!first && msSince(t0, Clock::now()) < 30000) {
        const Display::Event e = x.next(50);
        const double t = msSince(t0, Clock::now());
        if (verbose && e.kind != Display::Event::None)
            std::fprintf(stderr, "  %8.1f ms  window 0x%x %s%s", t, e.window, kindName(e.kind),
                         e.kind == Display::Event::Damaged && !e.mapped ? " (not mapped)" : "");
        if (verbose && e.kind == Display::Event::Damaged)
            std::fprintf(stderr, " %dx%d+%d+%d", e.area.width, e.area.height, e.area.x, e.area.y);
        if (verbose && e.kind != Display::Event::None) std::fprintf(stderr, "\n");
        if (e.kind == Display::Event::Damaged && e.mapped) first = t;
        if (e.kind == Display::Event::None && exited(pid)) {
            gone = true;
            break;
        }
    }
    end(x, pid, gone);
    if (!first) {
        std::fprintf(stderr, "%s: %s; its output:\n", p.name.c_str(),
                     gone ? "ended before it painted" : "no paint within 30 s");
        std::ifstream output(log);
        std::fprintf(stderr, "%s\n",
                     std::string(std::istreambuf_iterator<char>(output), {}).c_str());
    }
    return first;
}

struct Stats {
    double median = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

void runAll(Display& x, std::vector<Program>& programs, int runs) {
    for (int i = 0; i < runs; ++i)
        for (Program& p : programs) {
            if (verbose) std::fprintf(stderr, "%s, run %d\n", p.name.c_str(), i + 1);
            if (const auto ms = startOnce(x, p))
                p.ms.push_back(*ms);
            else
                ++p.failed;
        }
}

// Milliseconds from the map of a window of the bench's own to its first damage, when one comes
// within a second.
std::optional<double> damageAtMap(Display& x, bool background) {
    const xcb_window_t w = x.ownWindow(background);
    // Mapped once its damage object is there.
    Display::Event e;
    for (int i = 0; i < 20 && (e.kind != Display::Event::Created || e.window != w); ++i)
        e = x.next(100);
    const Clock::time_point t0 = Clock::now();
    xcb_map_window(x.connection(), w);
    xcb_flush(x.connection());
    std::optional<double> at;
    while (!at && msSince(t0, Clock::now()) < 1000) {
        e = x.next(50);
        if (e.kind == Display::Event::Damaged && e.window == w && e.mapped)
            at = msSince(t0, Clock::now());
    }
    xcb_destroy_window(x.connection(), w);
    xcb_flush(x.connection());
    while (!x.windowsGone() && msSince(t0, Clock::now()) < 3000)
        x.next(50);
    return at;
}

int check(Display& x, std::vector<Program>& programs, int runs) {
    const auto withColour = damageAtMap(x, true);
    const auto without = damageAtMap(x, false);
    std::printf("CHECK a window with a background colour, mapped: %s\n",
                withColour ? "damage at the map" : "no damage");
    std::printf("CHECK a window without background, mapped: %s\n",
                without ? "damage at the map" : "no damage");
    runAll(x, programs, runs);
    const Stats now = stats(programs[0].ms), late = stats(programs[1].ms);
    std::printf("CHECK empty window: median %.1f ms; holding its first paint back by 500 ms: "
                "median %.1f ms; difference %.1f ms\n",
                now.median, late.median, late.median - now.median);
    const bool ok = withColour && !without && late.median - now.median > 400 &&
                    programs[0].failed == 0 && programs[1].failed == 0;
    std::printf("CHECK %s\n", ok ? "the first damage is the window's own first paint"
                                 : "FAILED: the first damage is not (only) the window's paint");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 20, archiveFlights = 0;
    bool checking = false;
    std::string empty = WOLKENBUCH_EMPTY_WINDOW;
    std::vector<std::string> named;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--archive-flights" && hasValue)
            archiveFlights = std::max(0, std::atoi(argv[++i]));
        else if (a == "--empty" && hasValue)
            empty = argv[++i];
        else if (a == "--check")
            checking = true;
        else if (a == "--verbose")
            verbose = true;
        else if (a.starts_with("--")) {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        } else
            named.push_back(a);
    }
    if (named.empty()) named.push_back(WOLKENBUCH_PROGRAM);

    std::vector<Program> programs;
    auto add = [&](std::string name, std::vector<std::string> command) {
        std::error_code ec;
        command[0] = fs::absolute(command[0], ec).string();
        Program& p = programs.emplace_back();
        p.name = std::move(name);
        p.argv = std::move(command);
    };
    if (checking) {
        add("empty-window", {empty});
        add("empty-window, paint 500 ms late", {empty, "--paint-after", "500"});
    } else {
        for (const std::string& n : named) {
            const size_t eq = n.find('=');
            if (eq != std::string::npos && n.find('/') > eq)
                add(n.substr(0, eq), {n.substr(eq + 1)});
            else
                add(fs::path(n).filename().string(), {n});
        }
        add("text-window", {empty, "--text"});
        add("empty-window", {empty});
    }
    for (Program& p : programs) {
        if (!p.home.make(checking ? 0 : archiveFlights)) {
            std::fprintf(stderr, "the temporary folders cannot be made\n");
            return 1;
        }
        p.env = environmentFor(p.home);
    }

    Display x;
    if (!x.open()) {
        std::fprintf(stderr, "no X server with the DAMAGE extension (run under xvfb-run)\n");
        return 1;
    }
    if (checking) return check(x, programs, runs);

    std::printf("startup-bench: %d runs each, %d flights in the archive\n", runs, archiveFlights);
    runAll(x, programs, runs);
    const Stats empty_ = stats(programs.back().ms);
    for (const Program& p : programs) {
        const Stats s = stats(p.ms);
        std::printf("RESULT startup %s: median %.1f ms, min %.1f ms, max %.1f ms (%zu runs, %d "
                    "failed)\n",
                    p.name.c_str(), s.median, s.min, s.max, p.ms.size(), p.failed);
    }
    for (size_t i = 0; i + 1 < programs.size(); ++i)
        if (empty_.median > 0)
            std::printf("RESULT startup ratio %s / empty-window: %.2f\n", programs[i].name.c_str(),
                        stats(programs[i].ms).median / empty_.median);
    return 0;
}
