#pragma once
// The command line: the same logger session as the window, with no display. Results go to
// standard output, prompts and progress to standard error.

// Exit statuses.
constexpr int ExitOk = 0;
constexpr int ExitPortError = 1;
constexpr int ExitNoLogger = 2;      // no logger answered; a download found no data
constexpr int ExitWrongLogger = 3;   // a Palm-Pilot or button logger; telemetry mode for a download
constexpr int ExitBadRange = 65;     // the range does not fit the recording
constexpr int ExitNoFlight = 65;     // a file that is no flight
constexpr int ExitUnavailable = 69;  // the flight book cannot be used
constexpr int ExitUsage = 64;        // a wrong command, option or value
constexpr int ExitCannotCreate = 73; // the output file may not or cannot be written
constexpr int ExitInterrupted = 130;

// True when the arguments name a command, --help or --version: then no window opens.
bool isCommandLine(int argc, char** argv);
// Runs the command and returns the exit status.
int runCommandLine(int argc, char** argv);
