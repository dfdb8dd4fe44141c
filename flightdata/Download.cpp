// "Daten einlesen": requests the recording, decodes its blocks into DataBlocks and has the
// live and the final chart drawn.
#include "flightdata/Download.h"

#include "app/Dialogs.h"
#include "app/Form1.h"
#include "flightdata/Chart.h"

#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QToolButton>

int BlockSize(uint8_t flags) {
    int size = 0;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit)) ++size;
    return flags & 0x08 ? size + 1 : size;
}

int32_t AnnouncedBytes(uint8_t countHi, uint8_t countLo) {
    const int32_t count = countHi * 256 + countLo;
    return count == 0 ? 32768 : count;
}

void ShowProgress(TForm1& form, int32_t blockCount, bool plotted) {
    form.StatusBar1->SetText(0, QString::number(blockCount));
    if (!form.isVisible()) return;
    // The newest segment of the live curve goes to the screen with the count, in one repaint:
    // under a window system every repaint waits for the display server once.
    if (plotted) form.Image1->update(form.Image1->Canvas.TakeChanged());
    form.StatusBar1->Panels[0]->repaint();
}

bool SyncToStartMarker(TForm1& form) {
    const int64_t start = form.ComPort1->NowMs();
    for (;;) {
        if (form.Empfang()) return false;
        if (AppState.RxByte == StartMarker) return true;
        if (form.ComPort1->NowMs() - start >= SyncLimitMs) return false;
    }
}

void TForm1::LoggerButtonClick(QObject* Sender) {
    if (!AppState.ConfigLoaded) {
        StartbuttonClick(Sender);
        if (AppState.DetectFailed) return;
    }
    if (!LoggerButton->isHidden()) Datenlesen();
}

void TForm1::Datenlesen() {
    GroupBox1->hide();
    if (!AppState.DirectTransfer) {
        const uint8_t request = DownloadRequest;
        ComPort1->Write(&request, 1);
    }
    if (SyncToStartMarker(*this)) {
        SetStatus(1, QStringLiteral("synchronisiert"));
        // No time-out test here: a silent read leaves the byte received before it.
        uint8_t header[HeaderSize];
        for (uint8_t& h : header) {
            Empfang();
            h = AppState.RxByte;
        }
        AppState.HeaderFlags = header[0];
        AppState.HeaderRate = header[1];
        AppState.HeaderCountHi = header[2];
        AppState.HeaderCountLo = header[3];
        for (int i = 0; i < 4; ++i)
            AppState.HeaderExtra[i] = header[4 + i];
        int32_t remainingBytes = AnnouncedBytes(AppState.HeaderCountHi, AppState.HeaderCountLo);
        SetStatus(
            1, AppState.DirectTransfer
                   ? QStringLiteral("Datenübertragung vom Palm-Pilot läuft")
                   : QStringLiteral("Beenden der Datenübertragung durch Ausschalten des Loggers"));
        DrawChartFrame();

        const uint8_t flags = AppState.HeaderFlags;
        const bool live = HasAltitudeCurve(flags);
        const auto receive = [this] { Empfang(); };
        int32_t blockCount = 0;
        for (;;) {
            remainingBytes -= ReadBlock(AppState.DataBlocks[blockCount], flags, receive);
            const bool plotted = live && blockCount % AppState.PlotStride == 0;
            if (plotted) DrawLivePoint(*Image1, blockCount);
            ++blockCount;
            ShowProgress(*this, blockCount, plotted);
            // A block cut short by silence is counted too; the loop ends after it.
            if (blockCount == MaxBlocks || AppState.TimedOut || remainingBytes <= 0) break;
        }
        AppState.LastBlock = blockCount - 1;
        SetStatus(1, QString::number(AppState.LastBlock) +
                         QStringLiteral(" Datenblöcke gelesen - Datei nun speichern"));
        AppState.SelectionStart = 0;
        AppState.SelectionEnd = AppState.LastBlock;
        SaveButton->setEnabled(true);
    }
    Startbutton->hide();
    LoggerButton->hide();
    if (AppState.LastBlock < 5) {
        Dialogs().ShowMessage(this, QStringLiteral("keine Daten empfangen !!!"));
        return;
    }
    DrawFinalChart();
}
