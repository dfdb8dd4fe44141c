// The real "Setup" dialog of the serial port, driven as a user would.
#include "WindowSteps.h"
#include "app/common/ComSetupDialog.h"
#include "support/Portable.h"
#include "support/SystemNames.h"
#ifndef _WIN32
#include "support/VirtualLogger.h"
#endif

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

using namespace windowtest;

namespace {
// Answers the next modal dialog: lets the test edit it, then presses the named button.
void answerNextDialog(const std::function<void(TComSetupFrm*)>& edit, const QString& button) {
    // The timer fires only once an event loop runs, so this is called before the step that opens
    // the dialog: the dialog's own modal loop then runs the lambda. It captures by value because
    // this function has long returned by then.
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<TComSetupFrm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Schnittstelle einrichten"));
        edit(dlg);
        // Buttons are found by their caption, so a name that matches none clicks nothing and the
        // check for a dialog still open reports it.
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
        // A dialog that refuses the button would keep the test waiting for ever.
        if (dlg->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open: " << dlg->note->text().toStdString();
            dlg->reject();
        }
    });
}

// The ports as each system lists them: on Linux by their /dev/serial/by-id names where there is
// one, on Windows by their COM names, which USB adapters get above 16 as often as not.
const QString FtdiById =
    OnWindows ? QStringLiteral("COM17")
              : QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
// A well-formed port name that none of the plug lists here holds, so the dialog has to treat it as
// configured but absent.
const QString MissingPort = OnWindows ? QStringLiteral("COM97") : QStringLiteral("/dev/ttyUSB97");
// A device typed in that no list names.
const QString TypedPort = OnWindows ? QStringLiteral("\\\\.\\CNCA0") : QStringLiteral("/dev/ttyV0");

// The fields are name, device, description, maker, serial number and whether it is a USB adapter.
// On Linux name and device differ, so the label has to show both.
PortEntry ftdi() {
    if (OnWindows) return {FtdiById, FtdiById, "USB Serial Port", "FTDI", "A50285BI", true};
    return {FtdiById, "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", true};
}
// The second USB adapter, without a serial number: beside ftdi() it makes the choice of "the only
// adapter" ambiguous.
PortEntry ch340() {
    if (OnWindows) return {"COM5", "COM5", "USB-SERIAL CH340", "wch.cn", "", true};
    return {"/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0",
            "/dev/ttyUSB1",
            "USB Serial",
            "QinHeng Electronics",
            "",
            true};
}
// Not a USB adapter, so it never counts for the preselection, and with no details its label is the
// bare name.
PortEntry onboard() {
    if (OnWindows) return {"COM1", "COM1", "", "", "", false};
    return {"/dev/ttyS0", "/dev/ttyS0", "", "", "", false};
}

// What the dialog finds plugged in; the test changes it while the dialog is open.
using PlugList = std::shared_ptr<std::vector<PortEntry>>;

// The list is shared, not copied: assigning to *ports in a test changes what the dialog finds at
// its next look.
PlugList plugged(std::vector<PortEntry> ports) {
    return std::make_shared<std::vector<PortEntry>>(std::move(ports));
}

// The lambda holds its own shared pointer, so the list lives as long as the lister even when a
// test passes a temporary. Each call returns a copy of the list as it is at that moment.
TComSetupFrm::PortLister listerOf(const PlugList& ports) {
    return [ports] { return *ports; };
}

ComSettings onPort(const QString& port) {
    ComSettings s;
    s.port = port;
    return s;
}

// The dialog on its own, shown, on the given ports.
struct ShownDialog {
    // Waits until the window is really on screen, since the tests ask for visibility and sizes and
    // click into it. The check is an EXPECT because an ASSERT returns from its function, which a
    // constructor does not allow.
    ShownDialog(const QString& port, const PlugList& ports, const SetupContext& context = {})
        : dlg(onPort(port), context, nullptr, listerOf(ports)) {
        dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    TComSetupFrm dlg;
};

QStringList itemTexts(const QComboBox* c) {
    QStringList texts;
    for (int i = 0; i < c->count(); ++i)
        texts << c->itemText(i);
    return texts;
}

// The item data holds the port's name, while the item text is the longer label; the tests look
// entries up by this data.
QStringList itemPorts(const QComboBox* c) {
    QStringList ports;
    for (int i = 0; i < c->count(); ++i)
        ports << c->itemData(i).toString();
    return ports;
}

QStringList namesOf(const std::vector<PortEntry>& ports) {
    QStringList names;
    for (const PortEntry& p : ports)
        names << p.name;
    return names;
}

// The caption the form shows beside a field (or beside the row that holds it).
QString captionOf(const TComSetupFrm& dlg, const QWidget* field) {
    // Without a form layout the loop does not run and the placeholder comes back, so the
    // comparison in the test fails with a readable text instead of a crash.
    const auto* form = dlg.findChild<QFormLayout*>();
    for (int r = 0; form && r < form->rowCount(); ++r) {
        QLayoutItem* f = form->itemAt(r, QFormLayout::FieldRole);
        const QLayoutItem* l = form->itemAt(r, QFormLayout::LabelRole);
        if (!f || !l) continue;
        // A field may stand in its row directly or inside a layout that fills the row. indexOf
        // looks only at that layout's own items, so a field nested deeper is not found.
        const bool holds =
            f->widget() == field || (f->layout() && f->layout()->indexOf(field) >= 0);
        const auto* label = qobject_cast<const QLabel*>(l->widget());
        // A hidden label does not count as a caption, so the dialog has to be shown before this is
        // asked.
        if (holds && label && label->isVisible()) return label->text();
    }
    return QStringLiteral("<no caption>");
}

#ifndef _WIN32
// A pseudo-terminal, as a configured port no port list names.
struct PseudoTerminal {
    // O_NOCTTY keeps the terminal from becoming the test program's controlling terminal. The other
    // side can be opened only after grantpt and unlockpt; if a step fails, path stays empty, which
    // the test using it checks.
    PseudoTerminal() : master(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            path = QString::fromLocal8Bit(::ptsname(master));
    }
    ~PseudoTerminal() {
        // The device named by path exists only while the master is open, so the object has to
        // outlive every dialog that is given the path.
        if (master >= 0) ::close(master);
    }
    int master;
    QString path;
};
#endif

// Selecting all first makes the typed keys replace the old text. The keys go through the line
// edit, so the dialog sees a user's typing and not a value set by the program.
void typeInto(QComboBox* c, const QString& text) {
    c->lineEdit()->selectAll();
    QTest::keyClicks(c->lineEdit(), text);
}
} // namespace

TEST(SetupDialog, ShowsTheSettingsAndReturnsTheEditedOnes) {
    ComSettings s;
    s.port = QStringLiteral("/dev/pts/99");
    s.baudRate = 38400;
    TComSetupFrm dlg(s);
    EXPECT_EQ(dlg.portCombo->currentText(), s.port); // the current port is listed even if absent
    EXPECT_EQ(dlg.baudCombo->currentText(), QStringLiteral("38400"));
    // Unedited, the dialog gives back the whole settings, so opening it and pressing OK changes
    // nothing.
    EXPECT_EQ(dlg.result(), s);

    // The field is editable, so a name that is in no list can be set as its text.
    dlg.portCombo->setCurrentText(QStringLiteral("COM3"));
    dlg.baudCombo->setCurrentText(QStringLiteral("115200"));
    dlg.parityCombo->setCurrentText(QStringLiteral("Gerade"));
    dlg.stopBitsCombo->setCurrentText(QStringLiteral("2"));
    const ComSettings r = dlg.result();
    EXPECT_EQ(r.port, QStringLiteral("COM3"));
    EXPECT_EQ(r.baudRate, 115200);
    EXPECT_EQ(r.parity, Parity::Even);
    EXPECT_EQ(r.stopBits, StopBits::Two);

    dlg.portCombo->setCurrentText(QStringLiteral("../etc/passwd")); // not a port: the old one stays
    EXPECT_EQ(dlg.result().port, s.port);
}

TEST(SetupDialog, SetupButtonRunsTheRealDialog) {
    FormHarness h;
    h.boxes.realSetupDialog = true;
    // The answer is queued before the click, because the click returns only when the modal dialog
    // has closed.
    answerNextDialog([](TComSetupFrm* d) { d->baudCombo->setCurrentText(QStringLiteral("57600")); },
                     QStringLiteral("OK"));
    h.click(h.form->SetupButton);
    EXPECT_EQ(h.form->settings().baudRate, 57600);
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=57600"));

    answerNextDialog([](TComSetupFrm* d) { d->baudCombo->setCurrentText(QStringLiteral("300")); },
                     QStringLiteral("Abbrechen"));
    h.click(h.form->SetupButton);
    // The count proves that the second dialog really came up; without it an unchanged 57600 could
    // also mean that the button did nothing.
    EXPECT_EQ(h.boxes.setupDialogs, 2);
    EXPECT_EQ(h.form->settings().baudRate, 57600);
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=57600"));
    // Reading a record puts the settings to use: the port has to get the 57600 that was confirmed,
    // not the cancelled 300.
    readRecord(h);
    EXPECT_EQ(h.port->applied.baudRate, 57600);
}

TEST(SetupDialog, CaptionsAreGerman) {
    ShownDialog d(FtdiById, plugged({ftdi()}));
    const TComSetupFrm& dlg = d.dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Schnittstelle einrichten"));
    const std::pair<const QWidget*, QString> fields[] = {
        {dlg.portCombo, QStringLiteral("Schnittstelle")},
        {dlg.baudCombo, QStringLiteral("Baudrate")},
        {dlg.dataBitsCombo, QStringLiteral("Datenbits")},
        {dlg.stopBitsCombo, QStringLiteral("Stoppbits")},
        {dlg.parityCombo, QStringLiteral("Parität")},
        {dlg.flowCombo, QStringLiteral("Flusssteuerung")},
    };
    for (const auto& [field, caption] : fields)
        EXPECT_EQ(captionOf(dlg, field), caption);

    // Only visible buttons are collected, and sorting makes the comparison independent of the
    // order in which they were created.
    QStringList buttons;
    for (const QPushButton* b : dlg.findChildren<QPushButton*>())
        if (b->isVisible()) buttons << b->text();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Abbrechen", "Aktualisieren", "Datei …", "OK"}));
    EXPECT_EQ(dlg.traceBox->text(), QStringLiteral("Übertragung protokollieren"));
}

// The trace needs a file: checking the box proposes one in the home folder, an empty name is
// refused with a note, and what the dialog shows is what it returns.
TEST(SetupDialog, TheTraceNeedsAFile) {
    ShownDialog d(FtdiById, plugged({ftdi()}));
    TComSetupFrm& dlg = d.dlg;
    EXPECT_FALSE(dlg.traceBox->isChecked());
    EXPECT_FALSE(dlg.traceFile->isEnabled());
    // The click goes to the left edge, onto the check mark itself: the widget can be wider than
    // its text, and a click in its empty middle would not toggle it.
    QTest::mouseClick(dlg.traceBox, Qt::LeftButton, Qt::NoModifier,
                      QPoint(6, dlg.traceBox->height() / 2));
    EXPECT_TRUE(dlg.traceFile->isEnabled());
    EXPECT_EQ(dlg.traceFile->text(),
              QDir::home().filePath(QStringLiteral("wolkenbuch-protokoll.txt")));
    // An empty name has to keep the dialog open. Calling accept() directly takes the same path as
    // OK but returns at once, so the note can be read afterwards.
    dlg.traceFile->clear();
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.note->text(), QStringLiteral("Für das Protokoll fehlt eine Datei."));
    const QString file = QDir::temp().filePath(QStringLiteral("t.txt"));
    dlg.traceFile->setText(file);
    dlg.accept();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.traceResult(), (TraceSetting{true, file}));
}

TEST(SetupDialog, ListsEachPortWithWhatNamesTheAdapter) {
    struct Case {
        PortEntry port;
        QString shown;
    };
#ifdef _WIN32
    // Windows names a port by its COM name alone; the device installer tells the rest.
    const Case cases[] = {
        {ftdi(), "COM17  (USB Serial Port, FTDI, Seriennr. A50285BI)"},
        {ch340(), "COM5  (USB-SERIAL CH340, wch.cn)"},
        {{"COM3", "COM3", "Pico", "Raspberry Pi", "E6614103E7", true},
         "COM3  (Pico, Raspberry Pi, Seriennr. E6614103E7)"},
        // A maker that is also the description is said once.
        {{"COM255", "COM255", "Prolific", "Prolific", "", true}, "COM255  (Prolific)"},
        {onboard(), "COM1"},
    };
#else
    // A label is the name, two spaces and, in brackets, description, maker, serial number and
    // device. Empty parts drop out, the device too when it equals the name, and with nothing left
    // there are no brackets: /dev/ttyS0 stays bare, while the by-id names end in their /dev/ttyUSB
    // device.
    const Case cases[] = {
        {ftdi(), FtdiById + "  (FT232R USB UART, FTDI, Seriennr. A50285BI, /dev/ttyUSB0)"},
        {ch340(), "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0  (USB Serial, QinHeng "
                  "Electronics, /dev/ttyUSB1)"},
        // No by-id name: the device alone names it.
        {{"/dev/ttyACM0", "/dev/ttyACM0", "Pico", "Raspberry Pi", "E6614103E7", true},
         "/dev/ttyACM0  (Pico, Raspberry Pi, Seriennr. E6614103E7)"},
        // A maker that is also the description is said once.
        {{"/dev/ttyUSB2", "/dev/ttyUSB2", "Prolific", "Prolific", "", true},
         "/dev/ttyUSB2  (Prolific)"},
        {onboard(), "/dev/ttyS0"},
        // A link to a pseudo-terminal, as the virtual logger makes one.
        {{"/dev/wolkenbuch-vlogger", "/dev/pts/3", "", "", "", false},
         "/dev/wolkenbuch-vlogger  (/dev/pts/3)"},
    };
#endif
    std::vector<PortEntry> ports;
    QStringList shown;
    for (const auto& c : cases) {
        ports.push_back(c.port);
        shown << c.shown;
    }
    // The configured port is absent from the list, and the entries still have to match exactly: it
    // must not be added as an entry of its own. More than one USB adapter is listed, so none is
    // preselected.
    TComSetupFrm dlg(onPort(MissingPort), {}, nullptr, listerOf(plugged(ports)));
    EXPECT_EQ(itemTexts(dlg.portCombo), shown);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.port.name.toStdString());
        // The entry is chosen by its label, but the result has to be the bare name: the label with
        // its brackets is no port that could be opened.
        dlg.portCombo->setCurrentIndex(dlg.portCombo->findText(c.shown));
        EXPECT_EQ(dlg.result().port, c.port.name); // the by-id name where there is one
    }
}

TEST(SetupDialog, RefreshKeepsWhatTheUserChoseOrTyped) {
    // Each case starts with ch340 at index 0 and ftdi at 1, configured on ch340. With onboard
    // plugged in before them they move to 1 and 2, so a refresh that kept the index would turn
    // ftdi into ch340. A listed port shows its label, a pulled one its bare name.
    const struct {
        const char* what;
        std::function<void(QComboBox*)> user;
        std::vector<PortEntry> after;
        QString shown; // in the field after the refresh
        QString kept;  // what OK would store
    } cases[] = {
        {"configured port, another plugged in before it",
         {},
         {onboard(), ch340(), ftdi()},
         ch340().label(),
         ch340().name},
        {"chosen adapter, another plugged in before it",
         [](QComboBox* c) { c->setCurrentIndex(c->findData(FtdiById)); },
         {onboard(), ch340(), ftdi()},
         ftdi().label(),
         FtdiById},
        {"chosen adapter pulled",
         [](QComboBox* c) { c->setCurrentIndex(c->findData(FtdiById)); },
         {ch340()},
         FtdiById,
         FtdiById},
        {"typed device, adapters plugged and pulled",
         [](QComboBox* c) { typeInto(c, TypedPort); },
         {onboard(), ftdi()},
         TypedPort,
         TypedPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, because the case changes the list while its dialog is open.
        const PlugList ports = plugged({ch340(), ftdi()});
        ShownDialog d(ch340().name, ports);
        // The first case leaves the field alone and has no function; calling an empty
        // std::function would throw.
        if (c.user) c.user(d.dlg.portCombo);
        *ports = c.after;
        QTest::mouseClick(d.dlg.refreshButton, Qt::LeftButton);
        EXPECT_EQ(itemPorts(d.dlg.portCombo), namesOf(c.after));
        EXPECT_EQ(d.dlg.portCombo->currentText(), c.shown);
        EXPECT_EQ(d.dlg.result().port, c.kept);
    }
}

TEST(SetupDialog, ListFollowsAdaptersEverySecondByItself) {
    const PlugList ports = plugged({ftdi()});
    ShownDialog d(MissingPort, ports);
    QComboBox* combo = d.dlg.portCombo;
    // Typed text is the most fragile choice, since it matches no entry from which a rebuilt list
    // could restore it.
    typeInto(combo, TypedPort);

    *ports = {ch340(), ftdi()};
    // The list is renewed once a second, so 1500 ms leaves half a second to spare. Nothing presses
    // the refresh button here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->findData(ch340().name) >= 0; }, 1500));
    EXPECT_EQ(combo->currentText(), TypedPort);

    combo->setCurrentIndex(combo->findData(FtdiById));
    *ports = {ch340()};
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->findData(FtdiById) < 0; }, 1500));
    // The pulled adapter is gone from the list but stays the answer, so a loose plug does not
    // change the user's choice.
    EXPECT_EQ(d.dlg.result().port, FtdiById);
}

TEST(SetupDialog, FieldHoldsAWholeByIdPathAndTakesATypedOne) {
    ShownDialog d(MissingPort, plugged({onboard()}));
    QLineEdit* field = d.dlg.portCombo->lineEdit();
    // The only listed port has a short name, so the width cannot come from the entries. The text
    // is measured in the field's own font against the space inside its frame.
    EXPECT_GE(field->contentsRect().width(), field->fontMetrics().horizontalAdvance(FtdiById));

    typeInto(d.dlg.portCombo, FtdiById);
    EXPECT_EQ(d.dlg.portCombo->currentText(), FtdiById);
    EXPECT_EQ(d.dlg.result().port, FtdiById);
}

TEST(SetupDialog, PreselectsTheOnlyUsbAdapterWhenTheConfiguredPortIsMissing) {
    struct Case {
        const char* what;
        std::vector<PortEntry> ports;
        QString configured;
        bool preselects;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"one USB adapter", {onboard(), ftdi()}, MissingPort, true},
        {"two USB adapters", {ch340(), ftdi()}, MissingPort, false},
        {"no USB adapter", {onboard()}, MissingPort, false},
        {"configured port listed", {ftdi(), onboard()}, QStringLiteral("COM1"), false},
        {"configured adapter listed", {onboard(), ftdi()}, FtdiById, false},
    };
#else
    // COM1 stands for /dev/ttyS0 on Linux. If the portable build finds that node, the configured
    // port counts as present and nothing is preselected; otherwise the node means nothing and
    // ftdi() is preselected.
    const bool ttyS0NodeCounts = PortableBuild && QFileInfo::exists(QStringLiteral("/dev/ttyS0"));
    const PseudoTerminal pty;
    // An empty path would turn the last case into one without a configured port. The terminal is
    // declared outside the loop so that its device still exists when that case runs.
    ASSERT_FALSE(pty.path.isEmpty());
    const Case cases[] = {
        {"one USB adapter", {onboard(), ftdi()}, MissingPort, true},
        // The kernel makes /dev/ttyS0.. with or without a UART behind them: a node the port
        // list leaves out is no port. The portable build cannot tell, so a node counts.
        {"old COM name, no UART listed", {ftdi()}, QStringLiteral("COM1"), !ttyS0NodeCounts},
        {"old COM name, UART listed", {onboard(), ftdi()}, QStringLiteral("COM1"), false},
        {"two USB adapters", {ch340(), ftdi()}, MissingPort, false},
        {"no USB adapter", {onboard()}, MissingPort, false},
        {"configured port listed", {ftdi(), onboard()}, QStringLiteral("/dev/ttyS0"), false},
        {"configured by its device", {ftdi()}, QStringLiteral("/dev/ttyUSB0"), false},
        {"configured pseudo-terminal", {ftdi()}, pty.path, false},
    };
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShownDialog d(c.configured, plugged(c.ports));
        // The note has to show exactly when a port was preselected, so that the field never
        // changes without a word.
        EXPECT_EQ(d.dlg.note->isVisible(), c.preselects);
        if (c.preselects) {
            EXPECT_EQ(d.dlg.portCombo->currentText(), ftdi().label());
            EXPECT_EQ(d.dlg.result().port, FtdiById);
            for (const QString& says : {c.configured, QStringLiteral("einzige USB-Adapter"),
                                        QStringLiteral("erst mit OK")})
                EXPECT_TRUE(d.dlg.note->text().contains(says)) << d.dlg.note->text().toStdString();
        } else {
            // The configured name comes back as it was written: COM1 is not rewritten to
            // /dev/ttyS0, even where that port is listed.
            EXPECT_EQ(d.dlg.result().port, c.configured);
        }
    }
}

TEST(SetupDialog, PreselectedAdapterIsTheAnswerOnlyOnOk) {
    const struct {
        QString button;
        int answer;
    } cases[] = {{QStringLiteral("OK"), QDialog::Accepted},
                 {QStringLiteral("Abbrechen"), QDialog::Rejected}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        // The dialog is not shown beforehand; exec() below shows it and starts the loop in which
        // the queued answer runs.
        TComSetupFrm dlg(onPort(MissingPort), {}, nullptr, listerOf(plugged({ftdi()})));
        answerNextDialog([](TComSetupFrm*) {}, c.button);
        EXPECT_EQ(dlg.exec(), c.answer);
        // result() reads the fields and does not know how the dialog ended, so after "Abbrechen"
        // it still names the adapter. A caller has to look at the value of exec() first.
        EXPECT_EQ(dlg.result().port, FtdiById); // what runSetupDialog copies on OK alone
    }
}

TEST(SetupDialog, FirstStartSaysWhatTheDialogIsFor) {
    const QString ini = QStringLiteral("/home/pilot/.config/wolkenbuch/loggerc.ini");
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first start" : "later");
        ShownDialog d(FtdiById, plugged({ftdi()}), SetupContext{first, ini});
        // The introduction is visible at the first start alone, but its text is checked on both
        // passes and so has to be filled in even while hidden.
        EXPECT_EQ(d.dlg.intro->isVisible(), first);
        for (const QString& says :
             {QStringLiteral("Flugdatenlogger"), QStringLiteral("serielle Schnittstelle"),
              QStringLiteral("Baudrate"), shown(ini)})
            EXPECT_TRUE(d.dlg.intro->text().contains(says)) << d.dlg.intro->text().toStdString();
    }
}

#ifndef _WIN32
TEST(SetupDialog, VirtualLoggersByIdLinkComesAndGoes) {
    QTemporaryDir byId; // stands in for /dev/serial/by-id
    ASSERT_TRUE(byId.isValid());
    const QString dir = byId.path();
    const QString link = byId.filePath(QStringLiteral("usb-Wolkenbuch_VLogger_0001-if00-port0"));
    // This dialog searches a real folder instead of a prepared list. The search may also find
    // ports of the machine, so the test asks only about its own link.
    TComSetupFrm dlg(onPort(MissingPort), {}, nullptr, [dir] { return listPorts(dir); });
    dlg.show();
    QComboBox* combo = dlg.portCombo;
    EXPECT_LT(combo->findData(link), 0);

    // Held in an optional so that the logger can be ended in the middle of the test while the
    // dialog stays open.
    std::optional<VirtualLogger> vl(std::in_place,
                                    std::vector<std::string>{"--link", link.toStdString()});
    ASSERT_TRUE(vl->Started()) << vl->Error();
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->findData(link) >= 0; }, 1500));
    const int i = combo->findData(link);
    // The wait above records a failure but goes on; this stops the test before an index of -1 is
    // used.
    ASSERT_GE(i, 0);
    // The label has to name the device behind the link as well, as for any port whose name and
    // device differ.
    EXPECT_TRUE(combo->itemText(i).contains(QString::fromStdString(vl->DevicePath())))
        << combo->itemText(i).toStdString();

    // Ending the logger takes its link away, and the entry has to vanish at one of the next
    // renewals.
    vl.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->findData(link) < 0; }, 1500));
}
#else
TEST(SetupDialog, VirtualLoggersByIdLinkComesAndGoes) {
    GTEST_SKIP() << "Windows has no pseudo-terminal for the virtual logger";
}
#endif

// OK with a name that names no port keeps the dialog open and says why, instead of quietly
// keeping the old port; a good name then closes it.
TEST(SetupDialog, OkWithANameThatIsNoPortSaysSoAndStaysOpen) {
    struct Names {
        QString configured;
        QStringList noPorts;
        QString example; // what the note offers to type
        QString typed;   // a good name then
        QString port;    // as it is stored
    };
    const Names names =
        OnWindows ? Names{QStringLiteral("COM5"),
                          {QStringLiteral("C:\\Windows\\win.ini"), QStringLiteral("COM256"),
                           QStringLiteral("/dev/ttyUSB0"), QStringLiteral("rm -rf /")},
                          QStringLiteral("einen Namen wie COM5"),
                          QStringLiteral("\\\\.\\COM42"),
                          QStringLiteral("COM42")}
                  : Names{QStringLiteral("/dev/ttyUSB0"),
                          {QStringLiteral("/etc/passwd"), QStringLiteral("COM99"),
                           QStringLiteral("rm -rf /")},
                          QStringLiteral("einen Gerätepfad wie /dev/ttyUSB0"),
                          QStringLiteral("/dev/ttyACM0"),
                          QStringLiteral("/dev/ttyACM0")};
    // On Windows COM5 is absent and ftdi() the only USB adapter, so a note about the preselection
    // already shows. That is why the loop compares the note's whole text and not just its
    // visibility.
    ShownDialog d(names.configured, plugged({ftdi()}));
    for (const QString& typed : names.noPorts) {
        SCOPED_TRACE(typed.toStdString());
        typeInto(d.dlg.portCombo, typed);
        d.dlg.accept();
        EXPECT_TRUE(d.dlg.isVisible());
        EXPECT_TRUE(d.dlg.note->isVisible());
        // Lets the pending layout work run first; until then the dialog still has the height it
        // had before the note changed.
        QApplication::processEvents();
        // The dialog grew: every line of the note shows.
        EXPECT_GE(d.dlg.note->height(), d.dlg.note->heightForWidth(d.dlg.note->width()));
        EXPECT_EQ(d.dlg.note->text(),
                  QStringLiteral("„%1“ ist kein Name einer Schnittstelle. Bitte eine "
                                 "Schnittstelle aus der Liste wählen oder %2 eingeben.")
                      .arg(typed, names.example));
    }
    typeInto(d.dlg.portCombo, names.typed);
    d.dlg.accept();
    EXPECT_FALSE(d.dlg.isVisible());
    // The dialog's own result() hides the one of QDialog and returns the settings, so the base
    // class has to be named to get the code it closed with.
    EXPECT_EQ(d.dlg.QDialog::result(), QDialog::Accepted);
    // The stored name can differ from the typed one: on Windows the device prefix is dropped and
    // COM42 remains, on Linux the path is kept as typed.
    EXPECT_EQ(d.dlg.result().port, names.port);
}
