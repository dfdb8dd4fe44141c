#pragma once
// What the logger session reports while a command runs, as values: one small struct a report.
// The session says what happens; the window and the command line each say it in their own words
// (app/common/SessionTexts.h), and nobody reads a text back.

#include "flightdata/FlightData.h"

#include <QString>
#include <concepts>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// How a download ended.
struct DownloadResult {
    // The start marker and at least one whole block came; only then does the recording hold a
    // header and blocks.
    bool synchronised = false;
    // Ended by a cancel; a block the cancel cut short is not in the recording.
    bool cancelled = false;
    // The logger fell silent for longer than a pause: the normal end of its stream.
    bool endedBySilence = false;
    // Bytes of the block that silence cut short, which is not in the recording; 0 when the
    // silence fell between two blocks.
    int cutBlockBytes = 0;
    // The header bytes that came before silence cut the header short (nothing is synchronised
    // then); none when the header came whole or never began.
    std::optional<int> headerBytes;
    // Ended by a failure of the line (an unplugged adapter): its text. The whole blocks before
    // it are in the recording.
    QString failure;
    Recording recording;
};

// The number status panel 1 gives for a download's blocks: the whole blocks after a silence,
// one less after the announced count or the last block the buffer holds.
inline int numberedBlocks(const DownloadResult& d) {
    const int kept = int(d.recording.blocks.size());
    return d.endedBySilence ? kept : kept - 1;
}

constexpr int RecordSize = 4;

// How a read of the configuration ended. Telemetry only ends a download command: its read found
// a logger in telemetry mode, which has nothing to download.
enum class ReadOutcome {
    NoLogger,
    Cancelled,
    DirectTransfer,
    Configuration,
    RecordIncomplete,
    Telemetry
};

// What a read came to, with what the user needs of it.
struct ReadResult {
    ReadOutcome outcome = ReadOutcome::NoLogger;
    // The logger's record: the one read (Configuration), or the one in telemetry mode.
    ConfigRecord record{};
    // No logger: data kept coming all the while, but no logger's answer.
    bool lineNeverSilent = false;
    // The record's bytes that came, when it was cut short.
    int recordBytes = 0;
    // A Palm-Pilot or button logger's data, when the read handed it to the download.
    std::optional<DownloadResult> download{};
};

namespace Report {
// The port is being opened.
struct PortOpening {};
// The port is open: the blocks of an earlier download are void, and the logger can be read.
struct PortOpened {};
// The search for the logger began.
struct SearchStarted {};
// The logger is to be switched on now; the power-on wait takes at most readsLeft reads.
struct SwitchOnLogger {
    int readsLeft = 0;
};
// One more read of the power-on wait went by; readsLeft after it.
struct PowerOnRead {
    int readsLeft = 0;
};
// A logger too slow for the probe: its first bytes are taken in pairs.
struct OldLoggerFound {};
// A Palm-Pilot or button logger, which sends its data unasked.
struct DirectTransferFound {};
// The configuration record came and was answered.
struct ConfigurationReceived {
    ConfigRecord record;
};
// The logger began its record and fell silent after `received` of its bytes: nothing is
// answered, and the logger must be switched off and on again.
struct RecordIncomplete {
    int received = 0;
};
// The search ended without a logger, or was cancelled. lineNeverSilent: data kept coming all
// the while, but no logger's answer.
struct NoLogger {
    bool cancelled = false;
    bool lineNeverSilent = false;
};
struct DownloadStarted {};
// The start marker came; the header is being read.
struct Synchronised {};
// The header came; the blocks follow. directTransfer: they come from a Palm-Pilot or button
// logger, which ends the stream itself.
struct HeaderReceived {
    DownloadHeader header;
    bool directTransfer = false;
};
// One block of the download, as the session reads it.
struct Block {
    int index = 0;
    DataBlock block;
};
// A run of blocks, first to first + size - 1: what the worker gathers the single ones into.
struct Blocks {
    int first = 0;
    std::vector<DataBlock> blocks;
};
// Silence cut the header short after `received` bytes: no data.
struct HeaderIncomplete {
    int received = 0;
};
// The download ended. blocks: how many whole blocks the recording holds. endedBySilence and
// cutBlockBytes as in DownloadResult.
enum class DownloadEnd { Complete, Cancelled, LineFailure, NoData };
struct DownloadEnded {
    DownloadEnd how = DownloadEnd::NoData;
    int blocks = 0;
    bool endedBySilence = false;
    int cutBlockBytes = 0;
};
// The write's record has left; the read-back follows.
struct RecordWritten {};
// The write and its read-back are done.
struct WriteFinished {};
// The command was cancelled before it did anything more.
struct Cancelled {};
// The port's receive queue is 80 % full.
struct ReceiveQueueFull {};
// The wire trace could not be written and has stopped; the command goes on without it.
struct TraceStopped {
    QString message;
};

// What a command came to, when it returned: the read (also of a write, and the read that ended a
// download command before its download), or the download (also a Palm-Pilot's that a download
// command's read met); none for a command that only sets something (settings, reset, trace).
using Outcome = std::variant<std::monostate, ReadResult, DownloadResult>;
// A command of the worker ended: its number, its outcome, and the error that ended it instead
// (empty when none).
struct CommandFinished {
    uint64_t command = 0;
    Outcome outcome;
    QString error;
};
} // namespace Report

using SessionReport =
    std::variant<Report::PortOpening, Report::PortOpened, Report::SearchStarted,
                 Report::SwitchOnLogger, Report::PowerOnRead, Report::OldLoggerFound,
                 Report::DirectTransferFound, Report::ConfigurationReceived,
                 Report::RecordIncomplete, Report::NoLogger, Report::DownloadStarted,
                 Report::Synchronised, Report::HeaderReceived, Report::HeaderIncomplete,
                 Report::Block, Report::Blocks, Report::DownloadEnded, Report::RecordWritten,
                 Report::WriteFinished, Report::Cancelled, Report::ReceiveQueueFull,
                 Report::TraceStopped, Report::CommandFinished>;

// Where the session hands its reports, one at a time, in order, on the session's thread.
class ReportSink {
  public:
    virtual ~ReportSink() = default;
    virtual void report(SessionReport&& r) = 0;
};

// The download a command's outcome holds, if any: a download's, or a read's that met a
// Palm-Pilot.
inline const DownloadResult* downloadOf(const Report::Outcome& o) {
    if (const auto* d = std::get_if<DownloadResult>(&o)) return d;
    if (const auto* r = std::get_if<ReadResult>(&o)) return r->download ? &*r->download : nullptr;
    return nullptr;
}

// Visits a variant with a set of lambdas, one for each alternative. There is no catch-all: a new
// alternative finds no lambda, and the compiler names each visitor that must say what it does.
template <class... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <class... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

// One of the types named: for a lambda that takes several alternatives alike, each by its name,
//     [](const OneOf<Report::Synchronised, Report::Cancelled> auto&) {}
template <class T, class... Ts>
concept OneOf = (std::same_as<T, Ts> || ...);
