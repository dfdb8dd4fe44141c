// Times real downloads from the virtual logger through the main window on the system's serial
// port: every block repaints status panel 0, every PlotStride-th block the live curve. Also
// times the final chart and the CSV export, and reports the peak memory.
//
//   download-bench [--runs N] [--stride S]      (QT_QPA_PLATFORM picks offscreen or xcb)
#include "app/Dialogs.h"
#include "app/Form1.h"
#include "link/ComPort.h"
#include "link/ComSetupDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// The system's port, noting when the first byte after Arm() arrives.
class TimedDevice final : public SerialDevice {
  public:
    explicit TimedDevice(std::unique_ptr<SerialDevice> inner) : Inner(std::move(inner)) {
        Inner->onRx80Full = [this] {
            if (onRx80Full) onRx80Full();
        };
    }
    void Arm() { Armed = true; }
    Clock::time_point First;

    void open(const ComSettings& s) override { Inner->open(s); }
    void close() override { Inner->close(); }
    bool isOpen() const override { return Inner->isOpen(); }
    void applySettings(const ComSettings& s) override { Inner->applySettings(s); }
    bool readByte(uint8_t& byte, int timeoutMs) override {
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
    bool Armed = false;
};

struct Scenario {
    const char* name;
    const char* flags;
    int blocks;
    const char* count;
    int blockBytes;
};

struct Run {
    double blocksPerSecond = 0;
    double finalChartMs = 0;
    double csvMs = 0;
    int lastBlock = -1;
    int stride = 0;
    bool ok = false;
};

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

long PeakKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

Run Download(const Scenario& s, int forcedStride) {
    Run r;
    QProcess vl;
    vl.start(QStringLiteral(WOLKENBUCH_VLOGGER),
             {QStringLiteral("--power-on"), QStringLiteral("delay"),
              QStringLiteral("--power-on-delay"), QStringLiteral("300"), QStringLiteral("--flags"),
              QString::fromLatin1(s.flags), QStringLiteral("--rate"), QStringLiteral("29"),
              QStringLiteral("--blocks"), QString::number(s.blocks), QStringLiteral("--count"),
              QString::fromLatin1(s.count), QStringLiteral("--unpaced")});
    if (!vl.waitForStarted(5000) || !vl.waitForReadyRead(5000)) {
        std::fprintf(stderr, "the virtual logger did not start\n");
        return r;
    }
    const QString device = QString::fromLocal8Bit(vl.readLine()).trimmed();

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile ini(dir.filePath(QStringLiteral("loggerc.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=115200\n").arg(device).toUtf8());
    ini.close();
    QStringList boxes;
    Dialogs().ErrorBox = [&](QWidget*, const QString& t) { boxes << t; };
    Dialogs().ShowMessage = [&](QWidget*, const QString& t) { boxes << t; };
    const QString csv = dir.filePath(QStringLiteral("flug.csv"));
    Dialogs().SaveFileName = [&](QWidget*, const QString&, const QString&) { return csv; };

    auto timed = std::make_unique<TimedDevice>(MakeSystemSerialDevice());
    TimedDevice* dev = timed.get();
    TForm1 form(std::move(timed));
    form.show();
    // Until the window is exposed an immediate repaint paints nothing.
    QElapsedTimer wait;
    wait.start();
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (forcedStride > 0) AppState.PlotStride = forcedStride;
    r.stride = AppState.PlotStride;

    form.RunCommand([&] { form.StartbuttonClick(); });
    if (form.LoggerButton->isHidden()) {
        std::fprintf(stderr, "no configuration read: %s\n",
                     qPrintable(boxes.join(QLatin1Char(' '))));
        return r;
    }
    dev->Arm();
    const auto start = Clock::now();
    form.RunCommand([&] { form.Datenlesen(); });
    const auto end = Clock::now();
    r.lastBlock = AppState.LastBlock;

    // The final chart once more on its own, to take it out of the download's time.
    const auto chart0 = Clock::now();
    form.DrawFinalChart();
    r.finalChartMs = Ms(Clock::now() - chart0);
    r.blocksPerSecond = (r.lastBlock + 1) / (Ms(end - dev->First - (Clock::now() - chart0)) / 1000);
    (void)start;

    const auto csv0 = Clock::now();
    form.RunCommand([&] { form.SaveButtonClick(); });
    r.csvMs = Ms(Clock::now() - csv0);
    r.ok = r.lastBlock + 1 == s.blocks && QFile(csv).size() > 0;
    for (const QString& b : boxes)
        std::fprintf(stderr, "  box: %s\n", qPrintable(b));
    form.ComPort1->Close();
    vl.terminate();
    vl.waitForFinished(3000);
    return r;
}
} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetupDialogRunner() = [](QWidget*, ComSettings&) { return false; };
    int runs = 5, stride = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--stride")
            stride = std::atoi(argv[i + 1]);
    }
    const Scenario scenarios[] = {
        {"9-byte blocks (flags 0xFF, count 65535)", "0xFF", 7282, "65535", 9},
        {"2-byte blocks (flags 0x03, count 0)", "0x03", 16384, "0", 2},
    };
    std::printf("platform %s%s, %d runs each\n", qPrintable(QApplication::platformName()),
                qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM") ? " (QT_XCB_NO_MITSHM set)" : "",
                runs);
    for (const Scenario& s : scenarios) {
        std::vector<Run> results;
        for (int i = 0; i < runs; ++i)
            results.push_back(Download(s, stride));
        std::vector<double> rates, charts, csvs;
        for (const Run& r : results) {
            if (!r.ok) {
                std::printf("  a run failed (LastBlock %d)\n", r.lastBlock);
                continue;
            }
            rates.push_back(r.blocksPerSecond);
            charts.push_back(r.finalChartMs);
            csvs.push_back(r.csvMs);
        }
        if (rates.empty()) return 1;
        std::sort(rates.begin(), rates.end());
        std::sort(charts.begin(), charts.end());
        std::sort(csvs.begin(), csvs.end());
        const double median = rates[rates.size() / 2];
        const auto lineRate = [&](int baud) { return baud / 10.0 / s.blockBytes; };
        std::printf("%s, PlotStride %d\n", s.name, results.front().stride);
        std::printf("  blocks/s: median %.0f (min %.0f, max %.0f)\n", median, rates.front(),
                    rates.back());
        std::printf("  line rate 115200 baud: %.0f blocks/s, ratio %.1f\n", lineRate(115200),
                    median / lineRate(115200));
        std::printf("  line rate 256000 baud: %.0f blocks/s, ratio %.1f\n", lineRate(256000),
                    median / lineRate(256000));
        std::printf("  final chart: median %.1f ms; CSV export of %d blocks: median %.1f ms\n",
                    charts[charts.size() / 2], s.blocks, csvs[csvs.size() / 2]);
    }
    std::printf("peak memory (VmHWM): %ld KiB\n", PeakKiB());
    return 0;
}
