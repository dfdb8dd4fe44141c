// The window and CPU measurements of download_bench.cpp, written for the program as it was
// before the logger session moved to its own thread (commit 2f0211c), when the window ran every
// exchange itself. before-after.sh builds it in a worktree of that commit, in place of that
// commit's own bench, so both are measured the same way in the same run.
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "link/ComPort.h"
#include "link/ComSetupDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Converts to fractional seconds, so nothing is cut off to whole units.
double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// User plus system time of this whole process, across its threads. The logger simulator is a
// separate process and is not included.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes a copy, so the caller's order is untouched. An empty list, when no run succeeded, gives 0.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// flags and count go to the simulator as they stand. blocks is also the number whose appearance in
// the status bar ends the measurement.
struct Scenario {
    const char* name;
    const char* flags;
    int blocks;
    const char* count;
};

// Passes calls through to the real device and notes when the first byte arrives after arming,
// which starts the clock for the block rate.
class TimedDevice final : public SerialDevice {
  public:
    explicit TimedDevice(std::unique_ptr<SerialDevice> inner) : Inner(std::move(inner)) {
        // The handler is looked up when the event comes, so one that is set after construction is
        // still called.
        Inner->onRx80Full = [this] {
            if (onRx80Full) onRx80Full();
        };
    }
    // Set just before a download; the first byte received clears it, so later bytes do not move
    // First.
    bool Armed = false;
    Clock::time_point First;

    void open(const ComSettings& s) override { Inner->open(s); }
    void close() override { Inner->close(); }
    bool isOpen() const override { return Inner->isOpen(); }
    void applySettings(const ComSettings& s) override { Inner->applySettings(s); }
    bool readByte(uint8_t& byte, int timeoutMs) override {
        // The time is taken after the read has returned with a byte; a timeout leaves the device
        // armed.
        const bool got = Inner->readByte(byte, timeoutMs);
        if (Armed && got) {
            First = Clock::now();
            Armed = false;
        }
        return got;
    }
    int write(const uint8_t* d, int n, int t) override { return Inner->write(d, n, t); }
    void clear(bool input, bool output) override { Inner->clear(input, output); }
    int outputCount() override { return Inner->outputCount(); }
    TComErrors takeErrors() override { return Inner->takeErrors(); }
    int64_t nowMs() override { return Inner->nowMs(); }

  private:
    std::unique_ptr<SerialDevice> Inner;
};

// Notes when the label is first painted while showing the given text, which is later than the
// moment the text is set.
class PaintWatch : public QObject {
  public:
    PaintWatch(QLabel* label, QString text) : Label(label), Text(std::move(text)) {
        label->installEventFilter(this);
    }
    std::optional<Clock::time_point> At;
    bool eventFilter(QObject* o, QEvent* e) override {
        // The filter runs before the label handles the event, so At marks the start of that paint.
        // Once set, it is kept.
        if (o == Label && e->type() == QEvent::Paint && !At && Label->text() == Text)
            At = Clock::now();
        // False lets the event go on to the label, which would otherwise not be painted.
        return false;
    }

  private:
    QLabel* Label;
    QString Text;
};

// ok stays false on each early return, and main leaves such runs out of the medians.
struct Run {
    bool ok = false;
    double blocksPerSecond = 0;
    double cpu = 0;
};

// One complete run with its own simulator, settings file and window. The rate spans from the first
// byte received to the paint of the final count; the CPU time spans the whole download command.
Run Download(const Scenario& s, bool paced) {
    Run r;
    QProcess vl;
    QStringList args = {
        QStringLiteral("--power-on"), QStringLiteral("delay"),   QStringLiteral("--power-on-delay"),
        QStringLiteral("300"),        QStringLiteral("--flags"), QString::fromLatin1(s.flags),
        QStringLiteral("--rate"),     QStringLiteral("29"),      QStringLiteral("--blocks"),
        QString::number(s.blocks),    QStringLiteral("--count"), QString::fromLatin1(s.count),
        QStringLiteral("--baud"),     QStringLiteral("115200")};
    if (!paced) args << QStringLiteral("--unpaced");
    vl.start(QStringLiteral(WOLKENBUCH_VLOGGER), args);
    // The simulator's first output line names its device, so nothing can go on before it arrives.
    // If the function returns early, QProcess kills the child in its destructor.
    if (!vl.waitForStarted(5000) || !vl.waitForReadyRead(5000)) return r;
    const QString device = QString::fromLocal8Bit(vl.readLine()).trimmed();

    QTemporaryDir dir;
    // The settings file goes into a fresh directory that becomes the current one, and it is
    // closed, hence flushed, before the form is built.
    QDir::setCurrent(dir.path());
    QFile ini(dir.filePath(QStringLiteral("loggerc.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=115200\n").arg(device).toUtf8());
    ini.close();
    // Collects messages in place of modal boxes, which would halt the run. It is declared before
    // the form and so outlives it.
    QStringList boxes;
    Dialogs().ErrorBox = [&](QWidget*, const QString& t) { boxes << t; };
    Dialogs().ShowMessage = [&](QWidget*, const QString& t) { boxes << t; };

    auto timed = std::make_unique<TimedDevice>(MakeSystemSerialDevice());
    // Kept because ownership moves into the form on the next line, while the device still has to
    // be armed and read later.
    TimedDevice* dev = timed.get();
    TForm1 form(std::move(timed));
    form.show();
    QElapsedTimer wait;
    wait.start();
    // windowHandle is null until a native window exists, so it is tested first. After five seconds
    // the run goes on regardless.
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    form.RunCommand([&] { form.StartbuttonClick(); });
    // If the button is still hidden after the start command, there is nothing to download with and
    // the run counts as failed.
    if (form.LoggerButton->isHidden()) return r;
    PaintWatch final(form.StatusBar1->Panels[0], QString::number(s.blocks));
    // Armed only now, so bytes exchanged during the start command do not start the clock.
    dev->Armed = true;
    const double cpu0 = cpuSeconds();
    form.RunCommand([&] { form.LoggerButtonClick(); });
    // Lets a paint of the final count that is still pending reach the watcher, and counts it in
    // the CPU time.
    QCoreApplication::processEvents();
    r.cpu = cpuSeconds() - cpu0;
    // LastBlock is an index: 7282 blocks must end at 7281. Both the paint and the full count are
    // required.
    if (!final.At || AppState.LastBlock + 1 != s.blocks) return r;
    // For example, 16384 blocks in 2 seconds give 8192 blocks per second.
    r.blocksPerSecond = s.blocks / seconds(*final.At - dev->First);
    r.ok = true;
    form.ComPort1->Close();
    vl.terminate();
    vl.waitForFinished(3000);
    return r;
}
} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin on construction. A value
    // already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Answers the setup dialog at once with false, so no run waits for input.
    SetupDialogRunner() = [](QWidget*, ComSettings&) { return false; };
    int runs = 20;
    QString only;
    // Options are read as pairs of name and value; a last word without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--only")
            only = QString::fromLatin1(argv[i + 1]);
    }
    const QString platform = QApplication::platformName();
    // The CPU measurement below picks the second entry by index and names its size in the printed
    // text, so the order matters.
    const Scenario scenarios[] = {
        {"9-byte blocks", "0xFF", 7282, "65535"},
        {"2-byte blocks", "0x03", 16384, "0"},
    };
    std::printf("before: platform %s, %d runs each\n", qPrintable(platform), runs);
    for (const Scenario& s : scenarios) {
        // The test does not depend on the scenario, so --only cpu leaves the loop before the first
        // download.
        if (!only.isEmpty() && only != QStringLiteral("window")) break;
        std::vector<double> rates;
        for (int i = 0; i < runs; ++i)
            if (const Run r = Download(s, false); r.ok) rates.push_back(r.blocksPerSecond);
        // The count printed is that of successful runs and can be lower than the number asked for.
        std::printf("RESULT before window %s %s: median %.0f blocks/s (%zu runs)\n",
                    qPrintable(platform), s.name, median(rates), rates.size());
    }
    if (only.isEmpty() || only == QStringLiteral("cpu")) {
        std::vector<double> cpu;
        for (int i = 0; i < runs; ++i)
            if (const Run r = Download(scenarios[1], true); r.ok) cpu.push_back(r.cpu);
        std::printf("RESULT before cpu %s 16384 2-byte blocks at 115200 baud: median %.3f s "
                    "(%zu runs)\n",
                    qPrintable(platform), median(cpu), cpu.size());
    }
    return 0;
}
