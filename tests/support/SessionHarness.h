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
// them (with the window's own words).
class EventLog : public ReportSink {
  public:
    QStringList events;      // every report in order: "status 1 synchronisiert", "mark 40", ...
    QString panel[2];        // the texts of status panels 0 and 1
    QStringList panel1Texts; // every text panel 1 took, "<" marks included
    std::vector<ConfigRecord> configs;
    std::vector<DownloadHeader> headers;
    std::vector<DataBlock> blocks; // as reported, in order
    std::vector<Report::DownloadEnded> downloads;
    int queueWarnings = 0;

    // The reports of one kind ("status", "mark", "block", ...), in order.
    QStringList only(const QString& kind) const;

    void report(SessionReport&& r) override;

  private:
    void status(int p, const QString& text);
};

struct SessionHarness {
    SessionHarness();
    // Runs a download command on the line as it is and tells whether it began with a read, as
    // it does while no record is loaded (after a reset, a failure, or a read that found none),
    // rather than with its request.
    bool nextDownloadReadsFirst();

    ScriptedPort* port; // owned by the session
    EventLog log;
    LoggerSession session;
};
