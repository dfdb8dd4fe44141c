// What the window shows of a configuration read and write, and the channel rules the user's
// clicks on the shown boxes follow.
#include "WindowSteps.h"
#include "support/PortMessages.h"

#include <gtest/gtest.h>

using namespace windowtest;

namespace {
// A check box or rate item by its caption.
QAbstractButton* control(TForm1& f, const char* caption) {
    // The captions are UTF-8 in the source, so "Höhe" must be decoded as UTF-8 to equal the text
    // of the widget. The check boxes are searched before the rate items.
    const QString text = QString::fromUtf8(caption);
    for (QCheckBox* c : {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5,
                         f.CheckBox6, f.CheckBox7, f.CheckBox8})
        if (c->text() == text) return c;
    for (QRadioButton* r : f.RadioGroup1->items)
        if (r->text() == text) return r;
    // A caption that matches no control fails the test here with its name, and the caller gets
    // null.
    ADD_FAILURE() << "no control " << caption;
    return nullptr;
}

// The status text for a record, whose bytes are given in decimal with a space between them: {0x37,
// 12, 0, 0} is shown as "55 12 0 0".
QString received(const char* record) {
    return QStringLiteral("Konfiguration empfangen : ") + QString::fromLatin1(record);
}

// The state a read of a record leaves, with the channels it shows.
void expectConfigurationState(const FormHarness& h) {
    const TForm1& f = *h.form;
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden()); // setting the boxes ran no click rule
    EXPECT_FALSE(f.Startbutton->isHidden());
    // After a complete record the start button stays in view but cannot be clicked. After a record
    // cut short it is enabled again for another try.
    EXPECT_FALSE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_EQ(h.panel(0), QStringLiteral("verbunden"));
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << h.boxes.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.busy());
}

// A logger that answers the write: the command echoed (or not), each record byte echoed when
// the command was, then the record it now holds after `delay`.
struct WriteAnswer {
    // Sent for the command byte. Empty means silence, and anything other than the command itself
    // also turns off the echo of the record bytes.
    Bytes commandReply = {ConfigCommand};
    bool echoRecord = true;
    // The record sent once all five bytes have been written. Left empty, the logger never reports
    // a configuration, and the read-back finds nothing.
    Bytes after;
};

// The answer is copied into the callback because callers pass temporaries, while the callback
// stays on the port and runs with each later write.
void attach(ScriptedPort& port, const WriteAnswer& a) {
    // Counting starts at the writes already made, since the read before has written its 11 bytes.
    // The command is then n = 1 and the record n = 2 to 5, whatever came earlier.
    const size_t before = port.writes.size();
    port.onWrite = [a, before](ScriptedPort& p, uint8_t b) {
        const size_t n = p.writes.size() - before;
        // Record bytes are echoed only by a logger that echoed the command correctly, so a reply
        // of 0x00 is followed by silence until the record in `after`.
        const bool echoing = a.commandReply == Bytes{ConfigCommand} && a.echoRecord;
        if (n == 1 && !a.commandReply.empty())
            p.reply(a.commandReply, 1);
        else if (n >= 2 && n <= 5 && echoing)
            p.reply({b}, 1);
        // Sent once, after the fifth byte. The 11 bytes the window writes to answer the read-back
        // come as n = 6 to 16 and get no reply from here.
        if (n == 5 && !a.after.empty()) p.reply(a.after, 500);
    };
}

// "Konfiguration festlegen": returns the command and the record it wrote.
Bytes write(FormHarness& h, const WriteAnswer& a) {
    // The script must be on the port before the click, because the first reply is due as soon as
    // the command byte is written.
    attach(*h.port, a);
    const size_t before = h.port->writes.size();
    h.click(h.form->SchreibButton1);
    // Taken off again so that the writes of a later read or download in the same test do not count
    // on in this script.
    h.port->onWrite = nullptr;
    const Bytes all = h.port->written();
    // Cuts out what this click wrote: with 11 bytes before it, the bytes 11 to 15, without the
    // answer to the read-back behind them. The minimum keeps the end inside the data when fewer
    // than five bytes went out.
    return Bytes(all.begin() + long(before), all.begin() + long(std::min(before + 5, all.size())));
}
} // namespace

// The plain case in full: one record and everything the window derives from it. The later tests
// check only what differs for other records.
TEST(ConfigRead, CurrentLoggerShowsItsRecord) {
    FormHarness h;
    readRecord(h, {15, 12, 0, 3});
    TForm1& f = *h.form;
    expectConfigurationState(h);
    EXPECT_EQ(h.panel(1), received("15 12 0 3"));
    // One character for each of CheckBox1 to CheckBox8: + checked, - unchecked, and for disabled
    // boxes # checked and . unchecked. In 15 = 0x0F the bits 0x02, 0x04 and 0x08 turn on the fifth
    // to seventh box.
    EXPECT_EQ(boxes(f), "----+++-");
    EXPECT_EQ(f.RadioGroup1->itemIndex(), 2);
    EXPECT_EQ(f.Label1->text(), QStringLiteral("Daten: 3"));
    // The label has to be as wide as its text, or the last digits of the count would be cut off.
    EXPECT_GE(f.Label1->width(), f.Label1->fontMetrics().horizontalAdvance(f.Label1->text()));
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_EQ(f.focusWidget(), f.LoggerButton);
    // The window answers a complete record with eleven 0xFF bytes. Tests that expect no answer
    // check for an empty list instead.
    EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));
    // What the status bar shows is on the screen.
    for (QLabel* panel : f.StatusBar1->panels)
        EXPECT_TRUE(shows([&] {
            // Both images are compared in the same pixel format, since QImage never counts images
            // of different formats as equal.
            return onScreen(panel) == panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }));
}

TEST(ConfigRead, RecordsAndWhatTheWindowShowsOfThem) {
    // Bits 0x10 to 0x80 of the first byte stand for CheckBox1 to CheckBox4, so 0x37 checks the
    // first two. A clear lowest bit means telemetry: 14 = 0x0E and 54 = 0x36 disable every channel
    // box, and 0x36 keeps its two receiver channels checked.
    const struct {
        const char* name;
        Bytes sent;
        const char* record;
        std::string boxes;
        int item;
        int count;
        bool loggerShown;
    } cases[] = {
        {"channels and rate", {0x37, 12, 0, 0}, "55 12 0 0", "++--++--", 2, 0, true},
        {"a stray byte first", {0, 15, 12, 0, 3}, "15 12 0 3", "----+++-", 2, 3, true},
        // Realigned only when a fifth byte comes to end the record.
        {"third byte not 0, no fifth byte", {15, 12, 1, 2}, "15 12 1 2", "----+++-", 2, 258, true},
        {"telemetry", {14, 29, 0, 0}, "14 29 0 0", "....###+", 3, 0, false},
        {"telemetry with receiver channels",
         {0x36, 29, 0, 0},
         "54 29 0 0",
         "##..###+",
         3,
         0,
         false},
        {"every channel, 5 s", {0xFF, 158, 0, 200}, "255 158 0 200", "+++++++-", 4, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        readRecord(h, c.sent);
        TForm1& f = *h.form;
        expectConfigurationState(h);
        EXPECT_EQ(h.panel(1), received(c.record));
        EXPECT_EQ(boxes(f), c.boxes);
        EXPECT_EQ(f.RadioGroup1->itemIndex(), c.item);
        // The count is the third byte times 256 plus the fourth: {15, 12, 1, 2} gives 256 + 2 =
        // 258.
        EXPECT_EQ(f.Label1->text(), QStringLiteral("Daten: %1").arg(c.count));
        EXPECT_EQ(!f.LoggerButton->isHidden(), c.loggerShown);
    }
}

// The codes stand in pairs on both sides of each threshold: up to 2 is item 0, up to 8 item 1, up
// to 20 item 2, up to 100 item 3, and anything above is item 4.
TEST(ConfigRead, RateCodesSelectItemsByThreshold) {
    const struct {
        uint8_t code;
        int item;
    } cases[] = {{0, 0},  {2, 0},  {3, 1},   {8, 1},   {9, 2},
                 {20, 2}, {21, 3}, {100, 3}, {101, 4}, {255, 4}};
    // One window serves all the codes, so each selection must also replace the one the code before
    // it left.
    FormHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.code));
        readRecord(h, {15, c.code, 0, 0});
        EXPECT_EQ(h.form->RadioGroup1->itemIndex(), c.item);
        EXPECT_TRUE(h.form->SchreibButton1->isHidden());
        // Back to the start state, from which the next pass can read again.
        h.click(h.form->ResetButton1);
    }
}

TEST(ConfigRead, RecordAfterResetDoesNotKeepTelemetryState) {
    FormHarness h;
    readRecord(h, {14, 29, 0, 0});
    h.click(h.form->ResetButton1);
    expectStartState(*h.form);
    // A channel byte of 7 has its lowest bit set, so the boxes must be enabled again (- and not .)
    // and the download button must return. Rate code 4 lies between 3 and 8 and selects item 1.
    readRecord(h, {7, 4, 0, 0});
    EXPECT_EQ(h.panel(1), received("7 4 0 0"));
    EXPECT_EQ(boxes(*h.form), "----++--");
    EXPECT_EQ(h.form->RadioGroup1->itemIndex(), 1);
    EXPECT_FALSE(h.form->LoggerButton->isHidden());
}

// A search ends by itself whatever the line does. Only unbroken data brings up the message box;
// silence, or bytes that come too sparsely, end it without one. At one byte every 7 ms the slow
// babble would last 1400 seconds, far longer than the 10 seconds the message speaks of.
TEST(ConfigRead, WithoutALoggerTheWindowIsReadyForTheNextRead) {
    const struct {
        const char* name;
        std::function<void(ScriptedPort&)> line;
        bool busy; // data all the while: a box says so, and what to check
    } cases[] = {
        {"silent line", [](ScriptedPort&) {}, false},
        {"slow babble", [](ScriptedPort& p) { p.spaced(Bytes(200000, 0x55), 7); }, true},
        {"fast babble", [](ScriptedPort& p) { p.spaced(Bytes(200000, 0x55), 0); }, true},
        {"older logger whose pair never completes",
         [](ScriptedPort& p) { p.at(300, {15}).spaced(Bytes(200, 0x21), 300, 100); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        c.line(*h.port);
        h.click(h.form->Startbutton);
        expectNoLoggerState(h);
        EXPECT_EQ(h.form->focusWidget(), h.form->Startbutton);
        EXPECT_EQ(h.panel(0), QStringLiteral("verbunden"));
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_TRUE(h.boxes.errors.isEmpty());
        EXPECT_EQ(h.boxes.messages, c.busy ? QStringList{QStringLiteral(
                                                 "Kein Logger gefunden: Auf COM1 kamen 10 Sekunden "
                                                 "lang Daten, aber keine Antwort eines Loggers. "
                                                 "Stimmt die Baudrate (eingestellt: 9600)? Hängt "
                                                 "ein anderes Gerät an dieser Schnittstelle?")}
                                           : QStringList{});
    }
    // The same button tries again, on the port that is still open.
    FormHarness h;
    // This first click finds nothing and must leave the port open, which the open count of 1 at
    // the end confirms.
    h.click(h.form->Startbutton);
    readRecord(h);
    EXPECT_EQ(h.panel(1), received("15 12 0 3"));
    EXPECT_EQ(h.port->openCount, 1);
}

// A record cut short is no configuration: the window says so and what to do, answers nothing,
// and neither button downloads; the next read starts over on the open port.
TEST(ConfigRead, ARecordCutShortIsRefusedWithWhatToDo) {
    for (const bool download : {false, true}) {
        // One, two and three bytes, every length short of a record. The panel names the number
        // received, as in "1 von 4 Bytes".
        for (const Bytes& sent : {Bytes{15}, Bytes{12, 12}, Bytes{15, 12, 0}}) {
            SCOPED_TRACE(std::to_string(sent.size()) + (download ? " download" : " read"));
            FormHarness h;
            h.port->at(300, sent);
            // The port would answer a download request, so a window that went on in spite of the
            // short record would find a partner. The empty list of written bytes shows that it
            // sent none.
            h.port->replyTo(DownloadRequest, {0x01});
            h.click(download ? h.form->LoggerButton : h.form->Startbutton);
            const TForm1& f = *h.form;
            EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration unvollständig (%1 von 4 Bytes) - "
                                                 "Logger aus- und wieder einschalten")
                                      .arg(sent.size()));
            EXPECT_TRUE(h.port->written().empty());
            EXPECT_TRUE(f.ResetButton1->isHidden());
            EXPECT_FALSE(f.Startbutton->isHidden());
            EXPECT_TRUE(f.Startbutton->isEnabled());
            EXPECT_TRUE(f.GroupBox1->isHidden());
            EXPECT_TRUE(h.boxes.messages.isEmpty());
            EXPECT_TRUE(h.boxes.errors.isEmpty());
            readRecord(h);
            EXPECT_EQ(h.panel(1), received("15 12 0 3"));
        }
    }
}

TEST(ConfigRead, DirectTransferIsShownAsADownload) {
    FormHarness h;
    // 0, 255 announce a Palm-Pilot; its data stream follows unasked.
    h.port->at(300, Bytes{0, 255, 0x55} + flighttest::header(0xFF, 12, 9 * 6) +
                        flighttest::blocks(6, 0xFF));
    h.click(h.form->Startbutton);
    TForm1& f = *h.form;
    EXPECT_TRUE(h.boxes.errors.isEmpty());
    EXPECT_TRUE(h.boxes.messages.isEmpty());
    EXPECT_TRUE(h.port->written().empty()); // no answer and no download request
    // The done text takes the index of the last block, 5, while the left panel shows the number of
    // blocks, 6.
    EXPECT_EQ(h.panel(1), doneText(5));
    EXPECT_EQ(h.panel(0), QStringLiteral("6"));
    EXPECT_EQ(f.recording().lastBlock, 5);
    EXPECT_EQ(f.recording().block(5), flighttest::sample(5));
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_FALSE(f.Image1->isHidden());
    EXPECT_TRUE(f.Image1->showHint); // the final chart
    EXPECT_TRUE(f.SaveButton->isEnabled());
}

// Leaving a flight does not clear its blocks; opening the port for the next read does. Without
// that, old samples could remain under a shorter new flight.
TEST(ConfigRead, OpeningTheLinkClearsTheBlocksOncePerOpening) {
    FormHarness h;
    download(h, flighttest::header(0xFF, 12, 9 * 6) + flighttest::blocks(6, 0xFF));
    ASSERT_EQ(h.form->recording().block(1), flighttest::sample(1));
    h.click(h.form->ResetButton1);
    EXPECT_EQ(h.form->recording().block(1), flighttest::sample(1)); // "zum Anfang" keeps them

    // The next read opens the link again, and the opening clears them.
    readRecord(h);
    EXPECT_EQ(h.port->openCount, 2);
    EXPECT_EQ(h.form->recording().block(1), DataBlock{});
    EXPECT_EQ(h.form->recording().block(5), DataBlock{});
}

TEST(ChannelRules, UserClicks) {
    // Each row starts from the same record. The write button appears after any click on an enabled
    // control, even one that changes nothing in the end, such as RC2 twice or the rate already
    // selected. Telemetry clears the receiver boxes and forces the other three on; switching it
    // off again brings back neither the receiver channels nor the download button.
    const struct {
        std::vector<const char*> clicks;
        std::string boxes;
        bool writeShown;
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
        FormHarness h;
        readRecord(h, {0x37, 12, 0, 0}); // RC1, RC2, Höhe and Speed on, "0,5 s"
        TForm1& f = *h.form;
        for (const char* click : c.clicks)
            h.click(control(f, click));
        EXPECT_EQ(boxes(f), c.boxes);
        EXPECT_EQ(!f.SchreibButton1->isHidden(), c.writeShown);
        EXPECT_EQ(!f.LoggerButton->isHidden(), c.loggerShown);
        EXPECT_EQ(f.RadioGroup1->itemIndex(), c.item);
        EXPECT_TRUE(h.boxes.errors.isEmpty());
    }
}

TEST(ChannelRules, ChangesMadeByTheProgramRunNoClickRule) {
    FormHarness h;
    readRecord(h, {0x37, 12, 0, 0});
    TForm1& f = *h.form;
    // Called directly, as the program does it and not through a click. The boxes change as they do
    // for the user, but the write button must stay hidden because nothing was edited.
    f.setTelemetryChannels();
    EXPECT_EQ(boxes(f), "....###+");
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    // Releasing restores neither the forced check states nor the download button.
    f.releaseChannels();
    EXPECT_EQ(boxes(f), "----+++-");
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    f.RadioGroup1->setItemIndex(0);
    EXPECT_TRUE(f.SchreibButton1->isHidden());
}

TEST(ConfigWrite, TheRecordComesFromTheControlsAndTheAnswerIsShown) {
    // `sent` is what the window writes, `shown` what the logger reports afterwards. They are kept
    // apart because the panel shows the answer: in the last row 0x0B goes out and "14 29 0 0" is
    // displayed.
    const struct {
        const char* name;
        std::function<void(FormHarness&)> edit;
        WriteAnswer answer;
        Bytes sent;
        const char* shown;
    } cases[] = {
        {"RC1 on, echoing logger",
         [](FormHarness& h) { h.click(h.form->CheckBox1); },
         WriteAnswer{{ConfigCommand}, true, {0x1F, 12, 0, 0}},
         {0x63, 0x1F, 0x0C, 0x00, 0x00},
         "31 12 0 0"},
        {"5 s, no echo",
         [](FormHarness& h) { h.click(h.form->RadioGroup1->items[4]); },
         WriteAnswer{{}, true, {15, 158, 0, 0}},
         {0x63, 0x0F, 0x9E, 0x00, 0x00},
         "15 158 0 0"},
        {"5 s, echo other than c",
         [](FormHarness& h) { h.click(h.form->RadioGroup1->items[4]); },
         WriteAnswer{{0x00}, true, {15, 158, 0, 0}},
         {0x63, 0x0F, 0x9E, 0x00, 0x00},
         "15 158 0 0"},
        {"AD2 off, record bytes not echoed",
         [](FormHarness& h) { h.click(h.form->CheckBox7); },
         WriteAnswer{{ConfigCommand}, false, {7, 12, 0, 0}},
         {0x63, 0x07, 0x0C, 0x00, 0x00},
         "7 12 0 0"},
        {"telemetry, 1 s",
         [](FormHarness& h) {
             h.click(h.form->CheckBox8);
             h.click(h.form->RadioGroup1->items[3]);
         },
         WriteAnswer{{ConfigCommand}, true, {14, 29, 0, 0}},
         {0x63, 0x0E, 0x1D, 0x00, 0x00},
         "14 29 0 0"},
        {"no rate item selected",
         [](FormHarness& h) {
             h.click(h.form->CheckBox6);
             // Setting the index from the program shows no write button, so the click on CheckBox6
             // before it is needed to offer the write. With nothing selected, the rate sent is
             // 0x1D = 29, the same as for item 3.
             h.form->RadioGroup1->setItemIndex(-1);
         },
         WriteAnswer{{ConfigCommand}, true, {14, 29, 0, 0}},
         {0x63, 0x0B, 0x1D, 0x00, 0x00},
         "14 29 0 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        // Leaves 15 12 0 3 in the controls. The written record ends in two zeros all the same: the
        // count of 3 is not sent back.
        readRecord(h);
        c.edit(h);
        EXPECT_FALSE(h.form->SchreibButton1->isHidden());
        EXPECT_EQ(write(h, c.answer), c.sent);
        EXPECT_EQ(h.panel(1), received(c.shown));
        EXPECT_TRUE(h.boxes.errors.isEmpty());
    }
}

TEST(ConfigWrite, TheReadBackAppendsItsMarksAndEndsInTheWrittenState) {
    FormHarness h;
    readRecord(h);
    TForm1& f = *h.form;
    h.click(f.CheckBox1);
    // Watching starts before the write, because the marks stand in the panel only until the record
    // arrives.
    PaintedTexts painted(f.StatusBar1->panels[1]);
    // The script is attached by hand here, since write() returns only when the window is idle and
    // the test has to look in between.
    attach(*h.port, WriteAnswer{{ConfigCommand}, true, {0x1F, 12, 0, 0}});
    {
        // Held after the second silent read of the read-back: two marks after the text the
        // panel showed.
        ReadHold hold(*h.port, afterSilentWaits(h.port->reads.size(), 2));
        FormHarness::clickOnly(f.SchreibButton1);
        ASSERT_TRUE(hold.waitHeld());
        EXPECT_TRUE(shows([&] { return painted.saw(received("15 12 0 3<<")); }))
            << painted.texts.join(QLatin1Char('|')).toStdString();
        // A read-back goes on from the text already in the panel. The prompt to switch the logger
        // on belongs to a first read.
        EXPECT_FALSE(painted.saw(QStringLiteral("Logger einschalten ")));
        EXPECT_TRUE(f.SchreibButton1->isHidden()); // the record has left
        // The hold has to end before the wait, or the window would stay in the held read and never
        // become idle.
        hold.stop();
        h.waitIdle();
    }
    EXPECT_EQ(h.panel(1), received("31 12 0 0"));
    // 11 bytes answer the first read, 5 are the command and the record, and 11 answer the
    // read-back.
    EXPECT_EQ(h.port->written().size(), 11u + 5u + 11u);
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.CheckBox1->isChecked());
    // After a write neither reading nor downloading is offered. "zum Anfang" leads on, or another
    // change in the boxes.
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_FALSE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

TEST(ConfigWrite, SilentLoggerAfterTheWriteLeavesTheBoxesForAnotherTry) {
    FormHarness h;
    readRecord(h);
    TForm1& f = *h.form;
    h.click(f.CheckBox2);
    write(h, WriteAnswer{}); // the logger sends nothing back
    EXPECT_EQ(h.panel(1), NoLoggerText);
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.CheckBox2->isChecked());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden()); // the way back to the start stays open
    EXPECT_TRUE(f.SchreibButton1->isHidden());

    // A new change offers the write again, and that write searches again.
    h.click(f.CheckBox3);
    EXPECT_FALSE(f.SchreibButton1->isHidden());
    // 0x6F is the 0x0F read at first plus 0x20 for CheckBox2 and 0x40 for CheckBox3: the change
    // whose write found no logger is still in the boxes and goes out with the new one.
    EXPECT_EQ(write(h, WriteAnswer{{ConfigCommand}, true, {0x71, 12, 0, 0}}),
              (Bytes{0x63, 0x6F, 0x0C, 0x00, 0x00}));
    // The logger reports 0x71 = 113, not the 0x6F written, which proves that the panel shows the
    // answer.
    EXPECT_EQ(h.panel(1), received("113 12 0 0"));
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());

    // Silent again: "zum Anfang" is the way out, and a read starts over on a fresh port.
    h.click(f.CheckBox4);
    write(h, WriteAnswer{});
    EXPECT_EQ(h.panel(1), NoLoggerText);
    ASSERT_FALSE(f.ResetButton1->isHidden());
    h.click(f.ResetButton1);
    expectStartState(f);
    EXPECT_FALSE(h.port->isOpen());
    readRecord(h);
    EXPECT_EQ(h.panel(1), received("15 12 0 3"));
    // The silent writes did not close the port; "zum Anfang" did, so the read after it is the
    // second opening.
    EXPECT_EQ(h.port->openCount, 2);
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

TEST(ConfigWrite, DirectTransferAfterTheWriteIsDownloaded) {
    FormHarness h;
    readRecord(h);
    TForm1& f = *h.form;
    h.click(f.CheckBox4);
    // The header announces 12 bytes for six blocks, because with flags 0x06 a block takes two
    // bytes and not nine.
    write(h, WriteAnswer{{ConfigCommand},
                         true,
                         Bytes{0, 255} + flighttest::header(0x06, 12, 12) +
                             flighttest::blocks(6, 0x06)});
    EXPECT_EQ(h.port->written().size(), 11u + 5u); // no answer to a Palm-Pilot
    EXPECT_EQ(h.panel(1), doneText(5));
    EXPECT_EQ(f.recording().lastBlock, 5);
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.Startbutton->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_TRUE(f.SaveButton->isEnabled());
}

TEST(ConfigWrite, OutputThatNeverLeavesEndsInTheErrorBox) {
    FormHarness h;
    readRecord(h);
    TForm1& f = *h.form;
    h.click(f.CheckBox1);
    // The port keeps reporting three bytes still waiting to go out, so the window has to give up
    // the write and cannot wait for them forever.
    h.port->stuckOutputCount = 3;
    write(h, WriteAnswer{{ConfigCommand}, true, {15, 12, 0, 0}});
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_TRUE(
        technicalLine(h.boxes.errors[0]).startsWith(QStringLiteral("WriteFile function failed")))
        << h.boxes.errors[0].toStdString();
    EXPECT_FALSE(f.busy());
    EXPECT_FALSE(f.cancelButton->isEnabled());

    // Output drains again from here on, so the next read must succeed on a port that is opened
    // anew.
    h.port->stuckOutputCount = 0;
    h.click(f.ResetButton1);
    EXPECT_FALSE(h.port->isOpen());
    expectStartState(f);
    readRecord(h);
    EXPECT_EQ(h.panel(1), received("15 12 0 3"));
}
