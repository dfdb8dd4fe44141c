// The Windows build's window through a real COM port: tests/windows/wine_e2e.sh links one to the
// virtual logger and names it here, with the recording the logger plays.
#ifdef _WIN32
#include "support/FormHarness.h"

#include "app/main/Form1.h"
#include "app/main/StatusBar.h"
#include "link/PortList.h"

#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>

TEST(WineWindowE2E, DownloadedAndSavedFlightEqualsTheRecording) {
    const QString port = qEnvironmentVariable("WOLKENBUCH_E2E_PORT");
    const QString recording = qEnvironmentVariable("WOLKENBUCH_E2E_RECORDING");
    if (port.isEmpty() || recording.isEmpty())
        GTEST_SKIP() << "runs in tests/windows/wine_e2e.sh, which links a COM port to the "
                        "virtual logger";
    // Listed where Windows lists serial ports, as an adapter's port is.
    const std::vector<PortEntry> ports = listPorts();
    EXPECT_TRUE(
        std::any_of(ports.begin(), ports.end(), [&](const PortEntry& p) { return p.name == port; }))
        << port.toStdString() << " is not in the port list";

    FormHarness h(port, 115200);
    TForm1& f = *h.form;
    h.click(f.LoggerButton);
    ASSERT_TRUE(h.waitIdle(120000));
    ASSERT_TRUE(h.boxes.errors.isEmpty()) << h.boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.recording().lastBlock, 699);
    EXPECT_EQ(h.panel(1), QStringLiteral("699 Datenblöcke gelesen - Datei nun speichern"));

    ASSERT_TRUE(f.SaveButton->isEnabled());
    h.boxes.saveAnswer = h.path(QStringLiteral("gespeichert.csv"));
    h.click(f.SaveButton);
    EXPECT_TRUE(h.boxes.errors.isEmpty()) << h.boxes.errors.join(u'\n').toStdString();
    QFile saved(h.boxes.saveAnswer), expected(recording);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && expected.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == expected.readAll()) << "the saved file differs";
    EXPECT_EQ(FormHarness::archived().size(), 1);
}
#endif
