#pragma once
// What the end-to-end tests share: the virtual logger's timing, the window on its device, and
// files and lists as test output.

#include "support/FormHarness.h"
#include "support/VirtualLogger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

// The logger switches itself on after the program's drain (one silent wait of 200 ms) and inside
// its power-on wait, with room for a busy machine.
constexpr int PowerOnDelayMs = 450;
// The baud rate in the program's settings file (a pseudo-terminal does not go by it), and the
// faster pace of the virtual logger, which keeps downloads short but still paced.
constexpr int SettingsBaud = 115200;
constexpr int LoggerBaud = 460800;

// The virtual logger switched on by the delay, paced at LoggerBaud, with more options after.
Strings loggerArgs(const Strings& more, int powerOnDelayMs = PowerOnDelayMs);

QByteArray readFile(const QString& path);
std::string joined(const QStringList& texts);

// A virtual logger and the window on its device.
struct WindowOnLogger {
    VirtualLogger vl;
    std::unique_ptr<FormHarness> h;
    explicit WindowOnLogger(const Strings& args);
    TForm1& form() { return *h->form; }
};

#define ASSERT_WINDOW_ON_LOGGER(w)                                                                 \
    ASSERT_TRUE((w).vl.Started()) << (w).vl.Error();                                               \
    ASSERT_TRUE((w).h)

#define EXPECT_NO_BOXES(h)                                                                         \
    EXPECT_TRUE((h).boxes.errors.isEmpty()) << joined((h).boxes.errors);                           \
    EXPECT_TRUE((h).boxes.messages.isEmpty()) << joined((h).boxes.messages)
