// The real "Setup" dialog, driven as a user would.
#include "link/ComSetupDialog.h"
#include "support/FormHarness.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// Answers the next modal dialog: lets the test edit it, then presses the named button.
void AnswerNextDialog(const std::function<void(TComSetupFrm*)>& edit, const QString& button) {
    // A modal dialog blocks the click that opens it, so the answer must be queued before that
    // click. The zero timer then fires inside the dialog's own event loop. Capturing by value
    // keeps edit and button valid after this function has returned.
    QTimer::singleShot(0, [=] {
        auto* dlg = qobject_cast<TComSetupFrm*>(QApplication::activeModalWidget());
        // A fatal assertion leaves just this lambda: a null dialog is not dereferenced, and the
        // test body still goes on.
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Setup"));
        edit(dlg);
        for (auto* b : dlg->findChildren<QPushButton*>())
            if (b->text() == button) QTest::mouseClick(b, Qt::LeftButton);
    });
}
} // namespace

TEST(SetupDialog, ShowsTheSettingsAndReturnsTheEditedOnes) {
    ComSettings s;
    s.Port = QStringLiteral("/dev/pts/99");
    s.BaudRate = 38400;
    TComSetupFrm dlg(s);
    EXPECT_EQ(dlg.PortCombo->currentText(), s.Port); // the current port is listed even if absent
    EXPECT_EQ(dlg.BaudCombo->currentText(), QStringLiteral("38400"));
    // Compares the whole struct, so the fields without a check of their own must come through the
    // dialog unchanged too.
    EXPECT_EQ(dlg.Result(), s);

    dlg.PortCombo->setCurrentText(QStringLiteral("COM3"));
    dlg.BaudCombo->setCurrentText(QStringLiteral("115200"));
    dlg.ParityCombo->setCurrentText(QStringLiteral("Even"));
    dlg.StopBitsCombo->setCurrentText(QStringLiteral("2"));
    const ComSettings r = dlg.Result();
    EXPECT_EQ(r.Port, QStringLiteral("COM3"));
    EXPECT_EQ(r.BaudRate, 115200);
    EXPECT_EQ(r.Parity, TParityBits::prEven);
    EXPECT_EQ(r.StopBits, TStopBits::sbTwoStopBits);

    // The fallback is the port given to the constructor, /dev/pts/99, and not the COM3 chosen just
    // before.
    dlg.PortCombo->setCurrentText(QStringLiteral("../etc/passwd")); // not a port: the old one stays
    EXPECT_EQ(dlg.Result().Port, s.Port);
}

TEST(SetupDialog, SetupButtonRunsTheRealDialog) {
    FormHarness h;
    // Needed once the harness exists, since the harness otherwise answers the setup dialog itself;
    // from here on a click opens a real TComSetupFrm.
    ResetSetupDialogRunner();
    AnswerNextDialog([](TComSetupFrm* d) { d->BaudCombo->setCurrentText(QStringLiteral("57600")); },
                     QStringLiteral("OK"));
    QTest::mouseClick(h.Form->SetupButton, Qt::LeftButton);
    EXPECT_EQ(h.Form->ComPort1->BaudRate(), 57600);

    AnswerNextDialog([](TComSetupFrm* d) { d->BaudCombo->setCurrentText(QStringLiteral("300")); },
                     QStringLiteral("Cancel"));
    QTest::mouseClick(h.Form->SetupButton, Qt::LeftButton);
    // The cancelled 300 leaves no trace: the port keeps the 57600 of the first round, and so does
    // the file read below.
    EXPECT_EQ(h.Form->ComPort1->BaudRate(), 57600);
    QFile f(h.Path(QStringLiteral("loggerc.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("BaudRate=57600"));
}
