#pragma once
// Steps and texts the window tests share: what the user does with the window on a scripted
// logger, and the states the window must show afterwards.

#include "support/FileContents.h"
#include "support/FlightStreams.h"
#include "support/FormHarness.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Readable ranges in test failures.
inline void PrintTo(const RangeSelection& r, std::ostream* os) {
    *os << "{markers " << r.leftMarkerX << ".." << r.rightMarkerX << ", blocks " << r.selectionStart
        << ".." << r.selectionEnd << '}';
}

namespace windowtest {

// The chart's colours.
inline const QRgb Black = qRgb(0, 0, 0);
inline const QRgb Blue = qRgb(0, 0, 255);

using flighttest::Bytes;
using flighttest::operator+;

inline const QString StartText = QStringLiteral(
    "Logger ausschalten - danach KONFIGURATION LESEN- oder DATEN-EINLESEN-Taste drücken");
inline const QString NoLoggerText =
    QStringLiteral("kein Logger gefunden - bitte alles prüfen und noch mal versuchen");
inline const QString NoDataText = QStringLiteral("keine Daten empfangen !!!");
inline const QString CancelledText = QStringLiteral("Vorgang abgebrochen");
inline const QString SwitchOffText =
    QStringLiteral("Beenden der Datenübertragung durch Ausschalten des Loggers");
inline const QString QueueWarning =
    QStringLiteral("Puffer der COM-Schnittstelle 80% übergelaufen!");

inline QString doneText(int lastBlock) {
    return QString::number(lastBlock) +
           QStringLiteral(" Datenblöcke gelesen - Datei nun speichern");
}

// The window as it starts, and as "zum Anfang" leaves it.
inline void expectStartState(const TForm1& f) {
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_TRUE(f.SchreibButton1->isHidden());
    EXPECT_TRUE(f.Image1->isHidden());
    EXPECT_EQ(f.StatusBar1->text(1), StartText);
    EXPECT_EQ(f.recording().lastBlock, 0);
    EXPECT_EQ(f.range(), (RangeSelection{0, ChartWidth, 0, 0}));
    EXPECT_FALSE(f.SaveButton->isEnabled()); // block 0 alone is no flight
    EXPECT_NE(f.plotStride() % 2, 0);
    EXPECT_FALSE(f.busy());
}

// The state a read leaves when it found no logger: nothing to reset, a new read can start.
inline void expectNoLoggerState(const FormHarness& h) {
    const TForm1& f = *h.form;
    EXPECT_EQ(h.panel(1), NoLoggerText);
    EXPECT_TRUE(f.ResetButton1->isHidden());
    EXPECT_FALSE(f.Startbutton->isHidden());
    EXPECT_TRUE(f.Startbutton->isEnabled());
    EXPECT_FALSE(f.LoggerButton->isHidden());
    EXPECT_TRUE(f.GroupBox1->isHidden());
    EXPECT_FALSE(f.busy());
}

// "Konfiguration lesen" with the logger sending this record 300 ms after the port opened.
inline void readRecord(FormHarness& h, const Bytes& record = {15, 12, 0, 3}) {
    h.port->at(h.port->now + 300, record);
    h.click(h.form->Startbutton);
}

// The logger's answer to the download request: a lead-in, then the stream.
inline void answerDownload(FormHarness& h, const Bytes& stream) {
    h.port->replyTo(DownloadRequest, Bytes{0x55, 0x55} + stream);
}

// "Daten einlesen" from the start: the read of the record 15 12 0 3, then the download. Returns
// at once, for a test that holds the session on the way.
inline void startDownload(FormHarness& h, const Bytes& stream) {
    h.port->at(h.port->now + 300, {15, 12, 0, 3});
    answerDownload(h, stream);
    FormHarness::clickOnly(h.form->LoggerButton);
}

// The same, waiting until the command has ended.
inline void download(FormHarness& h, const Bytes& stream) {
    startDownload(h, stream);
    h.waitIdle();
}

// Blocks at the given rows, sent with flags 0x03 (HighNibbles and the altitude byte).
inline Bytes rowBlocks(const std::vector<int>& rows) {
    Bytes out;
    for (int row : rows)
        out = out + flighttest::encode(flighttest::atRow(row), 0x03);
    return out;
}

// A whole download stream of two-byte altitude blocks at these rows.
inline Bytes rowStream(uint8_t rate, const std::vector<int>& rows) {
    return flighttest::header(0x03, rate, uint16_t(rows.size() * 2)) + rowBlocks(rows);
}

// The download is about to read on with `left` bytes of its stream still to come (for a block
// k of size b in a stream of n blocks: (n - k) * b).
inline std::function<bool(const ScriptedPort&)> withBytesLeft(size_t left) {
    return [left](const ScriptedPort& p) {
        return !p.writes.empty() && p.writes.back().byte == DownloadRequest && p.pending() == left;
    };
}

// The session starts the receive after the n-th silent wait since read `from` (a receive takes
// what has come without waiting, then waits): in the power-on wait, n - 1 marks are reported
// when the drain's wait is among them.
inline std::function<bool(const ScriptedPort&)> afterSilentWaits(size_t from, int n) {
    return [from, n](const ScriptedPort& p) {
        if (p.reads.size() <= from) return false;
        const ScriptedPort::ReadRec& last = p.reads.back();
        if (last.got || last.timeoutMs == 0) return false;
        int silent = 0;
        for (size_t i = from; i < p.reads.size(); ++i)
            silent += !p.reads[i].got && p.reads[i].timeoutMs > 0;
        return silent == n;
    };
}

// Waits for the window to show something on its own, through the event loop only.
inline bool shows(const std::function<bool()>& what, int timeoutMs = 10000) {
    return QTest::qWaitFor(what, timeoutMs);
}

} // namespace windowtest
