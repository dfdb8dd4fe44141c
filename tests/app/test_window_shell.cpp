// The main window's layout and start state, the settings at start, "zum Anfang", the exit,
// the setup button and printing.
#include "WindowSteps.h"
#include "app/common/ChannelUnits.h"
#include "support/ExternalTools.h"
#include "support/PortMessages.h"
#include "support/SystemNames.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace windowtest;
using flighttest::blocks;
using flighttest::header;
using flighttest::sample;

TEST(Shell, StartStateLayoutAndTexts) {
    FormHarness h;
    TForm1& f = *h.form;
    expectStartState(f);
    EXPECT_EQ(f.size(), QSize(599, 219));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()); // fixed size
    EXPECT_EQ(h.panel(0), QStringLiteral("offline"));
    EXPECT_FALSE(f.SaveButton->isEnabled());
    EXPECT_FALSE(f.cancelButton->isEnabled());
    EXPECT_EQ(h.boxes.setupDialogs, 0);
    EXPECT_TRUE(h.boxes.errors.isEmpty());

    struct Control {
        QWidget* w;
        QRect geometry;
        const char* caption;
        const char* hint;
    } controls[] = {
        {f.Startbutton,
         {8, 48, 105, 25},
         "Konfiguration lesen",
         "Konfiguration des Loggers auslesen"},
        {f.LoggerButton,
         {8, 88, 105, 25},
         "Daten einlesen",
         "Daten aus dem Speicher des Loggers auslesen"},
        {f.ResetButton1, {8, 128, 105, 25}, "zum Anfang", ""},
        {f.Image1, {120, 48, 473, 137}, nullptr, "Bereich zum Speichern auswählen"},
        {f.GroupBox1, {120, 40, 241, 145}, nullptr, ""},
        {f.CheckBox1, {8, 16, 57, 17}, "RC1", ""},
        {f.CheckBox2, {8, 40, 57, 17}, "RC2", ""},
        {f.CheckBox3, {8, 64, 57, 17}, "RC3", ""},
        {f.CheckBox4, {8, 88, 57, 17}, "RC4", ""},
        {f.CheckBox5, {72, 16, 57, 25}, "Höhe", ""},
        {f.CheckBox6, {72, 40, 57, 25}, "Speed", ""},
        {f.CheckBox7, {72, 64, 73, 25}, "AD2", ""},
        {f.CheckBox8, {72, 88, 73, 17}, "Telemetrie", ""},
        {f.SchreibButton1,
         {8, 112, 129, 25},
         "Konfiguration festlegen",
         "neue Konfiguration in den Logger schreiben"},
        {f.RadioGroup1, {144, 16, 89, 113}, nullptr, "Zeitabstand zwischen den Messungen"},
        {f.ToolBar1, {0, 0, 599, 33}, nullptr, ""},
        {f.StatusBar1, {0, 191, 599, 28}, nullptr, ""},
        {f.StatusBar1->panels[0], {0, 2, 70, 26}, nullptr, ""},
        {f.StatusBar1->panels[1], {72, 2, 527, 26}, nullptr, ""},
        {f.ToolButton1, {0, 2, 25, 23}, nullptr, "Fenster ausdrucken"},
        {f.SaveButton, {25, 2, 25, 23}, nullptr, "Daten für Excel speichern"},
        {f.SetupButton, {50, 2, 25, 23}, nullptr, "COM-Schnittstellen-Setup"},
        {f.cancelButton, {75, 2, 25, 23}, nullptr, "Lesen abbrechen (Esc)"},
        {f.openButton, {100, 2, 25, 23}, nullptr, "Flug öffnen (Strg+O)"},
        {f.analysisButton, {125, 2, 25, 23}, nullptr, "Flug analysieren (Strg+A)"},
        {f.logbookButton, {150, 2, 25, 23}, nullptr, "Flugbuch (Strg+B)"},
        {f.archiveLabel, {178, 2, 387, 23}, nullptr, ""},
        {f.ExitButton, {568, 2, 25, 23}, nullptr, "Ende"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.w->geometry(), c.geometry) << c.w->objectName().toStdString();
        EXPECT_EQ(c.w->toolTip(), QString::fromUtf8(c.hint)) << c.w->objectName().toStdString();
        if (c.caption) {
            auto* b = qobject_cast<QAbstractButton*>(c.w);
            ASSERT_TRUE(b);
            EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        }
        // Tool buttons have no caption: assistive tools read their hint.
        if (qobject_cast<QToolButton*>(c.w)) {
            EXPECT_EQ(c.w->accessibleName(), QString::fromUtf8(c.hint));
        }
    }
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral("Konfiguration"));
    EXPECT_EQ(f.RadioGroup1->title(), QStringLiteral("Abtastrate"));
    QStringList items;
    for (auto* r : f.RadioGroup1->items)
        items << r->text();
    EXPECT_EQ(items, QStringList({"0,15 s", "0,25 s", "0,5 s", "1 s", "5 s"}));
    EXPECT_EQ(f.RadioGroup1->itemIndex(), -1);
    EXPECT_TRUE(f.CheckBox5->isChecked());
    EXPECT_FALSE(f.CheckBox5->isEnabled());
    EXPECT_EQ(f.Image1->imageWidth(), 473);
    EXPECT_EQ(f.Image1->imageHeight(), 137);
}

TEST(Shell, WithoutSettingsFileTheSetupDialogOpensAndItsResultIsStored) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        FormHarness h(nullptr, false, false);
        h.boxes.setupAnswer = ok;
        h.boxes.setupEdit = [](ComSettings& s) {
            EXPECT_EQ(s.baudRate, 9600); // preset
            s.port = QStringLiteral("COM4");
        };
        h.create(false);
        EXPECT_EQ(h.boxes.setupDialogs, 1);
        // The dialog says it is the first start, and where the settings go.
        ASSERT_EQ(h.boxes.setupContexts.size(), 1u);
        EXPECT_TRUE(h.boxes.setupContexts[0].firstStart);
        EXPECT_EQ(h.boxes.setupContexts[0].settingsFile, h.path(QStringLiteral("loggerc.ini")));
        EXPECT_FALSE(h.form->isVisible());
        const QByteArray ini = readAll(h.path(QStringLiteral("loggerc.ini")));
        EXPECT_TRUE(ini.contains("BaudRate=9600")) << ini.constData();
        EXPECT_EQ(ini.contains("Port=COM4"), ok) << ini.constData();
        EXPECT_EQ(h.form->settings().port == QStringLiteral("COM4"), ok);
        expectStartState(*h.form);
    }
}

TEST(Shell, BaudRate110OrInvalidOpensTheSetupAtStartAndOnEveryReset) {
    for (const char* ini :
         {"[ComPort1]\nBaudRate=110\n", "[ComPort1]\nBaudRate=0\n", "[ComPort1]\nPort=COM1\n"}) {
        SCOPED_TRACE(ini);
        FormHarness h(ini);
        EXPECT_EQ(h.boxes.setupDialogs, 1);
        EXPECT_FALSE(h.boxes.setupContexts.at(0).firstStart); // a file is there
        EXPECT_EQ(h.form->settings().baudRate, 9600);
        // Cancel stored 9600, so only a file that still says 110 opens it again.
        EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=9600"));
        readRecord(h);
        h.writeIni(ini);
        h.click(h.form->ResetButton1);
        EXPECT_EQ(h.boxes.setupDialogs, 2);
        expectStartState(*h.form);
    }
}

// Started from the desktop menu, the window runs in the home folder: the settings then live in
// the user's configuration folder, and are stored back there.
TEST(Shell, SettingsLiveInTheConfigurationFolderWhenTheWorkingFolderHasNone) {
    const QString configFile =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .filePath(QStringLiteral("loggerc.ini"));
    QFile::remove(configFile);
    {
        // No file anywhere, started in the home folder: the first store makes the folder.
        // Windows takes the home folder from the user's profile, not from a variable: there the
        // window starts in the real one.
        FormHarness h(nullptr, false, false);
        const QString home = OnWindows ? QDir::homePath() : h.dir.path();
        const QString homeFile = QDir(home).filePath(QStringLiteral("loggerc.ini"));
        ASSERT_FALSE(QFile::exists(homeFile));
        const QByteArray oldHome = qgetenv("HOME");
        if (OnWindows)
            QDir::setCurrent(home);
        else
            qputenv("HOME", home.toLocal8Bit());
        h.boxes.setupAnswer = true;
        h.boxes.setupEdit = [](ComSettings& s) { s.port = QStringLiteral("COM7"); };
        h.create();
        if (OnWindows)
            QDir::setCurrent(h.dir.path());
        else
            qputenv("HOME", oldHome);
        ASSERT_EQ(h.boxes.setupContexts.size(), 1u);
        EXPECT_TRUE(h.boxes.setupContexts[0].firstStart);
        EXPECT_EQ(h.boxes.setupContexts[0].settingsFile, configFile);
        EXPECT_TRUE(readAll(configFile).contains("Port=COM7"));
        EXPECT_FALSE(QFile::exists(homeFile));
        QFile::remove(homeFile); // a failed run leaves no file to later ones
        EXPECT_TRUE(h.boxes.errors.isEmpty());
    }
    {
        // Any other folder without a file: the configuration folder's is read and kept there.
        FormHarness h(nullptr);
        EXPECT_EQ(h.boxes.setupDialogs, 0);
        EXPECT_EQ(h.form->settings().port, QStringLiteral("COM7"));
        EXPECT_EQ(h.form->settingsFile(), configFile);
        h.boxes.setupAnswer = true;
        h.boxes.setupEdit = [](ComSettings& s) { s.port = QStringLiteral("COM8"); };
        h.click(h.form->SetupButton);
        EXPECT_TRUE(readAll(configFile).contains("Port=COM8"));
        EXPECT_FALSE(QFile::exists(h.path(QStringLiteral("loggerc.ini"))));
        // A file put in the working folder counts from the next "zum Anfang" on.
        readRecord(h);
        h.writeIni("[ComPort1]\nPort=COM3\nBaudRate=9600\n");
        h.click(h.form->ResetButton1);
        EXPECT_EQ(h.form->settings().port, QStringLiteral("COM3"));
        EXPECT_EQ(h.form->settingsFile(), h.path(QStringLiteral("loggerc.ini")));
    }
    QFile::remove(configFile);
}

TEST(Shell, UnwritableSettingsFileShowsTheErrorAndTheWindowStillStarts) {
    FormHarness h(nullptr, false, false);
    QDir(h.dir.path()).mkdir(QStringLiteral("loggerc.ini")); // a folder where the file should be
    h.create();
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_EQ(technicalLine(h.boxes.errors[0]), QStringLiteral("Failed to store settings"));
    // Which file, and why.
    EXPECT_EQ(explanationOf(h.boxes.errors[0]),
              QStringLiteral("Die Einstellungen können nicht in %1 gespeichert werden: Der Name "
                             "gehört zu einem Ordner, nicht zu einer Datei.")
                  .arg(shown(h.path(QStringLiteral("loggerc.ini")))));
    expectStartState(*h.form);
}

TEST(Shell, ResetClosesThePortAndLeavesNothingToSave) {
    FormHarness h;
    TForm1& f = *h.form;
    download(h, flighttest::header(0xFF, 29, 9 * 8) + flighttest::blocks(8, 0xFF));
    ASSERT_EQ(f.recording().lastBlock, 7);
    QTest::mouseClick(f.Image1, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
    ASSERT_NE(f.range().leftMarkerX, 0);
    ASSERT_TRUE(h.port->isOpen());
    const QString archived = f.archiveLabel->text();
    ASSERT_TRUE(archived.startsWith(QStringLiteral("Archiviert: Flüge/")));

    h.click(f.ResetButton1);
    expectStartState(f);
    EXPECT_FALSE(h.port->isOpen());
    EXPECT_EQ(h.port->closeCount, 1);
    // The flight is in the archive: dropped without a question, and the label says where.
    EXPECT_EQ(h.boxes.keepQuestions, 0);
    EXPECT_EQ(f.archiveLabel->text(), archived);
    // Block 0 alone is no flight: the save button stays off until the next one.
    EXPECT_FALSE(f.SaveButton->isEnabled());
    h.boxes.saveAnswer = h.path(QStringLiteral("flug.csv"));
    h.click(f.SaveButton);
    EXPECT_TRUE(h.boxes.saveRequests.isEmpty());
    EXPECT_FALSE(QFile::exists(h.boxes.saveAnswer));
    EXPECT_EQ(h.panel(0), QStringLiteral("8"));
    EXPECT_EQ(f.recording().block(7), sample(7));
    EXPECT_EQ(f.recording().header.flags, 0xFF);
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

TEST(Shell, TheSettingsFileIsReadAtStartAndOnEveryReset) {
    FormHarness h("[ComPort1]\nPort=COM3\nBaudRate=19200\n");
    EXPECT_EQ(h.form->settings().port, QStringLiteral("COM3"));
    readRecord(h);
    EXPECT_EQ(h.port->applied.port, QStringLiteral("COM3"));
    EXPECT_EQ(h.port->applied.baudRate, 19200);

    h.writeIni("[ComPort1]\nPort=COM7\nBaudRate=57600\n");
    h.click(h.form->ResetButton1);
    EXPECT_EQ(h.form->settings().port, QStringLiteral("COM7"));
    EXPECT_EQ(h.form->settings().baudRate, 57600);
    readRecord(h);
    EXPECT_EQ(h.port->openCount, 2);
    EXPECT_EQ(h.port->applied.port, QStringLiteral("COM7"));
    EXPECT_EQ(h.port->applied.baudRate, 57600);
    EXPECT_EQ(h.boxes.setupDialogs, 0);
}

// A port the settings file names that is no port is COM1, and the window says so once, not at
// every reset; a new such value in the file is told again.
TEST(Shell, APortThatNamesNoPortIsCom1AndSaidOnce) {
    // COM17 and above are ports on Windows; a Linux device is none there.
    const QString noPort = OnWindows ? QStringLiteral("/dev/ttyUSB0") : QStringLiteral("COM17");
    const QByteArray ini =
        QStringLiteral("[ComPort1]\nPort=%1\nBaudRate=19200\n").arg(noPort).toUtf8();
    FormHarness h(ini.constData());
    EXPECT_EQ(h.form->settings().port, QStringLiteral("COM1"));
    ASSERT_EQ(h.boxes.messages.size(), 1);
    EXPECT_TRUE(h.boxes.messages[0].startsWith(QStringLiteral("„Port=%1“ in ").arg(noPort)))
        << h.boxes.messages[0].toStdString();
    EXPECT_TRUE(h.boxes.messages[0].contains(QStringLiteral("es gilt COM1")));
    readRecord(h);
    h.click(h.form->ResetButton1);
    EXPECT_EQ(h.boxes.messages.size(), 1);
    h.writeIni("[ComPort1]\nPort=Drucker 2\nBaudRate=19200\n");
    readRecord(h);
    h.click(h.form->ResetButton1);
    ASSERT_EQ(h.boxes.messages.size(), 2);
    EXPECT_TRUE(h.boxes.messages[1].startsWith(QStringLiteral("„Port=Drucker 2“ in ")));
    EXPECT_EQ(h.boxes.setupDialogs, 0);
}

TEST(Shell, ExitClosesTheWindowAtOnceAndThePortWithIt) {
    FormHarness h;
    readRecord(h);
    ASSERT_TRUE(h.port->isOpen());
    QTest::mouseClick(h.form->ExitButton, Qt::LeftButton);
    EXPECT_FALSE(h.form->isVisible());
    EXPECT_EQ(h.boxes.stopQuestions, 0); // nothing runs: no question
    h.form.reset();
    ASSERT_TRUE(h.portOpenAtEnd->has_value());
    EXPECT_FALSE(**h.portOpenAtEnd);
}

TEST(Shell, SetupButtonStoresTheSettingsAfterOkAndCancel) {
    FormHarness h;
    h.boxes.setupAnswer = true;
    h.boxes.setupEdit = [](ComSettings& s) { s.baudRate = 38400; };
    h.click(h.form->SetupButton);
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=38400"));
    EXPECT_EQ(h.form->settings().baudRate, 38400);
    readRecord(h);
    EXPECT_EQ(h.port->applied.baudRate, 38400);

    // Cancel writes the settings in use again.
    h.boxes.setupAnswer = false;
    h.boxes.setupEdit = [](ComSettings& s) { s.baudRate = 300; };
    QFile::remove(h.path(QStringLiteral("loggerc.ini")));
    h.click(h.form->SetupButton);
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=38400"));
    EXPECT_EQ(h.form->settings().baudRate, 38400);
    EXPECT_EQ(h.boxes.setupDialogs, 2);
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

// The wire trace is switched on and off in the setup dialog, kept in the user's settings and not
// in loggerc.ini, and the toolbar says while it is on, before the archive's label.
TEST(Shell, TheTraceIsSwitchedInTheSetupDialogAndKeptInTheUsersSettings) {
    FormHarness h;
    EXPECT_FALSE(loadTraceSetting().on); // off unless switched on
    EXPECT_FALSE(h.form->traceLabel->isVisibleTo(h.form.get()));
    const int archiveAt = h.form->archiveLabel->x();
    const QString file = h.path(QStringLiteral("protokoll.txt"));
    h.boxes.setupAnswer = true;
    h.boxes.traceEdit = [&file](TraceSetting& t) { t = {true, file}; };
    h.click(h.form->SetupButton);
    EXPECT_EQ(loadTraceSetting(), (TraceSetting{true, file}));
    EXPECT_FALSE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("protokoll"));
    EXPECT_TRUE(h.form->traceLabel->isVisibleTo(h.form.get()));
    EXPECT_EQ(h.form->traceLabel->text(), QStringLiteral("Protokoll: protokoll.txt"));
    EXPECT_EQ(h.form->traceLabel->x(), archiveAt);
    EXPECT_GT(h.form->archiveLabel->x(), h.form->traceLabel->geometry().right());
    readRecord(h);
    EXPECT_TRUE(readAll(file).contains("< 0F 0C 00 03"));

    h.boxes.traceEdit = [](TraceSetting& t) { t.on = false; };
    h.click(h.form->SetupButton);
    EXPECT_FALSE(loadTraceSetting().on);
    EXPECT_EQ(loadTraceSetting().file, file); // remembered for the next time
    EXPECT_FALSE(h.form->traceLabel->isVisibleTo(h.form.get()));
    EXPECT_EQ(h.form->archiveLabel->x(), archiveAt);
    storeTraceSetting({});
}

// A settings file that cannot be read is not written over by the trace's choice (it may hold the
// units), and the choice still applies, with the port's new settings, until the window closes.
TEST(Shell, ATraceChoiceThatCannotBeKeptStillAppliesWithThePortsSettings) {
    FormHarness h;
    const QString userFile = userSettings()->fileName();
    QDir().mkpath(QFileInfo(userFile).path());
    const QByteArray unreadable = "[units\nAltitude=1\n";
    {
        QFile f(userFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(unreadable);
    }
    const QString file = h.path(QStringLiteral("protokoll.txt"));
    h.boxes.setupAnswer = true;
    h.boxes.setupEdit = [](ComSettings& s) { s.baudRate = 38400; };
    h.boxes.traceEdit = [&file](TraceSetting& t) { t = {true, file}; };
    h.click(h.form->SetupButton);
    EXPECT_EQ(readAll(userFile), unreadable);
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_TRUE(h.boxes.errors[0].contains(QStringLiteral("nicht lesbar und wird nicht "
                                                          "überschrieben")));
    EXPECT_EQ(h.form->settings().baudRate, 38400);
    EXPECT_TRUE(h.form->traceLabel->isVisibleTo(h.form.get()));
    readRecord(h);
    EXPECT_EQ(h.port->applied.baudRate, 38400);
    EXPECT_TRUE(readAll(file).contains("< 0F 0C 00 03"));
    QFile::remove(userFile);
}

TEST(Shell, ANewPortNameReopensAnOpenPortAndIsStoredOnlyWhenThatWorks) {
    FormHarness h;
    readRecord(h);
    ASSERT_EQ(h.port->openCount, 1);
    h.boxes.setupAnswer = true;
    h.boxes.setupEdit = [](ComSettings& s) { s.port = QStringLiteral("COM5"); };
    h.click(h.form->SetupButton);
    EXPECT_EQ(h.port->openCount, 2);
    EXPECT_TRUE(h.port->isOpen());
    EXPECT_EQ(h.port->applied.port, QStringLiteral("COM5"));
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("Port=COM5"));

    h.port->openError = QStringLiteral("Unable to open com port (system error 2: No such file)");
    h.boxes.setupEdit = [](ComSettings& s) { s.port = QStringLiteral("COM6"); };
    h.click(h.form->SetupButton);
    ASSERT_EQ(h.boxes.errors.size(), 1);
    EXPECT_EQ(technicalLine(h.boxes.errors[0]), h.port->openError);
    EXPECT_TRUE(explanationOf(h.boxes.errors[0]).contains(comDevice(6)));
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("Port=COM5"));
    EXPECT_FALSE(h.form->busy());
    // The window goes on: "zum Anfang" and a read once the port opens again.
    h.click(h.form->ResetButton1);
    expectStartState(*h.form);
    h.port->openError.clear();
    readRecord(h);
    EXPECT_EQ(h.panel(1), QStringLiteral("Konfiguration empfangen : 15 12 0 3"));
}

// The printout: a title line, then the window at its size on screen, drawn as text and lines at
// the printer's resolution.
TEST(Shell, PrintsTheWindowToAPdfFile) {
    FormHarness h;
    download(h, header(0xFF, 29, 9 * 100) + blocks(100, 0xFF));
    const QString flight = QFileInfo(h.form->flightFile()).fileName();
    ASSERT_FALSE(flight.isEmpty());
    const QString pdf = h.path(QStringLiteral("window.pdf"));
    bool asked = false;
    h.boxes.print = [&](QPrinter& p) {
        asked = true;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    const QDateTime before = QDateTime::currentDateTime();
    h.click(h.form->ToolButton1);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(h.boxes.errors.isEmpty());
    const QByteArray doc = readAll(pdf);
    ASSERT_TRUE(doc.startsWith("%PDF"));
    EXPECT_EQ(doc.count("/Type /Page\n") + doc.count("/Type /Page "), 1);

    std::string skip;
    const QString text =
        toolOutput("pdftotext", {pdf, "-"}, skip).normalized(QString::NormalizationForm_KC);
    const QString images = toolOutput("pdfimages", {"-list", pdf}, skip);
    const QString dir = h.dir.path();
    toolOutput("pdftoppm", {"-r", "96", "-png", "-singlefile", pdf, dir + "/page"}, skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    // The text is text: the title line and the window's captions and panels.
    const QString title = h.form->printTitle(before);
    EXPECT_TRUE(title.endsWith(QStringLiteral(" – ") + flight)) << title.toStdString();
    for (const QString& t : {title.left(title.size() - flight.size() - 9), flight,
                             QStringLiteral("zum Anfang"), h.panel(1)})
        EXPECT_TRUE(text.contains(t)) << t.toStdString() << " in\n" << text.toStdString();
    // No picture of the window or its chart: at most the tool icons and a button's face.
    for (const QString& line : images.split(u'\n').mid(2, -1)) {
        const QStringList cols = line.simplified().split(u' ');
        if (cols.size() > 4) {
            EXPECT_LE(cols[3].toInt(), 129) << line.toStdString();
        }
    }
    // At 96 dpi the page shows the window at its size on screen below the title.
    const QImage page(dir + "/page.png");
    ASSERT_FALSE(page.isNull());
    QRect drawn;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255)) drawn |= QRect(x, y, 1, 1);
    EXPECT_NEAR(drawn.width(), 599, 2);
    EXPECT_NEAR(drawn.height(), 24 + 219, 8); // the title's first glyph to the window's end

    QFile::remove(pdf);
    h.boxes.print = [](QPrinter&) { return false; }; // cancelled
    h.click(h.form->ToolButton1);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(h.boxes.errors.isEmpty());
}

// Every caption fits its control at the window's fixed geometry, measured with the control's
// own font and style: nothing is cut off.
TEST(Shell, EveryCaptionFitsItsControl) {
    FormHarness h;
    TForm1& f = *h.form;
    f.GroupBox1->show();
    f.SchreibButton1->show();
    f.ResetButton1->show();
    int measured = 0;
    for (QAbstractButton* b : f.findChildren<QAbstractButton*>()) {
        if (b->text().isEmpty() || qobject_cast<QToolButton*>(b)) continue;
        SCOPED_TRACE(b->objectName().toStdString() + " \"" + b->text().toStdString() + "\"");
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(b)) contents = QStyle::SE_CheckBoxContents;
        if (qobject_cast<QRadioButton*>(b)) contents = QStyle::SE_RadioButtonContents;
        const QRect room = b->style()->subElementRect(contents, &opt, b);
        const QFontMetrics fm(b->font());
        const QString text = QString(b->text()).remove(QLatin1Char('&'));
        EXPECT_LE(fm.horizontalAdvance(text), room.width());
        EXPECT_LE(fm.height(), room.height());
        ++measured;
    }
    for (QGroupBox* g : f.findChildren<QGroupBox*>()) {
        SCOPED_TRACE(g->objectName().toStdString());
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel;
        const QRect label =
            g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        EXPECT_LE(QFontMetrics(g->font()).horizontalAdvance(g->title()), label.width());
        EXPECT_LE(label.right(), g->width());
    }
    EXPECT_EQ(measured, 17); // three buttons, the write button, eight boxes, five rates
}

// The title bar shows the program's own icon, drawn from its SVG at any size.
TEST(Shell, WindowIconIsTheProgramsDrawing) {
    FormHarness h;
    const QIcon icon = h.form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 64, 128}) {
        SCOPED_TRACE(size);
        const QImage image = icon.pixmap(size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size)); // a vector icon fills every size
        int opaque = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                opaque += qAlpha(image.pixel(x, y)) == 255;
        EXPECT_GT(opaque, size * size / 4);
    }
}
