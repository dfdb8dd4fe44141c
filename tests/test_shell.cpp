// The main window's start state, reset, exit, printing and the settings at start-up.
#include "support/FormHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file, so callers check
    // for expected content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Shared by the start-up and reset tests. It leaves out SaveButton, status panel 0 and the
// recorded data, because a reset keeps those. EXPECT instead of ASSERT lets one run report each
// deviation.
void ExpectStartState(TForm1& f) {
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_EQ(
        f.StatusBar1->Text(1),
        QStringLiteral(
            "Logger ausschalten - danach KONFIGURATION LESEN- oder DATEN-EINLESEN-Taste drücken"));
    EXPECT_EQ(AppState.LastBlock, 0);
    EXPECT_EQ(AppState.SelectionStart, 0);
    EXPECT_EQ(AppState.SelectionEnd, 0);
    EXPECT_EQ(AppState.LeftMarkerX, 0);
    // 473 is the width of Image1, so the two markers start at the left and right edges of the
    // chart.
    EXPECT_EQ(AppState.RightMarkerX, 473);
    EXPECT_FALSE(AppState.DirectTransfer);
    EXPECT_FALSE(AppState.ConfigJustWritten);
    EXPECT_FALSE(AppState.ConfigLoaded);
    // Any odd stride passes; the exact value is left open.
    EXPECT_NE(AppState.PlotStride % 2, 0);
}

// What the screen shows of a widget right now, read from the window's backing store.
QImage OnScreen(QWidget* w) {
    // The grab is made by window id, so the widget's origin has to be translated into window
    // coordinates first.
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->window()
        ->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage();
}
} // namespace

TEST(Shell, StartStateLayoutAndTexts) {
    FormHarness h;
    TForm1& f = *h.Form;
    ExpectStartState(f);
    EXPECT_EQ(f.size(), QSize(599, 219));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()); // fixed size
    EXPECT_EQ(f.StatusBar1->Text(0), QStringLiteral("offline"));
    EXPECT_FALSE(f.SaveButton->isEnabled());
    EXPECT_EQ(h.SetupDialogs, 0);

    // One row for each control. geometry() counts from the parent widget, not from the window. A
    // null caption skips the button check below, for controls without a text of their own; an
    // empty hint means that no tool tip may be set.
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
        {f.StatusBar1->Panels[0], {0, 2, 70, 26}, nullptr, ""},
        {f.ToolButton1, {0, 2, 25, 23}, nullptr, "Fenster ausdrucken"},
        {f.SaveButton, {25, 2, 25, 23}, nullptr, "Daten für Excel speichern"},
        {f.SetupButton, {50, 2, 25, 23}, nullptr, "COM-Schnittstellen-Setup"},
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
    }
    EXPECT_EQ(f.GroupBox1->title(), QStringLiteral("Konfiguration"));
    EXPECT_EQ(f.RadioGroup1->title(), QStringLiteral("Abtastrate"));
    QStringList items;
    for (auto* r : f.RadioGroup1->Items)
        items << r->text();
    EXPECT_EQ(items, QStringList({"0,15 s", "0,25 s", "0,5 s", "1 s", "5 s"}));
    // No sampling rate is preselected.
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), -1);
    EXPECT_TRUE(f.CheckBox5->isChecked());
    EXPECT_FALSE(f.CheckBox5->isEnabled());
    EXPECT_EQ(f.Image1->Width(), 473);
    EXPECT_EQ(f.Image1->Height(), 137);
    // Tool buttons have no caption: assistive tools read their hint.
    EXPECT_EQ(f.ExitButton->accessibleName(), QStringLiteral("Ende"));
}

TEST(Shell, WithoutSettingsFileTheSetupDialogOpensAndItsResultIsStored) {
    for (bool ok : {false, true}) {
        // Built without settings text and without a window, so that the answer and the edit can be
        // put in place before Create() runs the start-up code that asks for them.
        FormHarness h(nullptr, false, false);
        h.SetupAnswer = ok;
        h.SetupEdit = [](ComSettings& s) {
            EXPECT_EQ(s.BaudRate, 9600); // preset
            s.Port = QStringLiteral("COM4");
        };
        h.Create(false);
        EXPECT_EQ(h.SetupDialogs, 1);
        EXPECT_FALSE(h.Form->isVisible()); // before the window is shown
        const QByteArray ini = ReadFile(h.Path(QStringLiteral("loggerc.ini")));
        // Cancel writes the file as well: the preset 9600 is there after both answers, while COM4
        // may appear only after OK, hence the comparison with ok.
        EXPECT_TRUE(ini.contains("BaudRate=9600")) << ini.constData();
        EXPECT_EQ(ini.contains("Port=COM4"), ok) << ini.constData();
        ExpectStartState(*h.Form);
    }
}

TEST(Shell, BaudRate110OrInvalidOpensTheSetupAtStartAndOnEveryReset) {
    // The third text names a port but no rate; a missing rate must open the dialog just like 110
    // and 0 do.
    for (const char* ini :
         {"[ComPort1]\nBaudRate=110\n", "[ComPort1]\nBaudRate=0\n", "[ComPort1]\nPort=COM1\n"}) {
        FormHarness h(ini);
        EXPECT_EQ(h.SetupDialogs, 1) << ini;
        EXPECT_EQ(h.Form->ComPort1->BaudRate(), 9600);
        // Cancel stored 9600, so only a file that still says 110 opens it again.
        QFile f(h.Path(QStringLiteral("loggerc.ini")));
        f.open(QIODevice::WriteOnly);
        f.write(ini);
        // Closing flushes Qt's buffer to disk before the reset reads the file.
        f.close();
        // Running the handler through RunCommand sends an exception from it to the error box, as
        // with a real click, and not into the test.
        h.Form->RunCommand([&] { h.Form->ResetButton1Click(); });
        // The count is cumulative: one dialog at start-up and one for this reset.
        EXPECT_EQ(h.SetupDialogs, 2) << ini;
    }
}

TEST(Shell, UnwritableSettingsFileShowsTheErrorAndTheWindowStillStarts) {
    FormHarness h(nullptr, false, false);
    // Opening a folder as a file fails whatever the user's rights are, so the test also works for
    // root, where a read-only file would not do.
    QDir(h.Dir.path()).mkdir(QStringLiteral("loggerc.ini")); // a folder where the file should be
    h.Create();
    ASSERT_EQ(h.Errors, QStringList{QStringLiteral("Failed to store settings")});
    ExpectStartState(*h.Form);
}

TEST(Shell, ResetKeepsDataAndSaveButtonAndClosesThePort) {
    FormHarness h;
    TForm1& f = *h.Form;
    // The state is moved away from the start values first, so that a field the reset forgets
    // cannot pass by chance.
    f.ComPort1->Open();
    AppState.LastBlock = 4730;
    AppState.SelectionStart = 10;
    AppState.SelectionEnd = 20;
    AppState.LeftMarkerX = 5;
    AppState.RightMarkerX = 300;
    AppState.ConfigLoaded = true;
    AppState.HeaderFlags = 0xFF;
    AppState.DataBlocks[0].AltitudeLow = 42;
    f.SaveButton->setEnabled(true);
    f.Startbutton->hide();
    f.ResetButton1->show();
    f.SetStatus(0, QStringLiteral("4731"));

    QTest::mouseClick(f.ResetButton1, Qt::LeftButton);

    ExpectStartState(f);
    EXPECT_FALSE(f.ComPort1->Connected());
    // Exactly one close: the reset must not close the port twice.
    EXPECT_EQ(h.Port->CloseCount, 1);
    EXPECT_TRUE(f.SaveButton->isEnabled());
    EXPECT_EQ(f.StatusBar1->Text(0), QStringLiteral("4731"));
    // The recorded samples and header flags have to survive, so that data already read can still
    // be saved after going back to the start.
    EXPECT_EQ(AppState.DataBlocks[0].AltitudeLow, 42);
    EXPECT_EQ(AppState.HeaderFlags, 0xFF);
    EXPECT_TRUE(h.Errors.isEmpty());
}

TEST(Shell, ResetReloadsThePortSettings) {
    FormHarness h;
    QFile f(h.Path(QStringLiteral("loggerc.ini")));
    f.open(QIODevice::WriteOnly);
    f.write("[ComPort1]\nPort=COM7\nBaudRate=57600\n");
    f.close();
    h.Form->RunCommand([&] { h.Form->ResetButton1Click(); });
    EXPECT_EQ(h.Form->ComPort1->GetSettings().Port, QStringLiteral("COM7"));
    EXPECT_EQ(h.Form->ComPort1->BaudRate(), 57600);
}

TEST(Shell, StatusTextAndDrawingReachTheScreenWithoutTheEventLoop) {
    FormHarness h;
    TForm1& f = *h.Form;
    // Delivers the pending show and paint events, so that the first grab shows a settled window.
    QCoreApplication::processEvents();
    const QImage before = OnScreen(f.StatusBar1->Panels[1]);

    f.SetStatus(1, QStringLiteral("WWWWWWWWWWWWWWWWWWWW"));
    const QImage after = OnScreen(f.StatusBar1->Panels[1]);
    // No events are processed between SetStatus and the grab, so a changed picture shows that
    // SetStatus painted by itself.
    EXPECT_NE(after, before);
    // grab() renders the panel afresh, so equality means the screen holds the finished text. The
    // format is converted because QImage treats images of different formats as unequal.
    EXPECT_EQ(after, f.StatusBar1->Panels[1]->grab().toImage().convertToFormat(after.format()));

    // Without the immediate repaint the screen would still show the old text.
    f.StatusBar1->SetText(1, QStringLiteral("iiii"));
    EXPECT_EQ(OnScreen(f.StatusBar1->Panels[1]), after);

    f.Image1->show();
    f.Image1->Canvas.FillRect(QRect(0, 0, 473, 137));
    f.Image1->RepaintNow();
    f.Image1->Canvas.MoveTo(10, 100);
    f.Image1->Canvas.LineTo(200, 100);
    f.Image1->RepaintNow();
    const QImage chart = OnScreen(f.Image1);
    EXPECT_EQ(chart.pixel(10, 100), qRgb(0, 0, 0));
    EXPECT_EQ(chart.pixel(199, 100), qRgb(0, 0, 0));
    // LineTo leaves out its end point: a line from x = 10 to 200 covers 10 to 199, and pixel 200
    // keeps the white background.
    EXPECT_EQ(chart.pixel(200, 100), qRgb(255, 255, 255));
}

TEST(Shell, ErrorsEndTheCommandInTheErrorBoxAndCloseWaitsForTheCommand) {
    FormHarness h;
    TForm1& f = *h.Form;
    bool after = false;
    f.RunCommand([&] {
        f.close(); // the user closes the window while a command runs
        // The close is put off while the command runs, since its code still uses the window.
        EXPECT_TRUE(f.isVisible());
        // A nested command is dropped, not queued: if its body ran now or later, FAIL would show
        // it.
        f.RunCommand([] { FAIL() << "no command inside another"; });
        // The exception skips the rest of the command and ends up as text in h.Errors. The
        // postponed close must still happen after this way out.
        throw EComPort(QStringLiteral("ReadFile function failed"));
        after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(h.Errors, QStringList{QStringLiteral("ReadFile function failed")});
    EXPECT_FALSE(f.isVisible()); // closed once the command had ended
}

TEST(Shell, ExitClosesTheWindowAndThePort) {
    FormHarness h;
    h.Form->ComPort1->Open();
    QTest::mouseClick(h.Form->ExitButton, Qt::LeftButton);
    EXPECT_FALSE(h.Form->isVisible());
    // Closing hides the window without deleting the form, so its port can still be asked.
    EXPECT_FALSE(h.Form->ComPort1->Connected());
}

TEST(Shell, SetupButtonStoresTheSettingsAfterOkAndCancel) {
    FormHarness h;
    h.SetupAnswer = true;
    h.SetupEdit = [](ComSettings& s) { s.BaudRate = 38400; };
    QTest::mouseClick(h.Form->SetupButton, Qt::LeftButton);
    EXPECT_TRUE(ReadFile(h.Path(QStringLiteral("loggerc.ini"))).contains("BaudRate=38400"));
    EXPECT_EQ(h.Form->ComPort1->BaudRate(), 38400);

    h.SetupAnswer = false;
    h.SetupEdit = [](ComSettings& s) { s.BaudRate = 300; };
    // With the file gone, the text read below can only come from the cancelled dialog and not from
    // the first round.
    QFile::remove(h.Path(QStringLiteral("loggerc.ini")));
    QTest::mouseClick(h.Form->SetupButton, Qt::LeftButton);
    // After Cancel the settings in use, 38400, are stored and the edited 300 is dropped.
    EXPECT_TRUE(ReadFile(h.Path(QStringLiteral("loggerc.ini"))).contains("BaudRate=38400"));
}

TEST(Shell, PrintsTheWindowToAPdfFile) {
    FormHarness h;
    const QString pdf = h.Path(QStringLiteral("window.pdf"));
    bool asked = false;
    // Takes the place of the printer dialog: it turns the printer into a PDF writer and reports
    // OK. The lambda refers to locals of this test, so it must not be called after the test has
    // ended.
    Dialogs().PrintSetup = [&](QWidget*, QPrinter& p) {
        asked = true;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    QTest::mouseClick(h.Form->ToolButton1, Qt::LeftButton);
    EXPECT_TRUE(asked);
    const QByteArray doc = ReadFile(pdf);
    EXPECT_TRUE(doc.startsWith("%PDF"));
    // Counts page objects. The character after the name tells "/Page" from "/Pages", the node of
    // the page tree, which would otherwise be counted too.
    EXPECT_EQ(doc.count("/Type /Page\n") + doc.count("/Type /Page "), 1);
    EXPECT_TRUE(doc.contains("/Image")); // the window as a picture

    // Once the first file is removed, a PDF can exist below only if the cancelled print went
    // ahead.
    QFile::remove(pdf);
    Dialogs().PrintSetup = [](QWidget*, QPrinter&) { return false; }; // cancelled
    QTest::mouseClick(h.Form->ToolButton1, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(h.Errors.isEmpty());
}
