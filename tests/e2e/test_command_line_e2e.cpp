// The command line end to end: the built program run with a command, without a display, in a
// working folder of its own whose loggerc.ini names the line, against the virtual logger over a
// pseudo-terminal. It never touches the settings file and writes no file but its output.
#include "e2e/E2eSupport.h"
#include "support/Portable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
using Bytes = std::vector<uint8_t>;

// A logger the test plays itself on a pseudo-terminal of its own: it sends its record a while
// after the program opened the port and then stays silent, whatever it is asked. Through the
// master it also sees the line settings the program set on the terminal.
class QuietLogger {
  public:
    // If no terminal can be had, the constructor returns early with device() still empty and no
    // thread running; the tests assert on device() before they use the logger.
    explicit QuietLogger(Bytes record, int powerOnDelayMs = PowerOnDelayMs)
        : record_(std::move(record)), delayMs_(powerOnDelayMs) {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        // ptsname() returns a pointer to static storage, so the name is copied at once.
        device_ = QString::fromLocal8Bit(ptsname(master_));
        // Opened and closed once, the slave leaves POLLHUP on the master until the program
        // opens it.
        const int slave = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        ::close(slave);
        // serve() reads after each poll, also when the poll merely timed out. A blocking read
        // would hang there: the record would not go out and stop_ would go unseen.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Started in the constructor's body, when the members are initialised, including those
        // declared after thread_. The thread uses master_, so this has to follow the setup of the
        // terminal.
        thread_ = std::thread([this] { serve(); });
    }
    ~QuietLogger() {
        // The order matters: the thread polls and reads master_, so it must have ended before the
        // descriptor is closed. Its passes wait about 5 ms, so the join is short.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (master_ >= 0) ::close(master_);
    }
    // The thread holds `this` and the destructor closes the descriptor, so the object can neither
    // be copied nor moved; who needs to hand it around keeps it in a unique_ptr.
    QuietLogger(const QuietLogger&) = delete;
    QuietLogger& operator=(const QuietLogger&) = delete;

    // Written by the constructor alone, before the thread starts, so it needs no lock.
    const QString& device() const { return device_; }
    // What the program sent, once at least `count` bytes came or the wait ran out: the bytes
    // a program writes just before it ends reach the terminal's other side a little later.
    Bytes received(size_t count = 0) const {
        std::unique_lock lock(mutex_);
        // With a count of 0 the condition holds at once and nothing is waited for. After ten
        // seconds without enough bytes the shorter list is returned, so the caller's comparison
        // shows what did come.
        arrived_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return received_.size() >= count; });
        // A copy, made while the lock is still held, since serve() may be appending.
        return received_;
    }
    // The terminal's settings while the program had it open.
    std::optional<termios> lineSettings() const {
        // Empty until serve() has seen the port open for 100 ms; a caller has to check it before
        // reading the fields.
        std::lock_guard lock(mutex_);
        return settings_;
    }

  private:
    // Runs on the thread. Each pass finds out whether the program has the terminal open, collects
    // what it sent, takes the line settings once and sends the record when its time has come.
    void serve() {
        // Time since the program opened the port; empty while the port is closed.
        std::optional<QElapsedTimer> open;
        bool sent = false;
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, 5);
            // A hangup together with POLLIN means the program has closed the port but bytes of it
            // are still waiting. Those are read first; only a hangup with nothing left counts as
            // closed, so the last bytes before the program's end are not lost.
            if (p.revents & POLLHUP && !(p.revents & POLLIN)) {
                open.reset(); // closed, or not opened yet: the next opening starts over
                sent = false;
                // While the slave is closed poll() returns at once with POLLHUP, so without this
                // sleep the loop would spin.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The first pass without a bare hangup is taken as the moment of opening; both delays
            // below count from here.
            if (!open) open.emplace().start();
            uint8_t buf[256];
            // Returns -1 when nothing is waiting, which the check of n below passes over.
            const ssize_t n = ::read(master_, buf, sizeof buf);
            // Taken after the read and held to the end of the pass: it guards received_ and
            // settings_ against the getters, which run on the test's thread.
            std::lock_guard lock(mutex_);
            if (n > 0) {
                received_.insert(received_.end(), buf, buf + n);
                arrived_.notify_all();
            }
            // By now the program has set the line up.
            if (!settings_ && open->elapsed() >= 100) {
                // Taken once and kept, even if the program opens the port again later. If
                // tcgetattr fails, settings_ stays empty and the next pass tries again.
                termios t{};
                if (tcgetattr(master_, &t) == 0) settings_ = t;
            }
            if (!sent && open->elapsed() >= delayMs_) {
                // Once per opening: the flag is set when the whole record went out, and a hangup
                // clears it, so the next opening gets the record again.
                sent = ::write(master_, record_.data(), record_.size()) == ssize_t(record_.size());
            }
        }
    }

    Bytes record_;
    // Counted from the opening that serve() noticed, not from the construction of the logger.
    int delayMs_;
    int master_ = -1;
    // Stays empty when no terminal could be set up.
    QString device_;
    std::thread thread_;
    // Atomic because the destructor sets it while serve() reads it without the mutex.
    std::atomic<bool> stop_{false};
    // Mutable, like the condition variable, so that the const getters can lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Bytes received_;
    std::optional<termios> settings_;
};

// What read-config prints for a record; channels are RC1 to RC4, Höhe, Speed, AD2 as "+" or "-".
QString readText(const char* record, bool telemetry, const char* channels, const char* rate,
                 int count) {
    // Indexes 0 to 3 are RC1 to RC4, 4 is Höhe, 5 Speed, 6 AD2, so the string needs seven
    // characters; the length is not checked. "+---+++" gives RC1, Höhe, Speed and AD2 "ja" and RC2
    // to RC4 "nein".
    const auto yes = [&](int i) {
        return channels[i] == '+' ? QStringLiteral("ja") : QStringLiteral("nein");
    };
    QString t = QStringLiteral("Konfiguration empfangen : %1\n").arg(QString::fromLatin1(record));
    t += QStringLiteral("Telemetrie: %1\n")
             .arg(telemetry ? QStringLiteral("ja") : QStringLiteral("nein"));
    // The printed order differs from the order in the string: the three channels at its end come
    // first, then RC1 to RC4.
    t += QStringLiteral("Höhe:       %1\nSpeed:      %2\nAD2:        %3\n")
             .arg(yes(4), yes(5), yes(6));
    for (int i = 0; i < 4; ++i)
        t += QStringLiteral("RC%1:        %2\n").arg(i + 1).arg(yes(i));
    // The count is passed in and not worked out from the record, so the two have to agree: the
    // callers give 3 for a record ending in "0 3" and 0 for one ending in "0 0".
    t += QStringLiteral("Abtastrate: %1\nDaten:      %2\n").arg(QString::fromUtf8(rate)).arg(count);
    return t;
}

} // namespace

TEST(CommandLineE2E, HelpAndVersionNeedNoLoggerAndNoDisplay) {
    // The settings name a port that does not exist, so a run that tried to open it could not end
    // with status 0.
    CommandLine cl(MissingDevice);
    for (const char* option : {"--help", "-h"}) {
        cl.run({QString::fromLatin1(option)});
        EXPECT_EQ(cl.status, 0) << cl.report();
        // Only the first line and some key words are fixed, so the rest of the help text can
        // change without touching the test.
        EXPECT_TRUE(cl.out.startsWith(QStringLiteral("Aufruf: wolkenbuch [BEFEHL] [OPTIONEN]\n")))
            << cl.report();
        for (const char* word : {"read-config", "write-config", "download", "--port", "--force",
                                 "0,15 s | 0,25 s | 0,5 s | 1 s | 5 s"})
            EXPECT_TRUE(cl.out.contains(QString::fromUtf8(word))) << word;
        EXPECT_TRUE(cl.err.isEmpty()) << cl.report();
    }
    for (const char* option : {"--version", "-v"}) {
        cl.run({QString::fromLatin1(option)});
        EXPECT_EQ(cl.status, 0) << cl.report();
        // The shape of the version is checked, not its number, so a new release does not break the
        // test.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^wolkenbuch \\d+\\.\\d+\\.\\d+\\n$"))
                        .match(cl.out)
                        .hasMatch())
            << cl.report();
    }
    EXPECT_TRUE(cl.leftOnly({}));
}

// A wrong call is refused before the port is opened.
TEST(CommandLineE2E, WrongCallsAreRefusedBeforeThePortOpens) {
    // A working logger stands ready although no run may reach it: it counts the openings of its
    // port, which is how the last check knows that there were none.
    VirtualLogger vl(loggerArgs({}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    // For the case that names a folder as its output file; it has to be in the list of what is
    // left at the end.
    QDir(cl.dir()).mkdir(QStringLiteral("ordner"));
    // Status 64 goes with a call that is wrong as typed, 73 with an output file that cannot be
    // made. The ranges here fail without a recording: 20 to 10 runs backwards, and -1 and 16384
    // lie just outside 0 to 16383.
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"fliegen"}, 64, "Unbekannter Befehl „fliegen“."},
        {{"read-config", "download"}, 64, "Genau ein Befehl wird erwartet."},
        {{"read-config", "jetzt"},
         64,
         "read-config nimmt keine weiteren Wörter: „jetzt“ ist zu viel."},
        {{"download", "flug.csv"},
         64,
         "„flug.csv“ ist zu viel: die Datei für den Flug steht nach --output."},
        // An option of the commands alone does not open the window and drop the option.
        {{"--port", "/dev/ttyS0"}, 64, "Genau ein Befehl wird erwartet."},
        {{"read-config", "--bogus"}, 64, "bogus"},
        {{"read-config", "--port", "../etc/passwd"}, 64, "„../etc/passwd“ ist kein Name"},
        {{"write-config", "--channels", "rc1"},
         64,
         "write-config braucht --channels und --interval."},
        {{"write-config", "--channels", "telemetrie,rc1", "--interval", "1 s"},
         64,
         "--channels: eine mit Kommas getrennte Liste aus hoehe, speed, ad2, rc1, rc2, rc3, rc4, "
         "oder telemetrie allein."},
        {{"write-config", "--channels", "rc5", "--interval", "1 s"}, 64, "--channels:"},
        {{"write-config", "--channels", "rc1", "--interval", "2 s"},
         64,
         "--interval: eine dieser Abtastraten: 0,15 s, 0,25 s, 0,5 s, 1 s, 5 s."},
        {{"download"}, 64, "download braucht --output DATEI.csv."},
        {{"download", "-o", "f.csv", "--from", "20", "--to", "10"},
         64,
         "--from darf nicht hinter --to liegen."},
        {{"download", "-o", "f.csv", "--from", "-1"},
         64,
         "--from: eine Blocknummer von 0 bis 16383."},
        {{"download", "-o", "f.csv", "--to", "16384"},
         64,
         "--to: eine Blocknummer von 0 bis 16383."},
        {{"download", "-o", "ordner", "--force"}, 73, "„ordner“ ist ein Ordner."},
        {{"download", "-o", "fehlt/f.csv"}, 73, "Den Ordner"},
        // Options as typed, dashes and all; none of them opens the window.
        {{"--helpx"}, 64, "Unbekannte Option „--helpx“."},
        {{"read-config", "--bogus"}, 64, "Unbekannte Option „--bogus“."},
        {{"-x", "read-config"}, 64, "Unbekannte Option „-x“."},
        {{"--version", "extra"}, 64, "--version steht allein."},
        {{"download", "-o", "a.csv", "-o", "b.csv"}, 64, "--output ist mehr als einmal angegeben."},
        // The name passes every look; only trying to make the file shows it cannot be.
        {{"download", "-o", "/proc/x.csv"}, 73, "„/proc/x.csv“ lässt sich nicht schreiben: "},
    };
    // The calls run one after the other in the same folder, so a file that one of them leaves
    // behind shows in the check after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        cl.run(c.args);
        EXPECT_EQ(cl.status, c.status) << cl.report();
        EXPECT_TRUE(cl.err.contains(QString::fromUtf8(c.says))) << cl.report();
        // The pointer to --help is required only where the call itself was mistyped.
        if (c.status == 64) {
            EXPECT_TRUE(cl.err.endsWith(QStringLiteral("Mehr mit: wolkenbuch --help\n")));
        }
        // A refusal leaves standard output empty, so a script reading it gets no error text as
        // data.
        EXPECT_TRUE(cl.out.isEmpty()) << cl.report();
    }
    EXPECT_TRUE(cl.leftOnly({QStringLiteral("ordner")}));
    EXPECT_EQ(vl.CountEvents("connect"), 0u) << vl.LogText();
}

// Every run ends with the status that says what answered; nothing but the settings file is left
// in the folder. The runs go side by side. (No logger at all: with the window's babbling line.)
TEST(CommandLineE2E, ExitStatusSaysWhatAnswered) {
    // Logger is a VirtualLogger started with the case's arguments, Quiet a QuietLogger that falls
    // silent after its record, Missing a port that does not exist.
    enum class Line { Logger, Quiet, Missing };
    // Shared by the current and the older model: the same record must print the same text, and
    // just the message on standard error tells them apart.
    const QString withRecord15 = readText("15 12 0 3", false, "----+++", "0,5 s", 3);
    const struct {
        const char* name;
        Line line;
        Strings logger;
        QStringList args;
        int status;
        QString out;      // all of standard output
        const char* says; // on standard error
        // Empty where the program must not send: to a Palm-Pilot, and after a record that did not
        // arrive whole.
        Bytes sent;       // what the logger received
    } cases[] = {
        {"read",
         Line::Logger,
         {"--record", "15,12,0,3"},
         {"read-config"},
         0,
         withRecord15,
         "Logger einschalten (Wartezeit gut 8 Sekunden) ...\n",
         recordAnswer()},
        {"read from the older logger",
         Line::Logger,
         {"--model", "old", "--record", "15,12,0,3"},
         {"read-config"},
         0,
         withRecord15,
         "alten Logger erkannt\n",
         recordAnswer()},
        {"read in telemetry mode",
         Line::Logger,
         {"--record", "14,158,0,0"},
         {"read-config"},
         0,
         readText("14 158 0 0", true, "----+++", "5 s", 0),
         "",
         recordAnswer()},
        {"read from a Palm-Pilot",
         Line::Logger,
         {"--model", "palm"},
         {"read-config"},
         3,
         {},
         "Ein Palm-Pilot oder Tasten-Logger sendet seine Daten ohne Konfiguration",
         {}},
        {"read from a port that is not there",
         Line::Missing,
         {},
         {"read-config"},
         1,
         {},
         "gibt es nicht. Ist der Adapter eingesteckt? Sonst die Schnittstelle des Loggers wählen "
         "(im Fenster mit der Setup-Taste, auf der Befehlszeile mit --port).\n"
         "Unable to open com port (system error 2: No such file or directory)\n",
         {}},
        {"download from a logger that sends nothing",
         Line::Quiet,
         {},
         {"download", "-o", "f.csv"},
         2,
         {},
         "keine Daten empfangen: Der Logger hat keine Aufzeichnung gesendet.\n",
         [] {
             // A download answers the record as read-config does and then sends one more byte,
             // 0x53. The case in telemetry mode expects the answer alone, since that download has
             // to stop before this byte.
             Bytes b = recordAnswer();
             b.push_back(0x53);
             return b;
         }()},
        {"download in telemetry mode",
         Line::Logger,
         {"--record", "14,12,0,3"},
         {"download", "-o", "f.csv"},
         3,
         {},
         "Der Logger ist im Telemetrie-Modus und hat keine Aufzeichnung zum Herunterladen.",
         recordAnswer()},
        // Cut after two bytes: once taken for telemetry mode from repeated bytes.
        {"read of a record cut short",
         Line::Logger,
         {"--record", "12,12,0,3", "--cut-record", "2"},
         {"read-config"},
         2,
         {},
         "Konfiguration unvollständig (2 von 4 Bytes) - Logger aus- und wieder einschalten\n",
         {}},
        {"download after a record cut after its first byte",
         Line::Logger,
         {"--record", "15,12,0,3", "--cut-record", "1"},
         {"download", "-o", "f.csv"},
         2,
         {},
         "Konfiguration unvollständig (1 von 4 Bytes) - Logger aus- und wieder einschalten\n",
         {}},
        {"download whose header is cut short",
         Line::Logger,
         {"--pause", "header:5:1500"},
         {"download", "-o", "f.csv"},
         2,
         {},
         "keine Daten empfangen: Kopf unvollständig (5 von 8 Bytes)\n",
         [] {
             // The request went out in full here too; it is the reply that breaks off, after 5 of
             // its 8 bytes.
             Bytes b = recordAnswer();
             b.push_back(0x53);
             return b;
         }()},
    };
    // The members are destroyed in reverse order, so the command line goes before the logger it
    // talks to. Both loggers are held by pointer, which lets a Run move into the vector while
    // QuietLogger's thread keeps its `this`.
    struct Run {
        std::unique_ptr<VirtualLogger> vl;
        std::unique_ptr<QuietLogger> quiet;
        // The default serves Line::Missing, which therefore needs no branch below.
        QString device = MissingDevice;
        std::unique_ptr<CommandLine> cl;
    };
    std::vector<Run> runs;
    // The programs are started here and awaited in the second loop, so their waits for the logger
    // overlap instead of adding up.
    for (const auto& c : cases) {
        Run r;
        if (c.line == Line::Logger) {
            r.vl = std::make_unique<VirtualLogger>(loggerArgs(c.logger));
            ASSERT_TRUE(r.vl->Started()) << c.name << ": " << r.vl->Error();
            r.device = QString::fromStdString(r.vl->DevicePath());
        } else if (c.line == Line::Quiet) {
            // A complete record, so the download gets past it and then waits in vain for the
            // recording.
            r.quiet = std::make_unique<QuietLogger>(Bytes{15, 12, 0, 3});
            ASSERT_FALSE(r.quiet->device().isEmpty()) << c.name;
            r.device = r.quiet->device();
        }
        r.cl = std::make_unique<CommandLine>(r.device);
        r.cl->start(c.args);
        runs.push_back(std::move(r));
    }
    // Each case has pushed exactly one run, so the same index fits both lists.
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        Run& r = runs[i];
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(r.cl->finish());
        EXPECT_EQ(r.cl->status, c.status) << r.cl->report();
        // Standard output must match to the letter, while standard error only has to contain the
        // message, as the prompt and other lines may stand around it.
        EXPECT_EQ(r.cl->out, c.out) << r.cl->report();
        EXPECT_TRUE(r.cl->err.contains(QString::fromUtf8(c.says))) << r.cl->report();
        EXPECT_TRUE(r.cl->leftOnly({})) << r.cl->report();
        if (r.vl) {
            // The program has ended, but its last bytes may still be on their way through the
            // terminal. The result of the wait is not checked, because the comparison below fails
            // with the logger's log if bytes are missing.
            r.vl->WaitReceived(c.sent.size(), 1000);
            EXPECT_EQ(r.vl->Received(), c.sent) << r.vl->LogText();
        }
        if (r.quiet) {
            EXPECT_EQ(r.quiet->received(c.sent.size()), c.sent);
        }
    }
}

// The port comes from --port, everything else about the line from loggerc.ini.
TEST(CommandLineE2E, PortOptionReplacesOnlyThePort) {
    QuietLogger quiet(Bytes{15, 12, 0, 3});
    ASSERT_FALSE(quiet.device().isEmpty());
    // The settings name a missing port, 57600 baud and two stop bits. The first run has to fail on
    // that port; the second can succeed only through --port, and must still use the speed and the
    // stop bits from the file.
    CommandLine cl(MissingDevice, 57600, "StopBits=2\n");
    cl.run({QStringLiteral("read-config")});
    EXPECT_EQ(cl.status, 1) << cl.report();
    EXPECT_TRUE(cl.err.contains(QStringLiteral("Unable to open com port"))) << cl.report();

    cl.run({QStringLiteral("read-config"), QStringLiteral("--port"), quiet.device()});
    EXPECT_EQ(cl.status, 0) << cl.report();
    EXPECT_EQ(cl.out, readText("15 12 0 3", false, "----+++", "0,5 s", 3)) << cl.report();
    // A pseudo-terminal carries the bytes whatever speed is set, so a wrong speed would not show
    // in the output. The settings have to be read from the terminal itself.
    const std::optional<termios> line = quiet.lineSettings();
    ASSERT_TRUE(line);
    EXPECT_EQ(cfgetospeed(&*line), speed_t(B57600));
    // CSTOPB set means two stop bits.
    EXPECT_TRUE(line->c_cflag & CSTOPB);
    EXPECT_EQ(quiet.received(recordAnswer().size()), recordAnswer());
    EXPECT_TRUE(cl.leftOnly({}));
}

// Run from a folder without settings, the command line takes the user's configuration folder's.
TEST(CommandLineE2E, SettingsFromTheConfigurationFolder) {
    QuietLogger quiet(Bytes{15, 12, 0, 3});
    ASSERT_FALSE(quiet.device().isEmpty());
    CommandLine cl(MissingDevice);
    // XDG_CONFIG_HOME must be set for the test: if it were empty, the path would be /wolkenbuch at
    // the root.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/wolkenbuch");
    ASSERT_TRUE(QDir().mkpath(config));
    QFile ini(config + QStringLiteral("/loggerc.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[ComPort1]\nPort=" + quiet.device().toUtf8() + "\nBaudRate=57600\n");
    // Closed before the run, so the lines are written out when the program reads them.
    ini.close();
    // The working folder's own settings name the missing port; with them gone the program has to
    // look in the configuration folder.
    QFile::remove(cl.path(QStringLiteral("loggerc.ini")));
    cl.run({QStringLiteral("read-config")});
    // Removed before the first check, so that a failing assertion cannot leave these settings
    // behind for other tests.
    ini.remove();
    EXPECT_EQ(cl.status, 0) << cl.report();
    const std::optional<termios> line = quiet.lineSettings();
    ASSERT_TRUE(line);
    EXPECT_EQ(cfgetospeed(&*line), speed_t(B57600));
    EXPECT_FALSE(QFile::exists(cl.path(QStringLiteral("loggerc.ini")))); // nothing stored
}

// The same choice of channels and rate goes to the logger as the same bytes from the window's
// boxes and from the command line's options; the command line prints the read-back.
TEST(CommandLineE2E, WriteSendsWhatTheWindowSends) {
    // Both sides start from record 15, where Höhe, Speed and AD2 are on. The window's clicks
    // change that state, while --channels names the full choice. So the third case needs four
    // clicks for three channels: Speed and AD2 go off, RC3 and RC4 come on, and 0x0F becomes 0xC3.
    // The options are also spelt loosely on purpose: "0.15", "1s", capitals, a space after a
    // comma.
    const struct {
        std::vector<const char*> clicked; // the window's boxes, by name
        // Index into RadioGroup1, which follows the order of the rates from 0,15 s (0) to 5 s (4).
        int rateItem;
        const char* channels;
        const char* interval;
        uint8_t flags, rate;
        // The count is 0 although the logger started with 3, because a write sends 0 for the last
        // two bytes of the record.
        QString readBack;
    } cases[] = {
        {{"CheckBox1"},
         4,
         "hoehe,speed,ad2,rc1",
         "5 s",
         0x1F,
         158,
         readText("31 158 0 0", false, "+---+++", "5 s", 0)},
        {{"CheckBox8"},
         0,
         "telemetrie",
         "0.15",
         0x0E,
         1,
         readText("14 1 0 0", true, "----+++", "0,15 s", 0)},
        {{"CheckBox6", "CheckBox7", "CheckBox3", "CheckBox4"},
         3,
         "Höhe, rc3,RC4",
         "1s",
         0xC3,
         29,
         readText("195 29 0 0", false, "--+++--", "1 s", 0)},
    };
    const Strings args = {"--record", "15,12,0,3"};
    // The command lines run meanwhile, each against a logger of its own.
    std::vector<std::unique_ptr<VirtualLogger>> loggers;
    std::vector<std::unique_ptr<CommandLine>> runs;
    // Started before the window's part, so they finish while the windows are being clicked; the
    // results are fetched case by case below.
    for (const auto& c : cases) {
        loggers.push_back(std::make_unique<VirtualLogger>(loggerArgs(args)));
        ASSERT_TRUE(loggers.back()->Started()) << loggers.back()->Error();
        runs.push_back(
            std::make_unique<CommandLine>(QString::fromStdString(loggers.back()->DevicePath())));
        runs.back()->start({QStringLiteral("write-config"), QStringLiteral("--channels"),
                            QString::fromUtf8(c.channels), QStringLiteral("--interval"),
                            QString::fromUtf8(c.interval)});
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.channels);
        // After the answer to the record come 0x63, the four bytes of the new record and eleven
        // bytes of 0xFF. The first case sends 63 1F 9E 00 00 and then the eleven FF.
        const Bytes expected = [&] {
            Bytes b = recordAnswer();
            for (uint8_t x : {uint8_t(0x63), c.flags, c.rate, uint8_t(0), uint8_t(0)})
                b.push_back(x);
            b.insert(b.end(), 11, 0xFF);
            return b;
        }();

        WindowOnLogger w(loggerArgs(args));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        TForm1& f = w.form();
        h.click(f.Startbutton);
        // The clicks below change what the record has set, so they have to wait until the record
        // was received and answered.
        ASSERT_TRUE(w.vl.WaitEvent("answer", 2000)) << w.vl.LogText();
        for (const char* name : c.clicked)
            h.click(f.findChild<QAbstractButton*>(QString::fromLatin1(name)));
        h.click(f.RadioGroup1->items[c.rateItem]);
        h.click(f.SchreibButton1);
        EXPECT_NO_BOXES(h);
        ASSERT_TRUE(w.vl.WaitReceived(expected.size(), 2000)) << w.vl.LogText();
        EXPECT_EQ(w.vl.Received(), expected);

        CommandLine& cl = *runs[i];
        VirtualLogger& vl = *loggers[i];
        EXPECT_TRUE(cl.finish());
        EXPECT_EQ(cl.status, 0) << cl.report();
        vl.WaitReceived(expected.size(), 1000);
        // Compared with what the window really sent, not with the expected bytes again.
        EXPECT_EQ(vl.Received(), w.vl.Received()) << vl.LogText();
        EXPECT_EQ(cl.out, c.readBack) << cl.report();
        // The bytes are printed in decimal: 0xC3 and 29 appear as "Schreibe 195 29 0 0 ...".
        EXPECT_TRUE(cl.err.contains(
            QStringLiteral("Schreibe %1 %2 0 0 ...\n").arg(int(c.flags)).arg(int(c.rate))))
            << cl.report();
        EXPECT_TRUE(cl.leftOnly({}));
    }
}

// The window's save button and the command line write the same file for the same flight from
// the same logger, and both equal the recording; so do the archives both made of it.
TEST(CommandLineE2E, DownloadWritesWhatTheWindowSaves) {
    const struct {
        const char* model;
        const char* flags;
        int blocks;
        const char* record;
    } cases[] = {
        {"current", "0xFF", 300, "255,29,0,3"},
        {"palm", "0x1F", 200, "0,255,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const bool palm = std::string(c.model) == "palm";
        // Outside the command line's working folder, so that these files do not count in
        // leftOnly().
        QTemporaryDir out;
        const QString recording = out.filePath(QStringLiteral("recording.csv"));
        const QString saved = out.filePath(QStringLiteral("saved.csv"));
        // The virtual logger writes its own copy of the flight with --dump-csv; it is the
        // reference that neither the window nor the command line had a hand in.
        WindowOnLogger w(loggerArgs({"--model", c.model, "--flags", c.flags, "--blocks",
                                     std::to_string(c.blocks), "--seed", "11", "--extra", "9,8,7,6",
                                     "--record", c.record, "--dump-csv", recording.toStdString()}));
        ASSERT_WINDOW_ON_LOGGER(w);
        // A Palm-Pilot sends its data without a configuration, so its flight comes in through the
        // start button; the current model has to be asked with LoggerButton.
        w.h->click(palm ? w.form().Startbutton : w.form().LoggerButton);
        ASSERT_TRUE(w.form().SaveButton->isEnabled());
        // The file name the save dialog will answer with; it has to be set before the click.
        w.h->boxes.saveAnswer = saved;
        w.h->click(w.form().SaveButton);
        EXPECT_NO_BOXES(*w.h);
        // Read while the form still exists, as the harness is taken down two lines further on.
        const QString fromWindowArchive = windowArchived(w.form());
        EXPECT_FALSE(fromWindowArchive.isEmpty()) << w.form().archiveLabel->text().toStdString();
        // The window has to let go of the port before the command line opens it. Waiting for the
        // disconnect makes sure the logger takes the next opening as a new one.
        w.h.reset();
        ASSERT_TRUE(w.vl.WaitEvent("disconnect", 2000));

        CommandLine cl(QString::fromStdString(w.vl.DevicePath()));
        cl.run(
            {QStringLiteral("download"), QStringLiteral("--output"), QStringLiteral("flug.csv")});
        EXPECT_EQ(cl.status, 0) << cl.report();
        const QString archived = commandLineArchived(cl.out);
        EXPECT_FALSE(archived.isEmpty()) << cl.report();
        // arg() fills the lowest number left, so the values go in as %1, %2, %3 although %3 stands
        // before %2 in the text. 300 blocks give "300 Blöcke empfangen, 300 angekündigt" and
        // "Blöcke 0 bis 299". The path goes in last, so a percent sign in it is not taken for a
        // placeholder.
        EXPECT_EQ(cl.out, QStringLiteral("%1 Blöcke empfangen, %1 angekündigt\n"
                                         "Archiviert: %3\n"
                                         "Gespeichert: flug.csv (Blöcke 0 bis %2)\n")
                              .arg(c.blocks)
                              .arg(c.blocks - 1)
                              .arg(archived))
            << cl.report();
        const QByteArray fromWindow = readFile(saved);
        EXPECT_EQ(readFile(cl.path(QStringLiteral("flug.csv"))), fromWindow);
        EXPECT_EQ(fromWindow, readFile(recording));
        EXPECT_EQ(readFile(fromWindowArchive), fromWindow);
        EXPECT_EQ(readFile(archived), fromWindow);
        EXPECT_TRUE(cl.leftOnly({QStringLiteral("flug.csv")}));
    }
}

// --from and --to (counted from 0, both included) are checked against the last block received;
// a range that does not fit saves nothing. Each download is archived whole, also when its range
// is refused; the runs end in the same second and each keeps its own archive.
TEST(CommandLineE2E, DownloadRanges) {
    // The recording has 50 blocks, numbered 0 to 49. A missing --from means 0 and a missing --to
    // the last block received, so "--from 49" saves one block and "--from 50" is reported as the
    // range 50 to 49.
    const struct {
        QStringList range;
        int status;
        // Not looked at when the range is refused.
        int first, last;  // the blocks saved
        const char* says; // on standard error
    } cases[] = {
        {{"--from", "10", "--to", "19"}, 0, 10, 19, ""},
        {{"--from", "49"}, 0, 49, 49, ""},
        {{"--to", "0"}, 0, 0, 0, ""},
        {{"--to", "50"},
         65,
         0,
         0,
         "Der Bereich 0 bis 50 passt nicht zur Aufzeichnung (Blöcke 0 bis 49); nichts "
         "gespeichert."},
        {{"--from", "50"}, 65, 0, 0, "Der Bereich 50 bis 49 passt nicht zur Aufzeichnung"},
    };
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    std::vector<std::unique_ptr<VirtualLogger>> loggers;
    std::vector<std::unique_ptr<CommandLine>> runs;
    for (const auto& c : cases) {
        // The loggers write their recording to the same path. That works because seed, flags and
        // number of blocks are equal, so the contents are too.
        loggers.push_back(std::make_unique<VirtualLogger>(
            loggerArgs({"--flags", "0x1F", "--blocks", "50", "--seed", "9", "--dump-csv",
                        recording.toStdString()})));
        ASSERT_TRUE(loggers.back()->Started()) << loggers.back()->Error();
        runs.push_back(
            std::make_unique<CommandLine>(QString::fromStdString(loggers.back()->DevicePath())));
        // The same relative name in each run, as every command line has a folder of its own.
        runs.back()->start(QStringList{QStringLiteral("download"), QStringLiteral("-o"),
                                       QStringLiteral("teil.csv")} +
                           c.range);
    }
    // The archive paths seen so far; a path that turns up twice means one run has taken another's
    // archive.
    QStringList archives;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.range.join(QLatin1Char(' ')).toStdString());
        CommandLine& cl = *runs[i];
        EXPECT_TRUE(cl.finish());
        EXPECT_EQ(cl.status, c.status) << cl.report();
        EXPECT_TRUE(cl.err.contains(QString::fromUtf8(c.says))) << cl.report();
        const QString archived = commandLineArchived(cl.out);
        EXPECT_FALSE(archives.contains(archived)) << cl.report();
        archives << archived;
        // The archive holds the 50 blocks whatever range was asked for.
        EXPECT_EQ(readFile(archived), readFile(recording));
        QString said =
            QStringLiteral("50 Blöcke empfangen, 50 angekündigt\nArchiviert: %1\n").arg(archived);
        // When the range is refused, standard output ends after the archive's line; the reason is
        // on standard error.
        if (c.status == 0) {
            said += QStringLiteral("Gespeichert: teil.csv (Blöcke %1 bis %2)\n")
                        .arg(c.first)
                        .arg(c.last);
            // For 10 to 19 these are ten blocks cut from the recording.
            EXPECT_EQ(readFile(cl.path(QStringLiteral("teil.csv"))),
                      exportOf(readFile(recording), c.first, c.last, 50));
            EXPECT_TRUE(cl.leftOnly({QStringLiteral("teil.csv")}));
        } else {
            EXPECT_TRUE(cl.leftOnly({}));
        }
        EXPECT_EQ(cl.out, said) << cl.report();
    }
}

// An existing file is replaced only with --force, and refused before the port is opened.
TEST(CommandLineE2E, DownloadReplacesAFileOnlyWhenForced) {
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    VirtualLogger vl(
        loggerArgs({"--flags", "0x07", "--blocks", "60", "--dump-csv", recording.toStdString()}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    // Known contents, so that the refused run can be shown to have left the file untouched.
    cl.writeFile(QStringLiteral("flug.csv"), "alt");
    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("flug.csv")});
    EXPECT_EQ(cl.status, 73) << cl.report();
    EXPECT_TRUE(cl.err.contains(
        QStringLiteral("„flug.csv“ gibt es schon; mit --force wird die Datei ersetzt.")))
        << cl.report();
    EXPECT_EQ(readFile(cl.path(QStringLiteral("flug.csv"))), "alt");
    EXPECT_EQ(vl.CountEvents("connect"), 0u);

    // The same call with --force. The file must then equal the recording, so nothing of the old
    // contents remains, and no second file may be left beside it.
    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("flug.csv"),
            QStringLiteral("--force")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    EXPECT_EQ(readFile(cl.path(QStringLiteral("flug.csv"))), readFile(recording));
    EXPECT_TRUE(cl.leftOnly({QStringLiteral("flug.csv")}));
}

// A logger switched off early, inside a block: the whole blocks are saved and archived as they
// were recorded, the block it cut is named and dropped, and the summary says the transfer was
// short.
TEST(CommandLineE2E, DownloadCutShortSaysSo) {
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    // A block is two bytes with these flags. The logger sends 30 whole blocks and one byte of the
    // next, which gives "1 von 2 Bytes" in the summary.
    VirtualLogger vl(loggerArgs({"--flags", "0x03", "--blocks", "100", "--switch-off-after-blocks",
                                 "30", "--mid-block", "--dump-csv", recording.toStdString()}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("kurz.csv")});
    // A short transfer still counts as a success, since the whole blocks were saved; the summary
    // is what tells the user.
    EXPECT_EQ(cl.status, 0) << cl.report();
    const QString archived = commandLineArchived(cl.out);
    EXPECT_EQ(cl.out, QStringLiteral("30 Blöcke empfangen, 100 angekündigt\n"
                                     "Der letzte Block kam unvollständig (1 von 2 Bytes) und ist "
                                     "nicht gespeichert.\n"
                                     "Die Übertragung endete vorzeitig.\n"
                                     "Archiviert: %1\n"
                                     "Gespeichert: kurz.csv (Blöcke 0 bis 29)\n")
                          .arg(archived))
        << cl.report();
    const QByteArray saved = readFile(cl.path(QStringLiteral("kurz.csv")));
    // The last number is the count of blocks received, 30, not the 100 that were announced.
    EXPECT_EQ(saved, exportOf(readFile(recording), 0, 29, 30));
    EXPECT_EQ(readFile(archived), saved);
    EXPECT_TRUE(cl.leftOnly({QStringLiteral("kurz.csv")}));
}

// What a user reads on standard error: the prompt and the progress, nothing meant for the
// window's status bar. --no-archive keeps the download out of the archive.
TEST(CommandLineE2E, StandardErrorHoldsThePromptAndTheProgressOnly) {
    VirtualLogger vl(loggerArgs({"--flags", "0x1F", "--blocks", "150", "--seed", "4711"}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    const QString prompt = QStringLiteral("Logger einschalten (Wartezeit gut 8 Sekunden) ...");
    // A bar of thirty characters, the blocks so far out of 150, and the speed. Anchored at both
    // ends, so stray text on a progress line fails too.
    const QRegularExpression progress(
        QStringLiteral("^\\[[#.]{30}\\] \\d+/150 Blöcke  [\\d.]+ Byte/s$"));

    cl.run({QStringLiteral("read-config")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    // Compared as a whole: reading the configuration prints the prompt and not a word more.
    EXPECT_EQ(cl.err, prompt + QLatin1Char('\n')) << cl.report();

    cl.run({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("flug.csv"),
            QStringLiteral("--no-archive")});
    EXPECT_EQ(cl.status, 0) << cl.report();
    QStringList lines = cl.err.split(QLatin1Char('\n'));
    // The piece after the last line break is empty only if the output ended with one; it is taken
    // off so that the loop sees whole lines.
    EXPECT_EQ(lines.takeLast(), QString()) << cl.report();
    EXPECT_EQ(lines.takeFirst(), prompt) << cl.report();
    // Without this, a download that showed no progress would pass the loop below unnoticed.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_TRUE(progress.match(line).hasMatch()) << line.toStdString();
    EXPECT_EQ(cl.out, QStringLiteral("150 Blöcke empfangen, 150 angekündigt\n"
                                     "Gespeichert: flug.csv (Blöcke 0 bis 149)\n"))
        << cl.report();
    const QByteArray saved = readFile(cl.path(QStringLiteral("flug.csv")));
    // The archive is shared with other runs and need not be empty, so its files are compared by
    // contents. The seed gives this flight contents of its own.
    for (const QFileInfo& f : QDir(commandLineArchive()).entryInfoList(QDir::Files))
        EXPECT_NE(readFile(f.filePath()), saved) << f.fileName().toStdString();
}

// Ctrl+C stops the command like the window's cancel: a download keeps, archives and saves the
// whole blocks that came; a read ends at once.
TEST(CommandLineE2E, InterruptStopsLikeACancel) {
    SKIP_IN_PORTABLE_BUILD("Ctrl+C taken by a thread that waits for it");
    QTemporaryDir out;
    const QString recording = out.filePath(QStringLiteral("recording.csv"));
    // At 9600 baud the 2400 blocks of nine bytes would take 22 s.
    VirtualLogger vl(loggerArgs({"--baud", "9600", "--flags", "0xFF", "--record", "255,12,0,3",
                                 "--blocks", "2400", "--dump-csv", recording.toStdString()}));
    ASSERT_TRUE(vl.Started()) << vl.Error();
    CommandLine cl(QString::fromStdString(vl.DevicePath()));
    cl.start({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("teil.csv")});
    // The interrupt has to fall into the running transfer, not into the wait for the logger.
    ASSERT_TRUE(vl.WaitEvent("stream", 5000)) << vl.LogText();
    // At 9600 baud about 960 bytes come in a second, so this is time for some 40 blocks of nine
    // bytes.
    QThread::msleep(400);
    QElapsedTimer t;
    t.start();
    cl.interrupt();
    EXPECT_TRUE(cl.finish(5000));
    // The remaining blocks would take some 20 s, so an end within this time shows that the
    // interrupt stopped the transfer. The 5000 ms above merely keep a hanging program from
    // blocking the test.
    EXPECT_LT(t.elapsed(), 1500);
    // 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl+C.
    EXPECT_EQ(cl.status, 130) << cl.report();
    // How many blocks came depends on timing, so the two numbers are captured and checked against
    // each other: the last block saved is one below the count.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^(\\d+) Blöcke empfangen, 2400 angekündigt\\n"
                                          "Die Übertragung endete vorzeitig\\.\\n"
                                          "Archiviert: [^\\n]+\\n"
                                          "Gespeichert: teil\\.csv \\(Blöcke 0 bis (\\d+)\\)\\n$"))
            .match(cl.out);
    ASSERT_TRUE(m.hasMatch()) << cl.report();
    const int blocks = m.captured(1).toInt();
    EXPECT_GT(blocks, 0);
    EXPECT_LT(blocks, 2400);
    EXPECT_EQ(m.captured(2).toInt(), blocks - 1);
    // Cut to the blocks that arrived; a block broken off by the interrupt must not be in the file.
    EXPECT_EQ(readFile(cl.path(QStringLiteral("teil.csv"))),
              exportOf(readFile(recording), 0, blocks - 1, blocks));
    EXPECT_EQ(readFile(commandLineArchived(cl.out)), readFile(cl.path(QStringLiteral("teil.csv"))));
    EXPECT_TRUE(vl.WaitEvent("disconnect", 2000));
    EXPECT_TRUE(cl.leftOnly({QStringLiteral("teil.csv")}));

    // The second half interrupts a download that is still waiting for the logger, so there are no
    // blocks to keep.
    VirtualLogger off(loggerArgs({"--power-on", "key"}));
    ASSERT_TRUE(off.Started()) << off.Error();
    CommandLine waiting(QString::fromStdString(off.DevicePath()));
    waiting.start({QStringLiteral("download"), QStringLiteral("-o"), QStringLiteral("f.csv")});
    ASSERT_TRUE(off.WaitEvent("connect", 5000));
    // Gives the program time to get from opening the port into its wait.
    QThread::msleep(500);
    t.restart();
    waiting.interrupt();
    EXPECT_TRUE(waiting.finish(5000));
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_EQ(waiting.status, 130) << waiting.report();
    EXPECT_TRUE(waiting.err.endsWith(QStringLiteral("Abgebrochen.\n"))) << waiting.report();
    // Nothing was received, so there is no summary, and no file either.
    EXPECT_TRUE(waiting.out.isEmpty()) << waiting.report();
    EXPECT_TRUE(waiting.leftOnly({}));
}

// Without a display and without a command, the program says so in German and how to go on
// without one, and ends with status 1 instead of Qt's abort.
TEST(CommandLineE2E, NoDisplaySaysWhatIsMissing) {
    // A null display leaves the variable unset; ":97" names a display on which no server is
    // expected to run.
    const struct {
        const char* display;
        const char* says;
    } cases[] = {
        {nullptr, "Es ist keine Anzeige eingestellt (DISPLAY ist leer)."},
        {":97", "Die Anzeige :97 ist nicht erreichbar."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each of these could give Qt a way to start: a display of either kind, or a platform such
        // as offscreen that needs none. Only the copy for the child is changed, not the test's own
        // environment.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (c.display) env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(WOLKENBUCH_PROGRAM), {});
        // If a window did open, the program would not end by itself, and the test fails here.
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        // An abort would count as a crash, and the exit code below means something only after a
        // normal exit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("wolkenbuch --help"))) << err.toStdString();
        // A word from Qt's own message about a platform plugin that cannot be loaded; the user
        // must not see that text in place of the program's.
        EXPECT_FALSE(err.contains(QStringLiteral("Reinstalling"))) << err.toStdString();
    }
}
