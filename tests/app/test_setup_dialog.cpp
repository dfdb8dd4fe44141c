// The real "Setup" dialog of the serial port, driven as a user would.
#include "WindowSteps.h"
#include "app/ComSetupDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {
// Answers the next modal dialog: lets the test edit it, then presses the named button.
void answerNextDialog(const std::function<void(TComSetupFrm*)>& edit, const QString& button) {
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<TComSetupFrm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Schnittstelle einrichten"));
        edit(dlg);
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    });
}
} // namespace

TEST(SetupDialog, ShowsTheSettingsAndReturnsTheEditedOnes) {
    ComSettings s;
    s.port = QStringLiteral("/dev/pts/99");
    s.baudRate = 38400;
    TComSetupFrm dlg(s);
    EXPECT_EQ(dlg.portCombo->currentText(), s.port); // the current port is listed even if absent
    EXPECT_EQ(dlg.baudCombo->currentText(), QStringLiteral("38400"));
    EXPECT_EQ(dlg.result(), s);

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
    answerNextDialog([](TComSetupFrm* d) { d->baudCombo->setCurrentText(QStringLiteral("57600")); },
                     QStringLiteral("OK"));
    h.click(h.form->SetupButton);
    EXPECT_EQ(h.form->settings().baudRate, 57600);
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=57600"));

    answerNextDialog([](TComSetupFrm* d) { d->baudCombo->setCurrentText(QStringLiteral("300")); },
                     QStringLiteral("Abbrechen"));
    h.click(h.form->SetupButton);
    EXPECT_EQ(h.boxes.setupDialogs, 2);
    EXPECT_EQ(h.form->settings().baudRate, 57600);
    EXPECT_TRUE(readAll(h.path(QStringLiteral("loggerc.ini"))).contains("BaudRate=57600"));
    readRecord(h);
    EXPECT_EQ(h.port->applied.baudRate, 57600);
}
