// Writing a new configuration record to the logger and reading it back.
#include "app/Form1.h"
#include "link/LinkProtocol.h"

#include <QCheckBox>
#include <QPushButton>
#include <QThread>
#include <cerrno>
#include <cstring>

uint8_t ComposeConfigFlags(const ChannelChoice& c) {
    // Bit 0 set means telemetry off.
    uint8_t flags =
        c.Telemetry ? 0x06 : uint8_t(0x01 | (c.Altitude ? 0x02 : 0) | (c.Speed ? 0x04 : 0));
    if (c.AD2) flags |= 0x08;
    for (int i = 0; i < 4; ++i)
        if (c.RC[i]) flags |= uint8_t(0x10 << i);
    return flags;
}

uint8_t RateCodeForItem(int item) {
    static constexpr uint8_t codes[] = {1, 4, 12, 29, 158};
    return item >= 0 && item < 5 ? codes[item] : 29;
}

namespace {
ChannelChoice ChoiceOf(const TForm1& f) {
    ChannelChoice c;
    c.Telemetry = f.CheckBox8->isChecked();
    c.Altitude = f.CheckBox5->isChecked();
    c.Speed = f.CheckBox6->isChecked();
    c.AD2 = f.CheckBox7->isChecked();
    c.RC[0] = f.CheckBox1->isChecked();
    c.RC[1] = f.CheckBox2->isChecked();
    c.RC[2] = f.CheckBox3->isChecked();
    c.RC[3] = f.CheckBox4->isChecked();
    return c;
}

void Send(TComPort& port, uint8_t byte) {
    port.Write(&byte, 1);
}

// Waits until the driver has put every byte on the line, at most as long as a
// write of that many bytes may take.
void WaitUntilSent(TComPort& port) {
    const int pending = port.OutputCount();
    if (pending == 0) return;
    const int64_t limit =
        port.Timeouts.WriteTotalConstant + int64_t(port.Timeouts.WriteTotalMultiplier) * pending;
    const int64_t start = port.NowMs();
    while (port.OutputCount() != 0) {
        if (port.NowMs() - start >= limit)
            throw EComPort(QStringLiteral("WriteFile function failed (system error %1: %2)")
                               .arg(ETIMEDOUT)
                               .arg(QString::fromLocal8Bit(std::strerror(ETIMEDOUT))));
        QThread::yieldCurrentThread();
    }
}
} // namespace

void TForm1::SchreibButton1Click(QObject* Sender) {
    TAppState& s = AppState;
    s.ConfigFlags = ComposeConfigFlags(ChoiceOf(*this));
    s.ConfigRate = RateCodeForItem(RadioGroup1->ItemIndex());
    s.ConfigCountHi = 0;
    s.ConfigCountLo = 0;

    ComPort1->ClearBuffer(true, true);
    Send(*ComPort1, ConfigCommand);
    bool echoed;
    {
        ProbeProfile probe(*ComPort1);
        Empfang();
        echoed = !s.TimedOut && s.RxByte == ConfigCommand;
    }
    // A logger that echoes the command echoes every byte; take each echo off the line.
    for (uint8_t b : {s.ConfigFlags, s.ConfigRate, s.ConfigCountHi, s.ConfigCountLo}) {
        Send(*ComPort1, b);
        if (echoed) Empfang();
    }
    WaitUntilSent(*ComPort1);
    SchreibButton1->hide();
    ComPort1->ClearBuffer(true, false);

    // The logger answers with the record it now holds; read it from the power-on wait on.
    s.ConfigJustWritten = true;
    StartbuttonClick(Sender);
    LoggerButton->hide();
    Startbutton->hide();
}
