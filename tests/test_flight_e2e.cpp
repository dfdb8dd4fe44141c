// A whole flight end to end: the window on the system's serial port downloads a generated
// recording from the virtual logger over a pseudo-terminal, and its CSV export must equal the
// recording as the emulator exports it.
#include "app/Dialogs.h"
#include "support/LinkHarness.h"
#include "support/VirtualLogger.h"
#include "test_flight_stream.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(FlightE2E, DownloadedAndExportedFlightEqualsTheRecording) {
    const struct {
        const char* model;
        const char* flags;
        const char* rate;
        int blocks;
        const char* record; // the configuration: bit 0 set, or the telemetry mode hides the button
    } cases[] = {
        {"current", "0xFF", "29", 700, "255,29,0,7"},
        {"current", "0x06", "4", 400, "7,4,0,1"}, // no HighNibbles: no curve, low bytes only
        {"palm", "0x1F", "12", 300, "0,255,0,0"}, // sends its data unasked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.flags);
        QTemporaryDir out;
        const QString recording = out.filePath(QStringLiteral("recording.csv"));
        const QString exported = out.filePath(QStringLiteral("export.csv"));
        VirtualLogger vl({"--model",          c.model,
                          "--power-on",       "delay",
                          "--power-on-delay", "600",
                          "--flags",          c.flags,
                          "--rate",           c.rate,
                          "--blocks",         std::to_string(c.blocks),
                          "--seed",           "5",
                          "--extra",          "1,2,3,4",
                          "--baud",           "115200",
                          "--record",         c.record,
                          "--dump-csv",       recording.toStdString()});
        ASSERT_TRUE(vl.Started()) << vl.Error();
        LinkHarness h(QString::fromStdString(vl.DevicePath()), 115200);
        Dialogs().SaveFileName = [&](QWidget*, const QString&, const QString&) { return exported; };
        TForm1& f = *h.Form;

        LinkHarness::Click(std::string(c.model) == "palm" ? f.Startbutton : f.LoggerButton);
        ASSERT_TRUE(h.Errors.isEmpty()) << h.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(h.Messages.isEmpty()) << h.Messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(h.Status1->Saw(QStringLiteral("synchronisiert"))) << vl.LogText();
        EXPECT_EQ(AppState.LastBlock, c.blocks - 1);
        EXPECT_EQ(h.Panel(0), QString::number(c.blocks));
        EXPECT_EQ(h.Panel(1), QString::number(c.blocks - 1) +
                                  QStringLiteral(" Datenblöcke gelesen - Datei nun speichern"));
        EXPECT_TRUE(f.Image1->ShowHint);
        EXPECT_TRUE(f.LoggerButton->isHidden());

        ASSERT_TRUE(f.SaveButton->isEnabled());
        LinkHarness::Click(f.SaveButton);
        EXPECT_TRUE(h.Errors.isEmpty()) << h.Errors.join(QLatin1Char('\n')).toStdString();
        const QByteArray expected = ReadAll(recording);
        ASSERT_GT(expected.count('\n'), c.blocks);
        EXPECT_EQ(ReadAll(exported), expected);
    }
}

TEST(FlightE2E, ALoggerSwitchedOffMidwayEndsTheDownloadAfterTheCutBlock) {
    VirtualLogger vl({"--power-on", "delay", "--power-on-delay", "600", "--flags", "0xFF",
                      "--blocks", "500", "--baud", "115200", "--switch-off-after-blocks", "120",
                      "--mid-block"});
    ASSERT_TRUE(vl.Started()) << vl.Error();
    LinkHarness h(QString::fromStdString(vl.DevicePath()), 115200);
    LinkHarness::Click(h.Form->LoggerButton);
    ASSERT_TRUE(h.Errors.isEmpty()) << h.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(vl.WaitEvent("switch off", 2000));
    // 120 whole blocks and the one cut in half, which is counted but not shown as read.
    EXPECT_EQ(AppState.LastBlock, 120);
    EXPECT_EQ(h.Panel(1), QStringLiteral("120 Datenblöcke gelesen - Datei nun speichern"));
    EXPECT_TRUE(h.Status1->Saw(
        QStringLiteral("Beenden der Datenübertragung durch Ausschalten des Loggers")));
}
