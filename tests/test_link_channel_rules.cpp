// The channel rules, driven by the user's clicks on the shown window.
#include "support/LinkHarness.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {
// A check box or rate item by its caption.
QAbstractButton* Control(TForm1& f, const char* caption) {
    const QString text = QString::fromUtf8(caption);
    for (QCheckBox* c : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5,
                         f.CheckBox6, f.CheckBox7, f.CheckBox8})
        if (c->text() == text) return c;
    for (QRadioButton* r : f.RadioGroup1->Items)
        if (r->text() == text) return r;
    // An unknown caption marks the test as failed but does not stop it, so the null pointer still
    // reaches the caller.
    ADD_FAILURE() << "no control " << caption;
    return nullptr;
}

// The window after reading the record 0x37 12 0 0: RC1, RC2, Höhe and Speed on, "0,5 s".
void ReadConfiguration(LinkHarness& h) {
    // 0x37 has bits 0, 1, 2, 4 and 5 set: bit 0 means no telemetry, bits 1 and 2 give Höhe and
    // Speed, bits 4 and 5 give RC1 and RC2. Rate code 12 selects item 2. At 300 ms the record
    // arrives after the 200 ms drain, in the first power-on read.
    h.Port->At(300, {0x37, 12, 0, 0});
    LinkHarness::Click(h.Form->Startbutton);
    ASSERT_EQ(h.Panel(1), QStringLiteral("Konfiguration empfangen : 55 12 0 0"));
}
} // namespace

TEST(ChannelRules, UserClicks) {
    const struct {
        std::vector<const char*> clicks;
        // One character per box: + is checked, - is unchecked, and # and . are the same two states
        // while the box is disabled.
        std::string boxes;
        // A click counts as a change even if the value ends up as it was: RC2 clicked twice, or
        // the rate already selected, still shows the write button.
        bool writeShown;
        // False in each row with a Telemetrie click, even where a second click has unlocked the
        // boxes again.
        bool loggerShown;
        int item;
    } cases[] = {
        {{}, "++--++--", false, true, 2},
        {{"AD2"}, "++--+++-", true, true, 2},
        {{"RC3"}, "+++-++--", true, true, 2},
        {{"RC1"}, "-+--++--", true, true, 2},
        {{"Höhe"}, "++---+--", true, true, 2},
        {{"Speed"}, "++--+---", true, true, 2},
        {{"RC2", "RC2"}, "++--++--", true, true, 2},
        {{"Telemetrie"}, "....###+", true, false, 2},
        {{"Telemetrie", "Telemetrie"}, "----+++-", true, false, 2},
        {{"Telemetrie", "Höhe", "RC1"}, "....###+", true, false, 2}, // disabled boxes take no click
        {{"Telemetrie", "1 s"}, "....###+", true, false, 3},
        {{"5 s"}, "++--++--", true, true, 4},
        {{"0,5 s"}, "++--++--", true, true, 2},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const char* click : c.clicks)
            trace += std::string(click) + " ";
        SCOPED_TRACE(trace);
        LinkHarness h;
        ReadConfiguration(h);
        TForm1& f = *h.Form;
        for (const char* click : c.clicks)
            LinkHarness::Click(Control(f, click));
        EXPECT_EQ(Boxes(f), c.boxes);
        EXPECT_EQ(!f.SchreibButton1->isHidden(), c.writeShown);
        EXPECT_EQ(!f.LoggerButton->isHidden(), c.loggerShown);
        EXPECT_EQ(f.RadioGroup1->ItemIndex(), c.item);
        EXPECT_TRUE(h.Errors.isEmpty());
    }
}

TEST(ChannelRules, ChangesMadeByTheProgramRunNoClickRule) {
    LinkHarness h;
    ReadConfiguration(h);
    TForm1& f = *h.Form;
    // The direct call locks the boxes as a click on Telemetrie does, but the write button stays
    // hidden. Showing a record depends on this difference, since otherwise a mere read would offer
    // to write.
    f.TeleOn();
    EXPECT_EQ(Boxes(f), "....###+");
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    // TeleOff restores neither the forced check states nor the download button.
    f.TeleOff();
    EXPECT_EQ(Boxes(f), "----+++-");
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    f.RadioGroup1->SetItemIndex(0);
    EXPECT_TRUE(f.SchreibButton1->isHidden());
}
