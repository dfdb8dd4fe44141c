// The logger link end to end: the window on the system's serial port, talking
// to the virtual logger over a pseudo-terminal.
#include "link/LinkProtocol.h"
#include "support/LinkHarness.h"
#include "support/VirtualLogger.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<uint8_t>;
// This is the exact text of panel 1 when a search ends without a logger; the comparison is for
// equality, so a changed wording or umlaut fails the test.
const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");

// The emulator switches the logger on this long after the program opened the port:
// after the drain, inside the power-on wait.
std::vector<std::string> Args(std::vector<std::string> more) {
    // The caller's options follow the power-on ones: {"--babble"} becomes --power-on delay
    // --power-on-delay 600 --babble.
    std::vector<std::string> a = {"--power-on", "delay", "--power-on-delay", "600"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// One emulator and one window per case. h is declared after vl and so destroyed first, which lets
// the window go while its device still exists. h stays null when the emulator did not start, so
// START has to come before the first use of it.
struct E2E {
    VirtualLogger vl;
    std::unique_ptr<LinkHarness> h;
    explicit E2E(const std::vector<std::string>& args) : vl(Args(args)) {
        if (vl.Started())
            h = std::make_unique<LinkHarness>(QString::fromStdString(vl.DevicePath()), 9600);
    }
    void Click(QAbstractButton* b) { LinkHarness::Click(b); }
};

// A macro and not a function, because ASSERT_TRUE returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on to use a null h.
#define START(e)                                                                                   \
    ASSERT_TRUE((e).vl.Started()) << (e).vl.Error();                                               \
    ASSERT_TRUE((e).h)

// The window's reply to a record, eleven bytes of 0xFF. The parentheses matter: Bytes{11, 0xFF}
// would be the two bytes 11 and 255.
Bytes Answer() {
    return Bytes(11, 0xFF);
}
// Joins the parts in the order given, so the expected traffic can be written as one sequence.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST(LinkE2E, ReadsTheConfigurationOfEachModel) {
    // Both models must end in the same window state; only the status text on the way differs.
    const struct {
        const char* model;
        const char* seen; // a status text on the way
    } cases[] = {{"current", "Logger einschalten <"}, {"old", "alten Logger erkannt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        E2E e({"--model", c.model, "--record", "15,12,0,3"});
        START(e);
        TForm1& f = *e.h->Form;
        e.Click(f.Startbutton);
        EXPECT_TRUE(e.h->Errors.isEmpty()) << e.h->Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(e.h->Status1->Saw(QString::fromUtf8(c.seen)));
        EXPECT_EQ(e.h->Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        EXPECT_EQ(e.h->Panel(0), QStringLiteral("verbunden"));
        // Rate code 12 belongs to item 2. The flags byte 15 has bit 0x08 set, the one CheckBox7
        // stands for.
        EXPECT_EQ(f.RadioGroup1->ItemIndex(), 2);
        EXPECT_TRUE(f.CheckBox7->isChecked());
        EXPECT_FALSE(f.LoggerButton->isHidden());
        EXPECT_FALSE(f.GroupBox1->isHidden());
        // The emulator takes the bytes from the line on its own schedule, so the click can return
        // before it has them all. Comparing Received() without this wait could see a part of the
        // answer.
        EXPECT_TRUE(e.vl.WaitEvent("answer", 2000)) << e.vl.LogText();
        EXPECT_EQ(e.vl.Received(), Answer());
        EXPECT_TRUE(AppState.ConfigLoaded);
    }
}

// Such a device takes the other branch: DirectTransfer is set, ConfigLoaded stays false and the
// download starts within the same click.
TEST(LinkE2E, PalmPilotIsHandedToTheDownloadUnanswered) {
    E2E e({"--model", "palm", "--flags", "0x03", "--blocks", "20"});
    START(e);
    e.Click(e.h->Form->Startbutton);
    EXPECT_TRUE(e.h->Errors.isEmpty()) << e.h->Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(e.h->Status1->Saw(QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt")));
    EXPECT_TRUE(e.h->Status1->Saw(QStringLiteral("Datenübertragung vom Palm-Pilot läuft")));
    EXPECT_TRUE(AppState.DirectTransfer);
    EXPECT_FALSE(AppState.ConfigLoaded);
    EXPECT_TRUE(e.vl.Received().empty()); // neither the answer nor a request
}

// The echo decides how the record bytes are paced, but the bytes sent and the final window state
// have to be the same with and without it.
TEST(LinkE2E, WriteIsReadBack) {
    const struct { const char* echo; } cases[] = {{"on"}, {"off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.echo);
        E2E e({"--echo", c.echo, "--record", "15,12,0,3"});
        START(e);
        TForm1& f = *e.h->Form;
        e.Click(f.Startbutton);
        // Everything after this edits the loaded record, so the case stops here if the read went
        // wrong.
        ASSERT_EQ(e.h->Panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        // A user takes longer than the line needs for the answer; the write clears the
        // output queue first.
        ASSERT_TRUE(e.vl.WaitEvent("answer", 2000)) << e.vl.LogText();
        // CheckBox1 adds bit 0x10 to the flags, 15 + 16 = 31 = 0x1F, and item 4 gives rate code
        // 158 = 0x9E. The last two bytes go out as 0, although the record read before ended in 3.
        e.Click(f.CheckBox1);
        e.Click(f.RadioGroup1->Items[4]);
        // The first read has already shown the prompt. Without clearing the list here, the check
        // below that no prompt appears would find the old one.
        e.h->Status1->Texts.clear();
        e.Click(f.SchreibButton1);
        EXPECT_TRUE(e.h->Errors.isEmpty()) << e.h->Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(e.vl.WaitEvent("write 0x1F 0x9E 0x00 0x00", 2000)) << e.vl.LogText();
        EXPECT_EQ(e.h->Panel(1), QStringLiteral("Konfiguration empfangen : 31 158 0 0"));
        // 11 bytes of the first answer, 5 of the write and 11 of the answer to the read-back: 27
        // in total. Waiting for the count keeps the comparison from running on a partial stream.
        EXPECT_TRUE(e.vl.WaitReceived(11 + 5 + 11, 2000));
        EXPECT_EQ(e.vl.Received(), Concat({Answer(), {0x63, 0x1F, 0x9E, 0, 0}, Answer()}));
        EXPECT_TRUE(f.CheckBox1->isChecked());
        EXPECT_EQ(f.RadioGroup1->ItemIndex(), 4);
        EXPECT_TRUE(f.LoggerButton->isHidden());
        EXPECT_TRUE(f.Startbutton->isHidden());
        EXPECT_FALSE(f.ResetButton1->isHidden());
        EXPECT_TRUE(f.SchreibButton1->isHidden());
        // The read-back waits without the prompt, its marks after the shown record.
        EXPECT_FALSE(e.h->Status1->Saw(QStringLiteral("Logger einschalten ")));
        EXPECT_TRUE(e.h->Status1->Saw(QStringLiteral("Konfiguration empfangen : 15 12 0 3<")));
    }
}

TEST(LinkE2E, BabblingLineEndsInTheNoLoggerState) {
    E2E e({"--babble"});
    START(e);
    TForm1& f = *e.h->Form;
    QElapsedTimer t;
    t.start();
    e.Click(f.Startbutton);
    // Taken before the checks, so that only the click itself is timed.
    const qint64 took = t.elapsed();
    EXPECT_TRUE(e.h->Errors.isEmpty()) << e.h->Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(e.h->Panel(1), NoLoggerText);
    EXPECT_TRUE(AppState.DetectFailed);
    EXPECT_TRUE(f.ResetButton1->isHidden());
    // The start button stays usable, so a new search needs no reset first.
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_TRUE(e.vl.Received().empty());
    // The line never falls silent, so the drain runs up to its limit. The bounds allow 500 ms
    // below it and 5 s above for the rest of the search and a slow machine.
    EXPECT_GE(took, DrainLimitMs - 500);
    EXPECT_LT(took, DrainLimitMs + 5000);
}

TEST(LinkE2E, DeviceVanishingDuringTheReadEndsItWithTheErrorBox) {
    E2E e({"--vanish-at", "poweron"});
    START(e);
    TForm1& f = *e.h->Form;
    e.Click(f.Startbutton);
    // An assertion that ends the test, since Errors[0] is read next.
    ASSERT_EQ(e.h->Errors.size(), 1);
    EXPECT_TRUE(e.h->Errors[0].startsWith(QStringLiteral("ReadFile function failed")))
        << e.h->Errors[0].toStdString();
    // The error leaves the status panel as it was, with the prompt and the marks of the wait.
    EXPECT_TRUE(e.h->Panel(1).startsWith(QStringLiteral("Logger einschalten <")));
    EXPECT_TRUE(NormalReadConstant == f.ComPort1->Timeouts.ReadTotalConstant);
    EXPECT_FALSE(f.Busy());

    // "zum Anfang" works and the window is back in its start state.
    ASSERT_FALSE(f.ResetButton1->isHidden());
    e.Click(f.ResetButton1);
    EXPECT_FALSE(f.ComPort1->Connected());
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    // Going back to the start raises no further error, even though the device behind the open port
    // is gone.
    EXPECT_EQ(e.h->Errors.size(), 1);

    // With the device gone a new read cannot open the port, and says so.
    e.Click(f.Startbutton);
    ASSERT_EQ(e.h->Errors.size(), 2);
    EXPECT_TRUE(e.h->Errors[1].startsWith(QStringLiteral("Unable to open com port")));
    // The panel stops at this text because opening the port fails before the prompt is reached.
    EXPECT_EQ(e.h->Panel(1), QStringLiteral("starte init."));
}
