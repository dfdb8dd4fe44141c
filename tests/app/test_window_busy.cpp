// The window while a command runs on the session's thread: it stays live and paints what the
// session reports, its controls take no input, the cancel button and Esc stop a read or a
// download, closing asks first, and errors from the session end in the error box.
#include "WindowSteps.h"
#include "support/PortMessages.h"

#include <QPrinter>
#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;
using flighttest::sample;

namespace {
// Counts the paint events of a widget.
class PaintCount : public QObject {
  public:
    // The filter has to be in place before the paints it is to count; the number only grows, so
    // tests compare it with an earlier value.
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        // False passes the event on to the widget; true would swallow the paint.
        return false;
    }
};

QImage looks(QWidget* w) {
    // grab() has the widget paint itself into a picture of its own, so this is how it would look
    // now, not what stands on the screen.
    return w->grab().toImage();
}

// The record 15 12 0 3 sent at the sixth read of the power-on wait, after the drain's read.
void scriptLateRecord(FormHarness& h) {
    // A silent read takes 200. The drain's read and five of the wait bring the clock to 1200 from
    // now, and the sixth read runs to 1400, so a record at 1300 falls into the middle of it. The
    // time counts from now, so this is called just before the command starts.
    h.port->at(h.port->now + 200 * 6 + 100, {15, 12, 0, 3});
}

void pressEsc(TForm1& f) {
    // The key goes to the widget with the focus, as one from the keyboard would, and to the form
    // itself if none has it.
    QTest::keyClick(f.focusWidget() ? f.focusWidget() : &f, Qt::Key_Escape);
}
} // namespace

// The session is stopped at four points of its wait, and at each the window must have painted the
// new text and must still serve repaints and timers. A window that waited for the session itself
// would fail at the first.
TEST(BusyWindow, PaintsTheGrowingMarksAndTakesEventsWhileTheSessionWaits) {
    FormHarness h;
    TForm1& f = *h.form;
    PaintedTexts panel1(f.StatusBar1->panels[1]);
    PaintCount startPaints(f.Startbutton);
    // Held after the drain and each of the first four reads of the power-on wait.
    ReadHold hold(*h.port, [](const ScriptedPort& p) {
        // The 1 stands for the drain's read: one mark is due after two silent waits, four marks
        // after five.
        for (int marks = 1; marks <= 4; ++marks)
            if (afterSilentWaits(0, 1 + marks)(p)) return true;
        return false;
    });
    scriptLateRecord(h);
    // This click returns while the command still runs; waiting for its end would never finish
    // against the hold.
    FormHarness::clickOnly(f.Startbutton);
    for (int marks = 1; marks <= 4; ++marks) {
        SCOPED_TRACE(marks);
        ASSERT_TRUE(hold.waitHeld());
        // For the third round this is "Logger einschalten <<<".
        const QString text = QStringLiteral("Logger einschalten ") + QString(marks, u'<');
        EXPECT_TRUE(shows([&] { return panel1.saw(text); }));
        // That the text was painted does not yet prove it is on the screen, so the pixels there
        // are compared with a fresh picture of the panel. The conversion is needed because images
        // of different formats do not compare as equal.
        EXPECT_TRUE(shows([&] {
            return onScreen(f.StatusBar1->panels[1]) ==
                   f.StatusBar1->panels[1]->grab().toImage().convertToFormat(QImage::Format_RGB32);
        }));
        EXPECT_TRUE(f.busy());
        EXPECT_TRUE(f.cancelButton->isEnabled());
        // Another widget asks for a repaint, and gets it, while the session still waits.
        const int before = startPaints.count;
        f.Startbutton->update();
        EXPECT_TRUE(shows([&] { return startPaints.count > before; }));
        bool timerRan = false;
        QTimer::singleShot(0, &f, [&] { timerRan = true; });
        EXPECT_TRUE(shows([&] { return timerRan; }));
        // Lets the session go on to the next of the four points; stop() after the loop ends the
        // holding for good.
        hold.release();
    }
    hold.stop();
    h.waitIdle();
    // Each text was painted once, in order, and the record came after them.
    const qsizetype first = panel1.texts.indexOf(QStringLiteral("Logger einschalten <"));
    ASSERT_GE(first, 0);
    // Two marks must stand at first + 1, three at first + 2 and four at first + 3. A text left
    // out, or another one painted in between, shifts the rest and fails.
    for (int marks = 2; marks <= 4; ++marks)
        EXPECT_EQ(
            panel1.texts.indexOf(QStringLiteral("Logger einschalten ") + QString(marks, u'<')),
            first + marks - 1);
    EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_FALSE(f.cancelButton->isEnabled());
}

// The clicks and keys must be dropped, not put off: the state is checked during the read, and
// again after it, when input kept in a queue would take effect.
TEST(BusyWindow, ClicksAndKeysDuringAReadDoNothingNowOrAfterIt) {
    FormHarness h;
    TForm1& f = *h.form;
    // An earlier download, then "zum Anfang": nothing is left to save.
    download(h, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    h.click(f.ResetButton1);
    ASSERT_FALSE(f.SaveButton->isEnabled());
    bool printAsked = false;
    h.boxes.print = [&](QPrinter&) {
        printAsked = true;
        return false;
    };
    // With an answer ready, a save that slipped through would write this file; the test ends by
    // checking that it does not exist.
    h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
    QWidget* const controls[] = {f.Startbutton, f.LoggerButton, f.ToolButton1, f.SaveButton,
                                 f.SetupButton};
    std::vector<QImage> before;
    for (QWidget* w : controls)
        before.push_back(looks(w));
    const size_t writes = h.port->writes.size();

    // The download before has already made reads, so the silent waits are counted from here and
    // not from 0.
    ReadHold hold(*h.port, afterSilentWaits(h.port->reads.size(), 3));
    scriptLateRecord(h);
    FormHarness::clickOnly(f.Startbutton);
    ASSERT_TRUE(hold.waitHeld());
    // The window learns from the session that the search has begun. Waited for, so that "zum
    // Anfang" is really there to be clicked.
    ASSERT_TRUE(shows([&] { return !f.ResetButton1->isHidden(); }));
    // The controls keep their look: nothing is greyed (the save button already was).
    for (size_t i = 0; i < std::size(controls); ++i) {
        EXPECT_EQ(controls[i]->isEnabled(), controls[i] != f.SaveButton)
            << controls[i]->objectName().toStdString();
        if (controls[i] != f.Startbutton) { // it has the focus now
            EXPECT_EQ(looks(controls[i]), before[i]) << controls[i]->objectName().toStdString();
        }
    }
    const std::vector<QAbstractButton*> buttons = {f.ResetButton1, f.LoggerButton, f.Startbutton,
                                                   f.ToolButton1,  f.SaveButton,   f.SetupButton};
    for (QAbstractButton* b : buttons)
        FormHarness::clickOnly(b);
    for (QWidget* w : std::vector<QWidget*>{f.Startbutton, f.LoggerButton, f.ResetButton1}) {
        QTest::keyClick(w, Qt::Key_Space);
        QTest::keyClick(w, Qt::Key_Return);
    }
    // Posted events are handled before the checks, so that a click that had an effect would show
    // it.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.busy());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    EXPECT_EQ(h.boxes.setupDialogs, 0);
    EXPECT_FALSE(printAsked);
    EXPECT_TRUE(h.boxes.saveRequests.isEmpty());
    hold.stop();
    h.waitIdle();
    // Anything kept back during the read would be delivered here and could start a command, so
    // idleness is waited for once more before the final checks.
    QCoreApplication::processEvents();
    h.waitIdle();

    // The read ended as if nobody had touched anything: no reset, no second read, no download.
    EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    EXPECT_FALSE(f.GroupBox1->isHidden());
    EXPECT_FALSE(f.ResetButton1->isHidden());
    // One finished read writes eleven bytes. A second read would make it 22, and a download would
    // add its request.
    EXPECT_EQ(h.port->writes.size(), writes + 11);
    EXPECT_TRUE(h.port->isOpen());
    EXPECT_EQ(h.port->closeCount, 1);
    EXPECT_EQ(h.boxes.setupDialogs, 0);
    EXPECT_FALSE(printAsked);
    EXPECT_TRUE(h.boxes.saveRequests.isEmpty());
    EXPECT_FALSE(QFile::exists(h.path(QStringLiteral("flug.csv"))));
    EXPECT_TRUE(h.boxes.errors.isEmpty());
    EXPECT_FALSE(f.busy());
}

TEST(BusyWindow, ClicksAndKeysDuringAWriteChangeNoChannelAndNoRate) {
    FormHarness h;
    TForm1& f = *h.form;
    readRecord(h);
    // This click turns the first byte of the record from the 15 that was read into 31, the 0x1F
    // expected in the write below.
    h.click(f.CheckBox1);
    const std::string shown = boxes(f);
    ASSERT_EQ(shown, "+---+++-");
    const size_t writes = h.port->writes.size();
    h.port->onWrite = [](ScriptedPort& p, uint8_t b) {
        if (b == ConfigCommand) p.then({0x1F, 12, 0, 0}, 1000); // the logger's answer, no echo
    };
    // Held in the probe for the echo, before the record goes out.
    ReadHold hold(*h.port,
                  [writes](const ScriptedPort& p) { return p.writes.size() == writes + 1; });
    FormHarness::clickOnly(f.SchreibButton1);
    ASSERT_TRUE(hold.waitHeld());
    ASSERT_FALSE(f.SchreibButton1->isHidden());
    for (QAbstractButton* b :
         std::vector<QAbstractButton*>{f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4,
                                       f.CheckBox6, f.CheckBox7, f.CheckBox8})
        FormHarness::clickOnly(b);
    for (QRadioButton* r : f.RadioGroup1->items)
        FormHarness::clickOnly(r);
    QTest::keyClick(f.CheckBox2, Qt::Key_Space);
    QTest::keyClick(f.RadioGroup1->items[0], Qt::Key_Space);
    FormHarness::clickOnly(f.SchreibButton1);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes(f), shown);
    EXPECT_EQ(f.RadioGroup1->itemIndex(), 2);
    // The controls are still enabled, so the clicks above failed because input is held off, not
    // because the controls were greyed.
    EXPECT_TRUE(f.CheckBox2->isEnabled() && f.RadioGroup1->items[0]->isEnabled());
    hold.stop();
    h.waitIdle();
    QCoreApplication::processEvents();
    h.waitIdle();
    // One write of the record shown before the clicks, and its answer.
    EXPECT_EQ(h.port->writes.size(), writes + 5 + 11);
    const Bytes all = h.port->written();
    // The bytes from index writes on belong to this command: the command byte, then 31, 12, 0 and
    // 0.
    EXPECT_EQ(Bytes(all.begin() + long(writes), all.begin() + long(writes) + 5),
              (Bytes{0x63, 0x1F, 0x0C, 0x00, 0x00}));
    EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 31 12 0 0"));
    EXPECT_EQ(boxes(f), shown);
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_FALSE(f.busy());
}

TEST(BusyWindow, ClicksOnTheChartDuringACommandMoveNoMarker) {
    const Bytes stream = header(0xFF, 12, 9 * 100) + blocks(100, 0xFF);
    // A second window takes the same stream without a single click; its chart is what the clicked
    // one must match pixel for pixel.
    FormHarness reference;
    download(reference, stream);

    FormHarness h;
    TForm1& f = *h.form;
    const auto clickChart = [&f] {
        // Left clicks move the left marker and right clicks the right one, so a single click that
        // got through would change the range.
        for (int x : {50, 100, 200})
            QTest::mouseClick(f.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(x, 70));
        for (int x : {300, 400})
            QTest::mouseClick(f.Image1, Qt::RightButton, Qt::NoModifier, QPoint(x, 70));
    };
    {
        SCOPED_TRACE("in the download");
        ReadHold hold(*h.port, withBytesLeft(50 * 9)); // after half of the blocks
        startDownload(h, stream);
        ASSERT_TRUE(hold.waitHeld());
        // The live chart has to be up first; clicks on a hidden one would prove nothing.
        ASSERT_TRUE(shows([&] { return !f.Image1->isHidden(); }));
        clickChart();
        hold.stop();
        h.waitIdle();
        QCoreApplication::processEvents();
        // The whole flight: markers at 0 and 473, blocks 0 to 99. The range also takes in the
        // fifty blocks that came after the clicks.
        EXPECT_EQ(f.range(), (RangeSelection{0, 473, 0, 99}));
        EXPECT_EQ(f.Image1->bitmap(), reference.form->Image1->bitmap());
    }
    {
        // The chart of the download is there to mark, and the setup reopens the port: the
        // window is busy until it has seen that command end.
        SCOPED_TRACE("in the setup's reopening");
        h.boxes.setupAnswer = true;
        // The setup is accepted with another port, which makes the session close and open it; the
        // count of 2 below confirms that it did.
        h.boxes.setupEdit = [](ComSettings& s) { s.port = QStringLiteral("COM5"); };
        FormHarness::clickOnly(f.SetupButton);
        ASSERT_TRUE(f.busy());
        clickChart();
        // No hold is used here, so this second check is what shows that the five clicks fell
        // within the command.
        ASSERT_TRUE(f.busy());
        h.waitIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(h.port->openCount, 2);
        EXPECT_EQ(f.range(), (RangeSelection{0, 473, 0, 99}));
        EXPECT_EQ(f.Image1->bitmap(), reference.form->Image1->bitmap());
    }
    // Once the command has ended the chart takes clicks.
    QTest::mouseClick(f.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 70));
    EXPECT_EQ(f.range().leftMarkerX, 100);
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

TEST(Cancel, TheCancelButtonAndEscStopARead) {
    for (bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "button");
        FormHarness h;
        TForm1& f = *h.form;
        EXPECT_FALSE(f.cancelButton->isEnabled());
        // The drain's read and two of the wait are over, which puts the clock at 600, well before
        // the record due at 1300.
        ReadHold hold(*h.port, afterSilentWaits(0, 3));
        scriptLateRecord(h);
        FormHarness::clickOnly(f.Startbutton);
        ASSERT_TRUE(hold.waitHeld());
        ASSERT_TRUE(shows([&] { return !f.ResetButton1->isHidden(); }));
        EXPECT_TRUE(f.cancelButton->isEnabled());
        if (esc)
            pressEsc(f);
        else
            QTest::mouseClick(f.cancelButton, Qt::LeftButton);
        // The cancel is already given when the read is let go, so the session meets it at the
        // first chance.
        hold.stop();
        h.waitIdle();
        EXPECT_EQ(h.panel(1), CancelledText);
        EXPECT_TRUE(f.ResetButton1->isHidden());
        EXPECT_FALSE(f.Startbutton->isHidden());
        EXPECT_TRUE(f.Startbutton->isEnabled());
        EXPECT_FALSE(f.LoggerButton->isHidden());
        EXPECT_TRUE(f.GroupBox1->isHidden());
        EXPECT_FALSE(f.cancelButton->isEnabled());
        // The answer to a record goes out only after the record has come, so a cancelled wait
        // writes nothing.
        EXPECT_TRUE(h.port->written().empty());
        EXPECT_LT(h.port->now, 1300); // the record never came: the wait stopped at once
        EXPECT_TRUE(h.boxes.errors.isEmpty());
        EXPECT_TRUE(h.boxes.messages.isEmpty());

        // The next read finds the logger.
        readRecord(h);
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
    }
}

// The number of blocks kept decides which chart remains: from six on the final one, which shows
// hints, below that the live one. Text, range and saved file must agree on the number in both
// cases.
TEST(Cancel, ADownloadKeepsTheBlocksBeforeTheCancel) {
    const struct {
        const char* name;
        int before; // blocks in when the cancel comes
        bool esc;
    } cases[] = {
        {"eight blocks: the final chart", 8, false},
        {"six blocks: the final chart", 6, true},
        {"three blocks: the live chart", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        TForm1& f = *h.form;
        // Nine bytes a block: for eight blocks kept 108 of the 180 bytes are left, for six 126 and
        // for three 153.
        ReadHold hold(*h.port, withBytesLeft(size_t(20 - c.before) * 9));
        startDownload(h, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
        ASSERT_TRUE(hold.waitHeld());
        ASSERT_TRUE(shows([&] { return !f.Image1->isHidden(); }));
        EXPECT_TRUE(f.cancelButton->isEnabled());
        if (c.esc)
            pressEsc(f);
        else
            QTest::mouseClick(f.cancelButton, Qt::LeftButton);
        hold.stop();
        h.waitIdle();
        const Recording& r = f.recording();
        // lastBlock is an index, so three blocks kept give 2.
        EXPECT_EQ(r.lastBlock, c.before - 1);
        for (int k = 0; k < c.before; ++k)
            EXPECT_EQ(r.block(k), sample(k)) << k;
        // Cut short by the user, the text says so and counts the blocks kept, as panel 0 does.
        EXPECT_EQ(h.panel(1),
                  QStringLiteral("%1 Datenblöcke gelesen - Übertragung abgebrochen").arg(c.before));
        EXPECT_EQ(h.panel(0), QString::number(c.before));
        EXPECT_EQ(f.range(), (RangeSelection{0, 473, 0, c.before - 1}));
        EXPECT_EQ(f.Image1->showHint, c.before >= 6);
        if (c.before >= 6) {
            EXPECT_TRUE(h.boxes.messages.isEmpty());
        }
        EXPECT_FALSE(f.cancelButton->isEnabled());
        EXPECT_TRUE(h.boxes.errors.isEmpty());

        h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
        h.click(f.SaveButton);
        // The header line counts the blocks kept, not the twenty announced: after a cancel at
        // three it begins with "255;12;3;" and three lines follow.
        QByteArray expected = QStringLiteral("255;12;%1;0;0;0;0;\r\n").arg(c.before).toLatin1();
        for (int k = 0; k < c.before; ++k)
            expected += flighttest::csvLine(sample(k));
        EXPECT_EQ(readAll(h.boxes.saveAnswer), expected);
    }
}

TEST(Cancel, ADownloadCancelledBeforeItsFirstBlockKeepsNothing) {
    FormHarness h;
    TForm1& f = *h.form;
    // All 180 bytes of the blocks are still to come, so the header is in and not one block.
    ReadHold hold(*h.port, withBytesLeft(20 * 9));
    startDownload(h, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    ASSERT_TRUE(hold.waitHeld());
    QTest::mouseClick(f.cancelButton, Qt::LeftButton);
    hold.stop();
    h.waitIdle();
    // The plain text without a count: with no block kept there is nothing to count or to save.
    EXPECT_EQ(h.panel(1), CancelledText);
    EXPECT_FALSE(f.SaveButton->isEnabled());
    EXPECT_FALSE(f.Image1->showHint);
    EXPECT_TRUE(h.boxes.errors.isEmpty());
    EXPECT_FALSE(f.busy());
}

TEST(CloseDuringACommand, AskedAndAnsweredNoTheCommandRunsOn) {
    const struct {
        const char* name;
        std::function<void(TForm1&)> close;
    } ways[] = {
        {"close box", [](TForm1& f) { f.close(); }},
        {"exit button", [](TForm1& f) { QTest::mouseClick(f.ExitButton, Qt::LeftButton); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        FormHarness h;
        TForm1& f = *h.form;
        h.boxes.stopAnswer = false;
        ReadHold hold(*h.port, afterSilentWaits(0, 3));
        scriptLateRecord(h);
        FormHarness::clickOnly(f.Startbutton);
        ASSERT_TRUE(hold.waitHeld());
        ASSERT_TRUE(shows([&] { return f.busy(); }));
        // The question is answered within this call, while the read is still held, so the next
        // checks see the window as the answer No left it.
        w.close(f);
        EXPECT_EQ(h.boxes.stopQuestions, 1);
        EXPECT_TRUE(f.isVisible());
        EXPECT_TRUE(f.busy());
        hold.stop();
        h.waitIdle();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        // The eleven bytes are the answer to the record, so the read went through to its end in
        // spite of the question.
        EXPECT_EQ(h.port->written(), Bytes(11, 0xFF));

        // Idle again: the window closes without a question.
        w.close(f);
        EXPECT_FALSE(f.isVisible());
        EXPECT_EQ(h.boxes.stopQuestions, 1);
    }
}

// Closing happens in two steps: the answer Yes cancels the command, and the window goes only when
// the session has reported the end. Until then it stays visible, and a second close does not ask
// again.
TEST(CloseDuringACommand, AnsweredYesTheCommandIsCancelledAndTheWindowClosesAfterIt) {
    const struct {
        const char* name;
        bool download;
        std::function<void(TForm1&)> close;
    } ways[] = {
        {"close box in a read", false, [](TForm1& f) { f.close(); }},
        {"exit button in a read", false,
         [](TForm1& f) { QTest::mouseClick(f.ExitButton, Qt::LeftButton); }},
        {"close box in a download", true, [](TForm1& f) { f.close(); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        FormHarness h;
        TForm1& f = *h.form;
        h.boxes.stopAnswer = true;
        // The holding point depends on the command, so the hold is made in the branch, but still
        // before the command starts; made later it could miss its read.
        std::unique_ptr<ReadHold> hold;
        if (w.download) {
            // 153 of 180 bytes left: three blocks are in.
            hold = std::make_unique<ReadHold>(*h.port, withBytesLeft(17 * 9));
            startDownload(h, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
        } else {
            hold = std::make_unique<ReadHold>(*h.port, afterSilentWaits(0, 3));
            scriptLateRecord(h);
            FormHarness::clickOnly(f.Startbutton);
        }
        ASSERT_TRUE(hold->waitHeld());
        ASSERT_TRUE(shows([&] { return f.busy(); }));
        w.close(f);
        EXPECT_EQ(h.boxes.stopQuestions, 1);
        EXPECT_TRUE(f.isVisible()); // until the command has ended
        w.close(f);                 // asked once only
        EXPECT_EQ(h.boxes.stopQuestions, 1);
        hold->stop();
        h.waitIdle();
        EXPECT_FALSE(f.isVisible());
        EXPECT_FALSE(f.busy());
        EXPECT_TRUE(h.boxes.errors.isEmpty());
        EXPECT_TRUE(h.boxes.messages.isEmpty()); // no "keine Daten" box on the way out
        // The cancelled read wrote nothing. The download had a finished read before it, eleven
        // bytes, and then its request of one.
        EXPECT_EQ(h.port->written().size(), w.download ? 12u : 0u);
        h.form.reset();
        // The port's state is noted when the form is destroyed. An empty optional would not equal
        // false, so this also fails if nothing was noted.
        EXPECT_EQ(*h.portOpenAtEnd, std::optional<bool>(false));
    }
}

// The faults strike at different stages of one read: the opening, the silent wait, the record
// itself and the answer. After each the same window must manage a full read once the fault is
// lifted.
TEST(PortErrors, EndTheCommandInTheErrorBoxAndLeaveTheWindowUsable) {
    const struct {
        const char* name;
        std::function<void(FormHarness&)> inject;
        const char* errorStart;
        bool searched; // the search had begun: "zum Anfang" is offered
    } cases[] = {
        {"the port cannot be opened",
         [](FormHarness& h) {
             h.port->openError =
                 QStringLiteral("Unable to open com port (system error 2: No such file)");
         },
         "Unable to open com port", false},
        {"a read fails in the power-on wait", [](FormHarness& h) { h.port->failReadAt = 5; },
         "ReadFile function failed", true},
        {"the probe for the second byte fails",
         [](FormHarness& h) {
             h.port->onRead = [](ScriptedPort& p) {
                 // Three of the record's four bytes pending means the first has been taken and the
                 // second is asked for. The test for a negative value sets the failure once and
                 // leaves it there.
                 if (p.pending() == 3 && p.failReadAt < 0) p.failReadAt = int(p.reads.size());
             };
         },
         "ReadFile function failed", true},
        {"the write of the answer fails", [](FormHarness& h) { h.port->failWriteAt = 3; },
         "WriteFile function failed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormHarness h;
        TForm1& f = *h.form;
        h.port->at(1500, {15, 12, 0, 3});
        c.inject(h);
        h.click(f.Startbutton);
        ASSERT_EQ(h.boxes.errors.size(), 1);
        EXPECT_TRUE(technicalLine(h.boxes.errors[0]).startsWith(QLatin1String(c.errorStart)))
            << h.boxes.errors[0].toStdString();
        EXPECT_TRUE(f.GroupBox1->isHidden());
        // If the port did not open, the search never began and there is nothing to go back from;
        // in the other cases the button is the way back to the start.
        EXPECT_EQ(!f.ResetButton1->isHidden(), c.searched);
        EXPECT_FALSE(f.Startbutton->isHidden());
        EXPECT_TRUE(f.Startbutton->isEnabled());
        EXPECT_FALSE(f.busy());
        EXPECT_FALSE(f.cancelButton->isEnabled());
        if (!c.searched) {
            EXPECT_EQ(h.panel(1), QStringLiteral("starte init."));
            EXPECT_EQ(h.panel(0), QStringLiteral("offline"));
        } else {
            h.click(f.ResetButton1);
            expectStartState(f);
        }
        // The faults of every case are cleared, whichever was set; -1 stands for no failing read
        // or write.
        h.port->openError.clear();
        h.port->onRead = nullptr;
        h.port->failReadAt = h.port->failWriteAt = -1;
        readRecord(h);
        EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
        // Still the one box from the fault: the read that followed added none.
        EXPECT_EQ(h.boxes.errors.size(), 1);
    }
}

TEST(PortErrors, APortThatCannotBeOpenedKeepsTheDataOfTheLastDownload) {
    FormHarness h;
    TForm1& f = *h.form;
    download(h, header(0xFF, 12, 9 * 6) + blocks(6, 0xFF));
    h.click(f.ResetButton1);
    h.port->openError = QStringLiteral("Unable to open com port (system error 2: No such file)");
    h.click(f.Startbutton);
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_EQ(technicalLine(h.boxes.errors[0]), h.port->openError);
    // Block 5 is the last of the six. A failed opening must not empty the recording, even though
    // "zum Anfang" has already taken it off the screen.
    EXPECT_EQ(f.recording().block(5), sample(5));
    EXPECT_FALSE(f.SaveButton->isEnabled()); // as "zum Anfang" left it
    EXPECT_EQ(h.panel(1), QStringLiteral("starte init."));
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_FALSE(f.busy());
}

TEST(PortErrors, TheEchoProbeOfAWriteFails) {
    FormHarness h;
    TForm1& f = *h.form;
    readRecord(h);
    h.click(f.CheckBox1);
    // The next read to come is the first of the write command, the one that looks for the echo.
    h.port->failReadAt = int(h.port->reads.size());
    h.click(f.SchreibButton1);
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_TRUE(
        technicalLine(h.boxes.errors[0]).startsWith(QStringLiteral("ReadFile function failed")));
    // The command byte was the last to go out: when the probe fails, the record is not sent after
    // it.
    EXPECT_EQ(h.port->written().back(), ConfigCommand);
    EXPECT_FALSE(f.busy());
    EXPECT_FALSE(f.GroupBox1->isHidden());
    // The fault is lifted before the reset, so that the return to the start state does not meet it
    // again.
    h.port->failReadAt = -1;
    h.click(f.ResetButton1);
    expectStartState(f);
}

TEST(QueueWarning, WarnsAtOnceBetweenCommands) {
    FormHarness h;
    readRecord(h);
    // No command is running, so the port's signal alone has to bring up the box; waitIdle lets the
    // window take it in.
    h.port->fireRx80Full();
    h.waitIdle();
    EXPECT_EQ(h.boxes.messages, QStringList{QueueWarning});
    // The next crossing of the mark warns again.
    h.port->fireRx80Full();
    h.waitIdle();
    EXPECT_EQ(h.boxes.messages, (QStringList{QueueWarning, QueueWarning}));
}

TEST(QueueWarning, DuringACommandWarnsOnceAfterIt) {
    FormHarness h;
    TForm1& f = *h.form;
    h.port->onWrite = [](ScriptedPort& p, uint8_t b) {
        // Both crossings come at the very start of the download, so the warning waits through the
        // whole of it, and the two must become one box.
        if (b == DownloadRequest) {
            p.fireRx80Full();
            p.fireRx80Full();
        }
    };
    ReadHold hold(*h.port, withBytesLeft(10 * 9));
    startDownload(h, header(0xFF, 12, 9 * 20) + blocks(20, 0xFF));
    ASSERT_TRUE(hold.waitHeld());
    // Once panel 0 shows 10, the window has handled reports sent after the two warnings. That no
    // box is up by then means the warning is held back, not merely late.
    ASSERT_TRUE(shows([&] { return h.panel(0) == QStringLiteral("10"); }));
    EXPECT_TRUE(h.boxes.messages.isEmpty());
    EXPECT_TRUE(f.busy());
    hold.stop();
    h.waitIdle();
    EXPECT_EQ(f.recording().lastBlock, 19); // the download went on to its end
    EXPECT_EQ(h.boxes.messages, QStringList{QueueWarning});
}

TEST(QueueWarning, NoSecondBoxForAWarningWhileItsBoxIsOpen) {
    FormHarness h;
    readRecord(h);
    int opened = 0;
    h.boxes.whileMessageOpen = [&](const QString&) {
        // Only the first box sends a warning from within. Without this guard the second box,
        // further down, would send one as well and the final count would not be certain.
        if (opened++ > 0) return;
        // A modal box runs the event loop: the window sees what comes meanwhile.
        h.port->fireRx80Full();
        // Two rounds, so that an event posted while the first is handled is dealt with too, still
        // with the box open.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    h.port->fireRx80Full();
    h.waitIdle();
    // The warning sent from within is dropped and not kept for later: after the box closes and the
    // window is idle there is still just one.
    EXPECT_EQ(h.boxes.messages, QStringList{QueueWarning});
    EXPECT_FALSE(h.form->busy());
    // Once the box is closed, the next warning shows again.
    h.port->fireRx80Full();
    h.waitIdle();
    EXPECT_EQ(h.boxes.messages, (QStringList{QueueWarning, QueueWarning}));
}
