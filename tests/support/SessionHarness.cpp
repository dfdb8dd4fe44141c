#include "support/SessionHarness.h"

#include "app/common/SessionTexts.h"

QStringList EventLog::only(const QString& kind) const {
    QStringList out;
    for (const QString& e : events)
        if (e == kind || e.startsWith(kind + QLatin1Char(' '))) out << e;
    return out;
}

void EventLog::status(int p, const QString& text) {
    events << QStringLiteral("status %1 %2").arg(p).arg(text);
    panel[p] = text;
    if (p == 1) panel1Texts << text;
}

void EventLog::report(SessionReport&& r) {
    using namespace Report;
    // The port's opening names itself before its texts; every other report after them.
    if (std::holds_alternative<PortOpened>(r)) events << QStringLiteral("linkOpened");
    for (const StatusText& t : statusTexts(r))
        status(t.panel, t.text);
    const auto note = [this](const QString& e) { events << e; };
    std::visit(
        Overloaded{
            [&](const SearchStarted&) { note(QStringLiteral("searchStarted")); },
            [&](const PowerOnRead& m) {
                note(QStringLiteral("mark %1").arg(m.readsLeft));
                panel[1] += QChar(PowerOnMark);
                panel1Texts << panel[1];
            },
            [&](const NoLogger&) { note(QStringLiteral("loggerNotFound")); },
            [&](const ConfigurationReceived& c) {
                note(QStringLiteral("configuration %1 %2 %3 %4")
                         .arg(c.record.flags)
                         .arg(c.record.rate)
                         .arg(c.record.countHi)
                         .arg(c.record.countLo));
                configs.push_back(c.record);
            },
            [&](const DownloadStarted&) { note(QStringLiteral("downloadStarted")); },
            [&](const HeaderReceived& h) {
                note(QStringLiteral("header %1 %2").arg(h.header.flags).arg(h.header.rate));
                headers.push_back(h.header);
            },
            [&](const Block& b) {
                note(QStringLiteral("block %1").arg(b.index));
                blocks.push_back(b.block);
                panel[0] = QString::number(b.index + 1);
            },
            [&](const Blocks& run) {
                for (size_t i = 0; i < run.blocks.size(); ++i) {
                    note(QStringLiteral("block %1").arg(run.first + int(i)));
                    blocks.push_back(run.blocks[i]);
                }
                panel[0] = QString::number(run.first + int(run.blocks.size()));
            },
            [&](const DownloadEnded& d) {
                note(QStringLiteral("downloadFinished %1").arg(d.blocks > 0 ? "sync" : "nosync"));
                downloads.push_back(d);
            },
            [&](const RecordWritten&) { note(QStringLiteral("recordWritten")); },
            [&](const WriteFinished&) { note(QStringLiteral("writeFinished")); },
            [&](const ReceiveQueueFull&) {
                note(QStringLiteral("queueWarning"));
                ++queueWarnings;
            },
            [&](const TraceStopped& t) { note(QStringLiteral("traceStopped ") + t.message); },
            // Noted above: the port's opening, and what only a status text tells.
            [](const OneOf<PortOpening, PortOpened, SwitchOnLogger, OldLoggerFound,
                           DirectTransferFound, RecordIncomplete, Synchronised, HeaderIncomplete,
                           Cancelled> auto&) {},
            // A command's result, which the tests take from the command.
            [](const CommandFinished&) {},
        },
        r);
}

SessionHarness::SessionHarness()
    : port(new ScriptedPort), session(std::unique_ptr<SerialDevice>(port), log) {}

bool SessionHarness::nextDownloadReadsFirst() {
    const qsizetype from = log.events.size();
    session.downloadCommand();
    return log.events.mid(from).contains(QStringLiteral("searchStarted"));
}
