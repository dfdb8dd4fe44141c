// The logger link end to end: the window on the system's serial port, talking to the virtual
// logger over a pseudo-terminal.
#include "e2e/E2eSupport.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST(WindowLinkE2E, ReadsTheConfigurationOfEachModel) {
    const struct {
        const char* model;
        const char* record;
        const char* seen; // a status text on the way
        const char* boxes;
        int rateItem;
        bool downloadButton; // hidden in telemetry mode
    } cases[] = {
        {"current", "15,12,0,3", "Logger einschalten <", "----+++-", 2, true},
        {"old", "15,12,0,3", "alten Logger erkannt", "----+++-", 2, true},
        {"current", "14,158,0,0", "Logger einschalten <", "....###+", 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.record);
        // Long enough for a few power-on marks to be painted before the record comes.
        WindowOnLogger w(loggerArgs({"--model", c.model, "--record", c.record}, 650));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        TForm1& f = w.form();
        PaintedTexts status(f.StatusBar1->panels[1]);
        h.click(f.Startbutton);
        EXPECT_NO_BOXES(h);
        EXPECT_TRUE(status.saw(QString::fromUtf8(c.seen))) << joined(status.texts);
        const QString record = QString::fromLatin1(c.record).replace(QLatin1Char(','), ' ');
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : ") + record);
        EXPECT_EQ(h.panel(0), QStringLiteral("verbunden"));
        EXPECT_EQ(boxes(f), c.boxes);
        EXPECT_EQ(f.RadioGroup1->itemIndex(), c.rateItem);
        EXPECT_EQ(f.LoggerButton->isHidden(), !c.downloadButton);
        EXPECT_FALSE(f.GroupBox1->isHidden());
        EXPECT_FALSE(f.Startbutton->isEnabled());
        EXPECT_TRUE(w.vl.WaitEvent("answer", 2000)) << w.vl.LogText();
        EXPECT_EQ(w.vl.Received(), recordAnswer());
    }
}

TEST(WindowLinkE2E, WriteIsReadBackWithAndWithoutEcho) {
    for (const char* echo : {"on", "off"}) {
        SCOPED_TRACE(echo);
        WindowOnLogger w(loggerArgs({"--echo", echo, "--record", "15,12,0,3"}));
        ASSERT_WINDOW_ON_LOGGER(w);
        FormHarness& h = *w.h;
        TForm1& f = w.form();
        h.click(f.Startbutton);
        ASSERT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        // A user takes longer than the line needs for the answer; the write clears the output
        // queue first.
        ASSERT_TRUE(w.vl.WaitEvent("answer", 2000)) << w.vl.LogText();
        h.click(f.CheckBox1);
        h.click(f.RadioGroup1->items[4]);
        ASSERT_FALSE(f.SchreibButton1->isHidden());
        PaintedTexts status(f.StatusBar1->panels[1]);
        h.click(f.SchreibButton1);
        EXPECT_NO_BOXES(h);
        EXPECT_TRUE(w.vl.WaitEvent("write 0x1F 0x9E 0x00 0x00", 2000)) << w.vl.LogText();
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 31 158 0 0"));
        EXPECT_TRUE(w.vl.WaitReceived(11 + 5 + 11, 2000));
        EXPECT_EQ(w.vl.Received(),
                  concat({recordAnswer(), {0x63, 0x1F, 0x9E, 0, 0}, recordAnswer()}));
        EXPECT_EQ(boxes(f), "+---+++-");
        EXPECT_EQ(f.RadioGroup1->itemIndex(), 4);
        EXPECT_TRUE(f.LoggerButton->isHidden());
        EXPECT_TRUE(f.Startbutton->isHidden());
        EXPECT_FALSE(f.ResetButton1->isHidden());
        EXPECT_TRUE(f.SchreibButton1->isHidden());
        // The read-back waits without the prompt, its marks after the shown record.
        EXPECT_FALSE(status.saw(QStringLiteral("Logger einschalten ")));
        EXPECT_TRUE(status.saw(QStringLiteral("Konfiguration empfangen : 15 12 0 3<")))
            << joined(status.texts);
    }
}
