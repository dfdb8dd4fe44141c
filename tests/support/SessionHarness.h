#pragma once
// The logger session on a scripted port, run synchronously on the test's thread, with every
// report recorded in order: the protocol tables need no window and no second thread.
//
//     SessionHarness h;
//     h.port->at(300, {15, 12, 0, 3});
//     h.session.readConfiguration();
//     EXPECT_EQ(h.log.panel[1], "Konfiguration empfangen : 15 12 0 3");

#include "link/LoggerSession.h"
#include "support/FlightStreams.h" // the streams, and readable QStrings in test failures
#include "support/ScriptedPort.h"

#include <QStringList>

// Records what the session reports, and keeps the two status texts as the window would show
// them.
class EventLog : public SessionObserver {
  public:
    QStringList events;      // every report in order: "status 1 synchronisiert", "mark 40", ...
    QString panel[2];        // the texts of status panels 0 and 1
    QStringList panel1Texts; // every text panel 1 took, "<" marks included
    std::vector<ConfigRecord> configs;
    std::vector<DownloadHeader> headers;
    std::vector<DataBlock> blocks; // as reported, in order
    std::vector<DownloadResult> downloads;
    int queueWarnings = 0;

    // The reports of one kind ("status", "mark", "block", ...), in order.
    QStringList only(const QString& kind) const;

    void statusText(int p, const QString& text) override;
    void powerOnMark(int readsLeft) override;
    void linkOpened() override;
    void searchStarted() override;
    void loggerNotFound() override;
    void configurationReceived(const ConfigRecord& record) override;
    void downloadStarted() override;
    void headerReceived(const DownloadHeader& header) override;
    void blockReceived(int index, const DataBlock& block) override;
    void downloadFinished(const DownloadResult& result) override;
    void recordWritten() override;
    void writeFinished() override;
    void receiveQueueWarning() override;
};

struct SessionHarness {
    SessionHarness();
    ScriptedPort* port; // owned by the session
    EventLog log;
    LoggerSession session;
};
