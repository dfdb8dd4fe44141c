// Waiting for the logger to be switched on, telling the models apart, and
// showing the configuration record it sends at power-on.
#include "app/Form1.h"
#include "link/LinkProtocol.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

int RateItemForCode(uint8_t code) {
    int item = 0;
    if (code > 2) item = 1;
    if (code > 8) item = 2;
    if (code > 20) item = 3;
    if (code > 100) item = 4;
    return item;
}

namespace {
TAppState& S = AppState;

// Reads until the line has been silent for one whole wait. False when it never
// falls silent within the drain limits.
bool DrainLine(TForm1& f) {
    const int64_t start = f.ComPort1->NowMs();
    for (int reads = 1;; ++reads) {
        if (f.Empfang()) return true;
        if (reads >= DrainLimitBytes || f.ComPort1->NowMs() - start >= DrainLimitMs) return false;
    }
}

// The logger's first byte ends the wait; a "<" per read shows the user it is still waiting.
bool WaitForPowerOn(TForm1& f) {
    for (int i = 0; i < PowerOnReads; ++i) {
        f.Empfang();
        f.SetStatus(1, f.StatusBar1->Text(1) + QLatin1Char('<'));
        if (!S.TimedOut) return true;
    }
    return false;
}

// An older logger is too slow for the probe; take its first two bytes in pairs
// until the second byte of a pair comes in time.
bool ReadOldLoggerPairs(TForm1& f) {
    for (int i = 0; i < OldLoggerPairs; ++i) {
        f.Empfang();
        S.ConfigFlags = S.RxByte;
        f.Empfang();
        S.ConfigRate = S.RxByte;
        if (!S.TimedOut) return true;
    }
    return false;
}

void NoLogger(TForm1& f) {
    f.SetStatus(1,
                QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen"));
    S.DetectFailed = true;
    f.ResetButton1->hide();
}

void ShowConfiguration(TForm1& f) {
    f.LoggerButton->show();
    f.LoggerButton->setFocus();
    f.GroupBox1->show();
    f.Image1->hide();
    f.SetStatus(1, QStringLiteral("Konfiguration empfangen : %1 %2 %3 %4")
                       .arg(int(S.ConfigFlags))
                       .arg(int(S.ConfigRate))
                       .arg(int(S.ConfigCountHi))
                       .arg(int(S.ConfigCountLo)));
    const uint8_t flags = S.ConfigFlags;
    f.CheckBox5->setChecked(flags & 0x02);
    f.CheckBox6->setChecked(flags & 0x04);
    f.CheckBox7->setChecked(flags & 0x08);
    if (flags & 0x01)
        f.TeleOff();
    else
        f.TeleOn();
    f.CheckBox1->setChecked(flags & 0x10);
    f.CheckBox2->setChecked(flags & 0x20);
    f.CheckBox3->setChecked(flags & 0x40);
    f.CheckBox4->setChecked(flags & 0x80);
    f.RadioGroup1->SetItemIndex(RateItemForCode(S.ConfigRate));
    S.ConfigCount = S.ConfigCountHi * 256 + S.ConfigCountLo;
    f.Label1->setText(QStringLiteral("Daten: ") + QString::number(S.ConfigCount));
    f.Label1->adjustSize();
    f.SchreibButton1->hide();
    f.Startbutton->setEnabled(false);
}
} // namespace

void TForm1::StartbuttonClick(QObject*) {
    if (!ComPort1->Connected()) {
        SetStatus(1, QStringLiteral("starte init."));
        OpenLink();
    }
    if (ComPort1->Connected()) ResetButton1->show();

    if (!S.ConfigJustWritten) {
        if (!DrainLine(*this)) {
            NoLogger(*this);
            return;
        }
        ComPort1->ClearBuffer(true, true);
        SetStatus(1, QStringLiteral("Logger einschalten "));
    }
    S.ConfigJustWritten = false;

    const bool answered = WaitForPowerOn(*this);
    S.DetectFailed = false;
    if (!answered) {
        NoLogger(*this);
        return;
    }
    S.ConfigFlags = S.RxByte;

    {
        ProbeProfile probe(*ComPort1);
        Empfang();
    }
    S.ConfigRate = S.RxByte;
    if (S.TimedOut) {
        SetStatus(1, QStringLiteral("alten Logger erkannt"));
        if (!ReadOldLoggerPairs(*this)) {
            NoLogger(*this);
            return;
        }
    }

    S.DirectTransfer = S.ConfigFlags == 0 && S.ConfigRate == 255;
    if (S.DirectTransfer) {
        // A Palm-Pilot or button logger sends its data right away, unasked.
        SetStatus(1, QStringLiteral("Palm-Pilot oder Tasten-Logger erkannt"));
        Datenlesen();
        return;
    }

    Empfang();
    S.ConfigCountHi = S.RxByte;
    Empfang();
    S.ConfigCountLo = S.RxByte;
    if (S.ConfigCountHi != 0) {
        // A count's high byte is 0: a stray byte came first and the record began one byte later.
        S.ConfigFlags = S.ConfigRate;
        S.ConfigRate = S.ConfigCountHi;
        S.ConfigCountHi = S.ConfigCountLo;
        Empfang();
        S.ConfigCountLo = S.RxByte;
    }

    for (int i = 0; i < ConfigAnswerCount; ++i)
        ComPort1->Write(&ConfigAnswer, 1);

    ShowConfiguration(*this);
    S.ConfigLoaded = true;
}
