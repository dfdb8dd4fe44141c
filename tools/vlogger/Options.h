// Command line of the emulator.
#pragma once

#include "FlightGenerator.h"
#include "Logger.h"

#include <optional>
#include <string>
#include <vector>

namespace vlogger {

struct Options {
    LoggerSettings logger;
    bool recordGiven = false;

    std::string csvPath;               // play this file instead of a generated flight
    std::optional<std::uint8_t> flags; // overrides the file's header
    std::optional<std::uint8_t> rate;
    std::optional<std::size_t> blocks; // generated length, or rows played from a file
    std::optional<std::array<std::uint8_t, 4>> extra;
    std::uint64_t seed = 1;
    std::optional<std::uint16_t> count; // announced byte count
    std::size_t leadIn = 8;
    std::string dumpCsvPath;

    unsigned baud = 9600;
    bool unpaced = false;

    std::string logPath;
    bool logTx = false;
    std::string linkPath; // a symbolic link to the terminal while the emulator runs
    bool verbose = false;
};

enum class ParseResult { Run, Help, Error };

ParseResult parseOptions(const std::vector<std::string>& args, Options& out, std::string& error);

std::string usageText();

// What a session plays: the recording, its stream and the settings with the record filled in.
struct Session {
    Recording recording;
    Stream stream;
    LoggerSettings logger;
};

bool prepareSession(const Options& opt, Session& out, std::string& error);

// The record's count bytes: the kibibytes of block data recorded, rounded up, at most 255. The
// high byte stays 0, since a reader realigns a record whose third byte is not 0.
std::array<std::uint8_t, 4> defaultRecord(const Recording& rec);

} // namespace vlogger
