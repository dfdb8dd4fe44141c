#pragma once
// What the end-to-end tests share: the virtual logger's timing, the window on its device, and
// files and lists as test output.

#include "support/FormHarness.h"
#include "support/VirtualLogger.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

// The program's answer to the logger's record: eleven bytes 0xFF.
inline std::vector<uint8_t> recordAnswer() {
    return std::vector<uint8_t>(11, 0xFF);
}

// The logger switches itself on after the program's drain (one silent wait of 200 ms) and inside
// its power-on wait, with room for a busy machine.
constexpr int PowerOnDelayMs = 450;
// The baud rate in the program's settings file (a pseudo-terminal does not go by it), and the
// faster pace of the virtual logger, which keeps downloads short but still paced.
constexpr int SettingsBaud = 115200;
constexpr int LoggerBaud = 460800;

// The virtual logger switched on by the delay, paced at LoggerBaud, with more options after.
Strings loggerArgs(const Strings& more, int powerOnDelayMs = PowerOnDelayMs);

// The virtual logger's arguments with --link link, when a link is given.
Strings withLink(const QString& link, Strings args);

QByteArray readFile(const QString& path);
// An export of blocks first to last of a recording the virtual logger dumped, its header counting
// `count` blocks.
QByteArray exportOf(const QByteArray& recording, int first, int last, int count);
std::string joined(const QStringList& texts);

// A virtual logger and the window on its device, or on a link to it when link is given: a name
// that goes with the logger and that no other logger takes afterwards, as a pseudo-terminal's
// number may be.
struct WindowOnLogger {
    VirtualLogger vl;
    std::unique_ptr<FormHarness> h;
    explicit WindowOnLogger(const Strings& args, const QString& link = {});
    TForm1& form() { return *h->form; }
};

// A device path that is not there.
extern const QString MissingDevice;

// The archive folders under the XDG_DATA_HOME the test main set: the window's, named after this
// test program, and the command line's, which always calls itself "wolkenbuch".
QString windowArchive();
QString commandLineArchive();
// The archive file the window's toolbar names ("Archiviert: Flüge/NAME"), in the window's
// archive; empty when the label names none made from the time just now.
QString windowArchived(const TForm1& form);
// The archive file a command line printed ("Archiviert: PATH"), in the command line's archive;
// empty when it printed none made from the time just now.
QString commandLineArchived(const QString& out);

// A path under /dev for a virtual logger's --link, as /dev/serial/by-id names a real adapter;
// empty where no link can be made there, with the reason in why.
QString deviceLinkPath(std::string& why);

// The program with a command in a working folder of its own, whose loggerc.ini names the device
// (and a section of another program), with no display to fall back on.
class CommandLine {
  public:
    explicit CommandLine(const QString& device, int baud = SettingsBaud,
                         const QByteArray& moreSettings = {});

    void start(const QStringList& args);
    // Waits for the end and takes the output; a program that does not end in time is killed.
    bool finish(int timeoutMs = 30000);
    CommandLine& run(const QStringList& args);
    // Ctrl+C.
    void interrupt();

    QString dir() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    void writeFile(const QString& name, const QByteArray& bytes);
    // The settings file as it was written, and nothing else in the folder but these files.
    bool leftOnly(QStringList files) const;
    // The exit status and the output, for a failed check.
    std::string report() const;

    int status = -1; // -1: ended by a signal, or killed
    QString out, err;

  private:
    QTemporaryDir dir_;
    QByteArray ini_;
    QProcess process_;
};

#define ASSERT_WINDOW_ON_LOGGER(w)                                                                 \
    ASSERT_TRUE((w).vl.Started()) << (w).vl.Error();                                               \
    ASSERT_TRUE((w).h)

#define EXPECT_NO_BOXES(h)                                                                         \
    EXPECT_TRUE((h).boxes.errors.isEmpty()) << joined((h).boxes.errors);                           \
    EXPECT_TRUE((h).boxes.messages.isEmpty()) << joined((h).boxes.messages)
