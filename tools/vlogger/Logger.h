// The logger's side of the protocol as a state machine. It reacts to what happens on the line
// and tells a Line what to send and when; the Line does the timing, so the machine can be
// driven by tests without a clock.
#pragma once

#include "StreamEncoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlogger {

enum class Model {
    Current, // record bytes back to back
    Old,     // second record byte late, the first pair repeated
    Palm,    // Palm-Pilot or button logger: 0, 255 and the data stream unasked
};

enum class PowerOnTrigger { Delay, Key, Both };

// Where the device disappears.
enum class VanishPoint {
    Never,
    Connect, // as soon as the program opens the port
    PowerOn, // instead of sending the record
    Answer,  // after the eleven 0xFF
    Write,   // on the write command "c"
    Request, // on the download request "S"
};

enum class NoisePoint { Connect, PowerOn };

// A silence inside the data stream, before one of its bytes.
struct StreamPause {
    enum class Place {
        Marker, // before the start marker
        Header, // before header byte `byte` (0 to 7)
        Block,  // before byte `byte` of block `block` (both from 0)
    };
    Place place = Place::Block;
    std::size_t block = 0;
    std::size_t byte = 0;
    double ms = 0;

    // Offset in the stream of the byte the silence comes before.
    std::size_t offset(const StreamLayout& layout) const;
    // Where it lies, as the log names it: "marker", "header byte 4", "block 3 byte 2".
    std::string where() const;
};

struct LoggerSettings {
    Model model = Model::Current;
    PowerOnTrigger powerOn = PowerOnTrigger::Both;
    double powerOnDelayMs = 1500;
    std::array<std::uint8_t, 4> record{0x1F, 12, 0, 0};
    bool echo = true;
    double writeDelayMs = 500;
    double oldGapMs = 100;   // first to second byte of a pair: beyond the 40 ms probe
    double oldPauseMs = 300; // between the two pairs: beyond a 200 ms read
    double requestDelayMs = 10;
    int cutRecord = 4; // record bytes actually sent
    int noise = 0;
    NoisePoint noiseAt = NoisePoint::Connect;
    std::optional<std::uint8_t> strayByte;
    bool babble = false;
    long switchOffAfterBlocks = -1;
    long vanishAfterBlocks = -1;
    bool midBlock = false;
    VanishPoint vanishAt = VanishPoint::Never;
    std::vector<StreamPause> pauses;
    bool exitOnClose = false;
    std::uint64_t seed = 1;
};

// Points in the outgoing queue that the Line reports back when it reaches them.
enum class Marker { PowerOn, StreamEnd, SwitchOff, PauseStart, PauseEnd };

class Line {
  public:
    virtual ~Line() = default;
    // Silence of at least ms after whatever is queued before.
    virtual void pause(double ms) = 0;
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    virtual void mark(Marker m) = 0;
    // The device disappears once everything queued before has been sent.
    virtual void vanish() = 0;
    // Drops everything queued and not yet sent.
    virtual void cancel() = 0;
    virtual void setBabble(bool on) = 0;
    virtual void event(const std::string& text) = 0;
};

enum class LoggerState {
    Off,            // no power; waits for the program or a key
    WaitingPowerOn, // the program has opened the port; switched on after the delay
    Ready,          // record sent; takes the answer and commands
    ReceivingWrite, // after "c": collecting the four record bytes
    Streaming,
    SwitchedOff, // fell silent during a transfer
};

class Logger {
  public:
    Logger(LoggerSettings settings, Stream stream, Line& line);

    void connected();
    // Returns true when the emulator should end.
    bool disconnected();
    void keyPressed();
    void received(std::uint8_t byte);
    void reached(Marker m);

    LoggerState state() const { return state_; }
    const std::array<std::uint8_t, 4>& configuration() const { return config_; }

    static constexpr std::uint8_t AnswerByte = 0xFF;
    static constexpr int AnswerLength = 11;
    static constexpr std::uint8_t RequestCommand = 0x53; // "S"
    static constexpr std::uint8_t WriteCommand = 0x63;   // "c"

  private:
    void powerOn();
    void sendNoise();
    void sendRecord();
    void sendStream();
    void onCommand(std::uint8_t byte);
    bool vanishesAt(VanishPoint p);

    LoggerSettings s_;
    Stream stream_;
    Line& line_;
    LoggerState state_ = LoggerState::Off;
    std::array<std::uint8_t, 4> config_;
    std::array<std::uint8_t, 4> incoming_{};
    int incomingCount_ = 0;
    int answerCount_ = 0;
    std::uint64_t noiseRuns_ = 0;
    // Log lines of the pauses of the stream being sent, in order, and how many have ended.
    std::vector<std::string> pauseEvents_;
    std::size_t pausesDone_ = 0;
};

} // namespace vlogger
