// Times real downloads from the virtual logger over a pseudo-terminal:
//   window   the main window on the system's serial port, unpaced: blocks per second from the
//            first byte of the stream to the paint that shows the final block count, and the
//            end of the download apart: milliseconds from the last byte of the stream to that
//            paint;
//   session  the logger session alone, unpaced: blocks per second from the first block decoded
//            to the last;
//   cpu      the process's CPU time (all threads, getrusage) for a download at the line rate of
//            115200 baud, from the click on "Daten einlesen" to the final chart.
// Each figure is the median of --runs runs (default 20), after --warmup runs that are not counted
// (default 0): the first download of a process takes several times as long.
//
//   download-bench [--runs N] [--warmup N] [--only window|session|cpu]
//                                                  (QT_QPA_PLATFORM: offscreen or xcb)
//
// The same source builds against earlier commits too (tools/bench/before-after.sh), so that both
// are measured alike: it keeps to what they share.
// Built against earlier commits too (before-after.sh), whose window lay in app/ itself.
#if __has_include("app/main/Form1.h")
#include "app/main/Form1.h"
#else
#include "app/Form1.h"
#endif
#include "link/LoggerSession.h"
#if __has_include("link/SessionReport.h")
#include "link/SessionReport.h"
#define WOLKENBUCH_REPORT_SINK 1
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Scenario {
    const char* name;
    const char* flags;
    int blocks;
    const char* count;
    int blockBytes;
};

// The virtual logger as a child process; its device path is its first line.
struct VirtualLogger {
    QProcess process;
    QString device;
    explicit VirtualLogger(const Scenario& s, bool paced) {
        QStringList args = {QStringLiteral("--power-on"),       QStringLiteral("delay"),
                            QStringLiteral("--power-on-delay"), QStringLiteral("300"),
                            QStringLiteral("--flags"),          QString::fromLatin1(s.flags),
                            QStringLiteral("--rate"),           QStringLiteral("29"),
                            QStringLiteral("--blocks"),         QString::number(s.blocks),
                            QStringLiteral("--count"),          QString::fromLatin1(s.count),
                            QStringLiteral("--baud"),           QStringLiteral("115200")};
        if (!paced) args << QStringLiteral("--unpaced");
        process.start(QStringLiteral(WOLKENBUCH_VLOGGER), args);
        if (process.waitForStarted(5000) && process.waitForReadyRead(5000))
            device = QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    ~VirtualLogger() {
        process.terminate();
        process.waitForFinished(3000);
    }
};

// Hands the end of a read on where the device has that call (earlier commits do not).
// What it returns differs between commits too.
template <class Device> struct ReadCompletedResult { using type = void; };
template <class Device>
requires requires(Device& d) {
    d.readCompleted();
}
struct ReadCompletedResult<Device> {
    using type = decltype(std::declval<Device&>().readCompleted());
};
template <class Device> typename ReadCompletedResult<Device>::type forwardReadCompleted(Device& d) {
    if constexpr (requires { d.readCompleted(); }) return d.readCompleted();
}

// The system's port, noting when the first byte after arming arrives, and when the last one
// does: every byte from the lastFrom-th on is timed, so that the stream's last byte has its time
// without a clock read for each byte before it. Made and used on the session's thread; the
// times are read on the window's once the download has ended.
class TimedDevice final : public SerialDevice {
  public:
    explicit TimedDevice(std::unique_ptr<SerialDevice> inner) : inner_(std::move(inner)) {}
    // Set before arming.
    std::atomic<int64_t> lastFrom{INT64_MAX};
    std::atomic<bool> armed{false};
    std::atomic<int64_t> firstNs{0};
    std::atomic<int64_t> lastNs{0};

    void open(const ComSettings& s) override {
        inner_->onRx80Full = onRx80Full;
        inner_->stopWaiting = stopWaiting;
        inner_->open(s);
    }
    void close() override { inner_->close(); }
    bool isOpen() const override { return inner_->isOpen(); }
    void applySettings(const ComSettings& s) override { inner_->applySettings(s); }
    bool readByte(uint8_t& byte, int timeoutMs) override {
        inner_->gatherBursts = gatherBursts;
        return note(inner_->readByte(byte, timeoutMs));
    }
    bool takeArrivedByte(uint8_t& byte) override { return note(inner_->takeArrivedByte(byte)); }
    int write(const uint8_t* d, int n, int t) override { return inner_->write(d, n, t); }
    void clear(bool input, bool output) override { inner_->clear(input, output); }
    int outputCount() override { return inner_->outputCount(); }
    ComErrors takeErrors() override { return inner_->takeErrors(); }
    int64_t nowMs() override { return inner_->nowMs(); }
    // Overrides where the base class has it.
    ReadCompletedResult<SerialDevice>::type readCompleted() {
        return forwardReadCompleted(*inner_);
    }

  private:
    static int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    }
    bool note(bool got) {
        if (!got) return got;
        if (armed.load(std::memory_order_relaxed) && armed.exchange(false)) {
            firstNs = nowNs();
            count_ = 0;
        }
        if (++count_ >= lastFrom.load(std::memory_order_relaxed))
            lastNs.store(nowNs(), std::memory_order_relaxed);
        return got;
    }
    std::unique_ptr<SerialDevice> inner_;
    int64_t count_ = 0; // bytes since the first one
};

class QuietDialogs final : public WindowDialogs {
  public:
    QStringList seen;
    void errorBox(QWidget*, const QString& t) override { seen << t; }
    void message(QWidget*, const QString& t) override { seen << t; }
};

// Notes when a label is first painted with a given text.
class PaintWatch : public QObject {
  public:
    PaintWatch(QLabel* label, QString text) : label_(label), text_(std::move(text)) {
        label->installEventFilter(this);
    }
    std::optional<Clock::time_point> at;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == label_ && e->type() == QEvent::Paint && !at && label_->text() == text_)
            at = Clock::now();
        return false;
    }

  private:
    QLabel* label_;
    QString text_;
};

// Runs the event loop until done, sleeping between events, so the wait itself costs no CPU.
void waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    QTimer tick; // wakes the loop now and then, for the time-out
    tick.start(50);
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct WindowRun {
    bool ok = false;
    double blocksPerSecond = 0;
    double endMs = 0; // from the stream's last byte to the final paint
    double cpu = 0;
};

WindowRun windowDownload(const Scenario& s, bool paced) {
    WindowRun r;
    VirtualLogger vl(s, paced);
    if (vl.device.isEmpty()) return r;
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile ini(dir.filePath(QStringLiteral("loggerc.ini")));
    if (!ini.open(QIODevice::WriteOnly)) return r;
    ini.write(QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=115200\n").arg(vl.device).toUtf8());
    ini.close();

    std::atomic<TimedDevice*> timed{nullptr};
    auto dialogs = std::make_unique<QuietDialogs>();
    QuietDialogs* seen = dialogs.get();
    TForm1 form(
        [&timed] {
            auto d = std::make_unique<TimedDevice>(makeSystemSerialDevice());
            timed = d.get();
            return d;
        },
        std::move(dialogs));
    form.show();
    waitUntil([&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, 5000);

    form.Startbutton->click();
    waitUntil([&] { return !form.busy(); }, 15000);
    if (form.LoggerButton->isHidden()) {
        std::fprintf(stderr, "no configuration read: %s\n",
                     qPrintable(seen->seen.join(QLatin1Char(' '))));
        return r;
    }
    PaintWatch final(form.StatusBar1->panels[0], QString::number(s.blocks));
    // Every byte of the last block is timed, and at most a header's worth before it.
    timed.load()->lastFrom = int64_t(s.blocks - 1) * s.blockBytes;
    timed.load()->armed = true;
    const double cpu0 = cpuSeconds();
    form.LoggerButton->click();
    waitUntil([&] { return !form.busy(); }, 60000);
    QCoreApplication::processEvents();
    r.cpu = cpuSeconds() - cpu0;
    if (!final.at || form.recording().lastBlock + 1 != s.blocks) {
        std::fprintf(stderr, "download incomplete: %d blocks %s\n", form.recording().lastBlock + 1,
                     qPrintable(seen->seen.join(QLatin1Char(' '))));
        return r;
    }
    const Clock::time_point first{std::chrono::nanoseconds(timed.load()->firstNs.load())};
    const Clock::time_point last{std::chrono::nanoseconds(timed.load()->lastNs.load())};
    if (last < first || last > *final.at) {
        std::fprintf(stderr, "a byte came after the final paint\n");
        return r;
    }
    r.blocksPerSecond = s.blocks / seconds(*final.at - first);
    r.endMs = 1000 * seconds(*final.at - last);
    r.ok = true;
    return r;
}

// Times the first and the last block decoded.
class BlockTimes final
#ifdef WOLKENBUCH_REPORT_SINK
    : public ReportSink {
  public:
    void report(SessionReport&& r) override {
        if (const auto* b = std::get_if<Report::Block>(&r)) block(b->index);
    }
#else
    : public SessionObserver {
  public:
    void statusText(int, const QString&) override {}
    void powerOnMark(int) override {}
    void linkOpened() override {}
    void searchStarted() override {}
    void loggerNotFound() override {}
    void configurationReceived(const ConfigRecord&) override {}
    void downloadStarted() override {}
    void headerReceived(const DownloadHeader&) override {}
    void blockReceived(int index, const DataBlock&) override {
        block(index);
    }
    void downloadFinished(const DownloadResult&) override {}
    void recordWritten() override {}
    void writeFinished() override {}
    void receiveQueueWarning() override {}
#endif
    Clock::time_point first, last;
    int blocks = 0;

  private:
    void block(int index) {
        last = Clock::now();
        if (index == 0) first = last;
        blocks = index + 1;
    }
};

double sessionDownload(const Scenario& s) {
    VirtualLogger vl(s, false);
    if (vl.device.isEmpty()) return 0;
    BlockTimes times;
    LoggerSession session(nullptr, times);
    ComSettings settings;
    settings.port = vl.device;
    settings.baudRate = 115200;
    session.applySettings(settings);
    session.beginCommand(1);
    // Whatever the command returns (its type differs between commits), the blocks that came
    // tell whether it downloaded.
    session.downloadCommand();
    if (times.blocks != s.blocks) return 0;
    return (s.blocks - 1) / seconds(times.last - times.first);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A download is archived as a user's is, but not among the user's flights: the user's
    // folders are the benchmark's own.
    QTemporaryDir home;
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(name, QFile::encodeName(dir));
    }
    QApplication app(argc, argv);
    int runs = 20, warmup = 0;
    QString only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--warmup")
            warmup = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--only")
            only = QString::fromLatin1(argv[i + 1]);
    }
    const QString platform = QApplication::platformName();
    const Scenario scenarios[] = {
        {"9-byte blocks", "0xFF", 7282, "65535", 9},
        {"2-byte blocks", "0x03", 16384, "0", 2},
    };
    std::printf("download-bench: platform %s, %d runs each after %d not counted\n",
                qPrintable(platform), runs, warmup);
    for (const Scenario& s : scenarios) {
        if (!only.isEmpty() && only != QStringLiteral("window")) break;
        std::vector<double> rates, ends;
        for (int i = 0; i < warmup; ++i)
            windowDownload(s, false);
        for (int i = 0; i < runs; ++i)
            if (const WindowRun r = windowDownload(s, false); r.ok) {
                rates.push_back(r.blocksPerSecond);
                ends.push_back(r.endMs);
            }
        std::printf("RESULT window %s %s: median %.0f blocks/s (%zu runs)\n", qPrintable(platform),
                    s.name, median(rates), rates.size());
        std::printf("RESULT window end %s %s: median %.2f ms (%zu runs)\n", qPrintable(platform),
                    s.name, median(ends), ends.size());
    }
    for (const Scenario& s : scenarios) {
        if (!only.isEmpty() && only != QStringLiteral("session")) break;
        std::vector<double> rates;
        for (int i = 0; i < warmup; ++i)
            sessionDownload(s);
        for (int i = 0; i < runs; ++i)
            if (const double r = sessionDownload(s); r > 0) rates.push_back(r);
        std::printf("RESULT session %s: median %.0f blocks/s (%zu runs)\n", s.name, median(rates),
                    rates.size());
    }
    if (only.isEmpty() || only == QStringLiteral("cpu")) {
        std::vector<double> cpu;
        for (int i = 0; i < warmup; ++i)
            windowDownload(scenarios[1], true);
        for (int i = 0; i < runs; ++i)
            if (const WindowRun r = windowDownload(scenarios[1], true); r.ok) cpu.push_back(r.cpu);
        std::printf("RESULT cpu %s 16384 2-byte blocks at 115200 baud: median %.3f s "
                    "(%zu runs)\n",
                    qPrintable(platform), median(cpu), cpu.size());
    }
    return 0;
}
