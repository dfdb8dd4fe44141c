#include "support/SessionHarness.h"

QStringList EventLog::only(const QString& kind) const {
    QStringList out;
    for (const QString& e : events)
        if (e == kind || e.startsWith(kind + QLatin1Char(' '))) out << e;
    return out;
}

void EventLog::statusText(int p, const QString& text) {
    events << QStringLiteral("status %1 %2").arg(p).arg(text);
    panel[p] = text;
    if (p == 1) panel1Texts << text;
}

void EventLog::powerOnMark(int readsLeft) {
    events << QStringLiteral("mark %1").arg(readsLeft);
    panel[1] += QLatin1Char('<');
    panel1Texts << panel[1];
}

void EventLog::linkOpened() {
    events << QStringLiteral("linkOpened");
}

void EventLog::searchStarted() {
    events << QStringLiteral("searchStarted");
}

void EventLog::loggerNotFound() {
    events << QStringLiteral("loggerNotFound");
}

void EventLog::configurationReceived(const ConfigRecord& r) {
    events << QStringLiteral("configuration %1 %2 %3 %4")
                  .arg(r.flags)
                  .arg(r.rate)
                  .arg(r.countHi)
                  .arg(r.countLo);
    configs.push_back(r);
}

void EventLog::downloadStarted() {
    events << QStringLiteral("downloadStarted");
}

void EventLog::headerReceived(const DownloadHeader& h) {
    events << QStringLiteral("header %1 %2").arg(h.flags).arg(h.rate);
    headers.push_back(h);
}

void EventLog::blockReceived(int index, const DataBlock& block) {
    events << QStringLiteral("block %1").arg(index);
    blocks.push_back(block);
    panel[0] = QString::number(index + 1);
}

void EventLog::downloadFinished(const DownloadResult& result) {
    events << QStringLiteral("downloadFinished %1").arg(result.synchronised ? "sync" : "nosync");
    downloads.push_back(result);
}

void EventLog::recordWritten() {
    events << QStringLiteral("recordWritten");
}

void EventLog::writeFinished() {
    events << QStringLiteral("writeFinished");
}

void EventLog::receiveQueueWarning() {
    events << QStringLiteral("queueWarning");
    ++queueWarnings;
}

SessionHarness::SessionHarness()
    : port(new ScriptedPort), session(std::unique_ptr<SerialDevice>(port), log) {}
