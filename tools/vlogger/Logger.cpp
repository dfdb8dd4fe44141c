/*
 * Plays the device by queueing bytes, silences and marks on the Line and returning at once,
 * without waiting itself. Marks come back through reached(), which makes the state changes that
 * depend on elapsed time: the delayed power-on, the end of the stream, the switch-off. connected()
 * or keyPressed() leads to powerOn(), which sends the configuration record or, for the Palm model,
 * the stream. After that received() treats bytes as commands or collects a new record, and
 * sendRecord() sends back whatever config_ then holds.
 */
#include "Logger.h"

#include "Rng.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace vlogger {

namespace {

std::string hex(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", b);
    return buf;
}

std::string recordText(const std::array<std::uint8_t, 4>& r) {
    return hex(r[0]) + " " + hex(r[1]) + " " + hex(r[2]) + " " + hex(r[3]);
}

} // namespace

// The stream is lead-in, one marker byte, header, blocks: with a lead-in of 8, header byte 4 lies
// at 8 + 1 + 4 = 13.
std::size_t StreamPause::offset(const StreamLayout& layout) const {
    switch (place) {
    case Place::Marker:
        return layout.leadIn;
    case Place::Header:
        return layout.leadIn + 1 + byte;
    case Place::Block:
        break;
    }
    return layout.blockOffset(block) + byte;
}

std::string StreamPause::where() const {
    switch (place) {
    case Place::Marker:
        return "marker";
    case Place::Header:
        return "header byte " + std::to_string(byte);
    case Place::Block:
        break;
    }
    return "block " + std::to_string(block) + " byte " + std::to_string(byte);
}

// config_ is read from s_, not from the moved-out parameter, which works because s_ is declared
// before config_. The Line must outlive the logger.
Logger::Logger(LoggerSettings settings, Stream stream, Line& line)
    : s_(std::move(settings)), stream_(std::move(stream)), line_(line), config_(s_.record) {}

// On a match the vanish is already queued, so callers with more to send return at once and queue
// nothing behind it.
bool Logger::vanishesAt(VanishPoint p) {
    if (s_.vanishAt != p) return false;
    line_.vanish();
    return true;
}

void Logger::connected() {
    line_.event("connect");
    state_ = LoggerState::Off;
    if (s_.babble) line_.setBabble(true);
    if (vanishesAt(VanishPoint::Connect)) return;
    if (s_.noise > 0 && s_.noiseAt == NoisePoint::Connect) {
        line_.pause(10);
        sendNoise();
    }
    // With Key the state stays Off until keyPressed(); otherwise the mark comes back after the
    // delay and switches on.
    if (s_.powerOn != PowerOnTrigger::Key) {
        state_ = LoggerState::WaitingPowerOn;
        line_.pause(s_.powerOnDelayMs);
        line_.mark(Marker::PowerOn);
    }
}

bool Logger::disconnected() {
    line_.cancel();
    line_.setBabble(false);
    line_.event("disconnect");
    state_ = LoggerState::Off;
    return s_.exitOnClose;
}

void Logger::keyPressed() {
    line_.event("key");
    // Drops a pending PowerOn mark or a stream still going out, so the logger starts afresh and
    // does not switch on a second time.
    line_.cancel();
    powerOn();
}

void Logger::reached(Marker m) {
    switch (m) {
    case Marker::PowerOn:
        if (state_ == LoggerState::WaitingPowerOn) powerOn();
        break;
    case Marker::StreamEnd:
        line_.event("stream end");
        state_ = LoggerState::Ready;
        answerCount_ = 0;
        break;
    case Marker::SwitchOff:
        line_.event("switch off");
        state_ = LoggerState::SwitchedOff;
        break;
    case Marker::PauseStart:
        if (pausesDone_ < pauseEvents_.size()) line_.event(pauseEvents_[pausesDone_]);
        break;
    case Marker::PauseEnd:
        ++pausesDone_;
        line_.event("pause end");
        break;
    }
}

void Logger::powerOn() {
    line_.event("poweron");
    answerCount_ = 0;
    incomingCount_ = 0;
    if (vanishesAt(VanishPoint::PowerOn)) return;
    if (s_.noise > 0 && s_.noiseAt == NoisePoint::PowerOn) sendNoise();
    if (s_.strayByte) {
        const std::uint8_t stray = *s_.strayByte;
        line_.send({&stray, 1});
    }
    if (s_.model == Model::Palm) {
        static constexpr std::uint8_t mark[] = {0, 255};
        line_.send(mark);
        sendStream();
        return;
    }
    sendRecord();
}

void Logger::sendNoise() {
    // The run counter makes successive bursts differ in seed, while the same settings repeat the
    // same series: seed 1 gives 7920, then 7921.
    Rng rng(s_.seed * 7919 + ++noiseRuns_);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s_.noise));
    for (auto& b : bytes)
        b = rng.byte();
    line_.send(bytes);
}

void Logger::sendRecord() {
    const int n = std::clamp(s_.cutRecord, 0, 4);
    line_.event("record " + recordText(config_) +
                (n < 4 ? " cut to " + std::to_string(n) + " bytes" : ""));
    const auto* r = config_.data();
    if (s_.model == Model::Current) {
        line_.send({r, static_cast<std::size_t>(n)});
    } else if (n > 0) {
        // The older logger: its second byte comes after the probe's 40 ms. The reader then reads
        // pairs; the first pair it reads is (byte 2, silence), the second (byte 1, byte 2) in
        // time, and bytes 3 and 4 follow that pair at once.
        line_.send({r, 1});
        // For bytes A B C D the order is A, gap, B, pause, A, gap, B C D. Cut to 1, only the first
        // A goes out.
        if (n >= 2) {
            line_.pause(s_.oldGapMs);
            line_.send({r + 1, 1});
            line_.pause(s_.oldPauseMs);
            line_.send({r, 1});
            line_.pause(s_.oldGapMs);
            line_.send({r + 1, static_cast<std::size_t>(n - 1)});
        }
    }
    state_ = LoggerState::Ready;
}

void Logger::sendStream() {
    state_ = LoggerState::Streaming;
    const StreamLayout& L = stream_.layout;
    // Byte offset of a cut after that many blocks. A count past the recording gives its end, and
    // half a block is added only while another block follows.
    const auto cutAt = [&](long blocks) {
        std::size_t pos = L.blockOffset(std::min(static_cast<std::size_t>(blocks), L.blocks));
        if (s_.midBlock && static_cast<std::size_t>(blocks) < L.blocks) pos += L.blockSize / 2;
        return pos;
    };
    std::size_t end = stream_.bytes.size();
    Marker after = Marker::StreamEnd;
    bool vanish = false;
    // A cut at the very end counts as a normal end, hence the strict comparison.
    if (s_.switchOffAfterBlocks >= 0 && cutAt(s_.switchOffAfterBlocks) < end) {
        end = cutAt(s_.switchOffAfterBlocks);
        after = Marker::SwitchOff;
    }
    // end may already be the switch-off point: a later vanish is ignored, one at the same point
    // wins.
    if (s_.vanishAfterBlocks >= 0 && cutAt(s_.vanishAfterBlocks) <= end) {
        end = cutAt(s_.vanishAfterBlocks);
        vanish = true;
    }
    line_.event("stream " + std::to_string(end) + " of " + std::to_string(stream_.bytes.size()) +
                " bytes, " + std::to_string(L.blocks) + " blocks of " +
                std::to_string(L.blockSize));

    // Only the pauses before bytes that are sent; two at one point make one longer silence.
    struct Silence {
        std::size_t at;
        double ms;
        const StreamPause* pause;
    };
    std::vector<Silence> silences;
    for (const StreamPause& p : s_.pauses) {
        const std::size_t at = p.offset(L);
        if (at < end) silences.push_back({at, p.ms, &p});
    }
    // Pauses at one offset keep their given order, so the first one given supplies the logged
    // place.
    std::stable_sort(silences.begin(), silences.end(),
                     [](const Silence& a, const Silence& b) { return a.at < b.at; });
    pauseEvents_.clear();
    pausesDone_ = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < silences.size();) {
        const Silence& first = silences[i];
        double ms = 0;
        // 100 ms and 50 ms before the same byte become one pause of 150 ms with one pair of marks.
        for (; i < silences.size() && silences[i].at == first.at; ++i)
            ms += silences[i].ms;
        line_.send({stream_.bytes.data() + from, first.at - from});
        pauseEvents_.push_back("pause at " + first.pause->where() + " for " +
                               std::to_string(std::llround(ms)) + " ms");
        line_.mark(Marker::PauseStart);
        line_.pause(ms);
        line_.mark(Marker::PauseEnd);
        from = first.at;
    }
    line_.send({stream_.bytes.data() + from, end - from});
    // A vanish queues no mark, so the state stays Streaming and received bytes are lost until a
    // disconnect or a key press.
    if (vanish)
        line_.vanish();
    else
        line_.mark(after);
}

void Logger::received(std::uint8_t byte) {
    switch (state_) {
    case LoggerState::Ready:
        onCommand(byte);
        break;
    case LoggerState::ReceivingWrite:
        if (s_.echo) line_.send({&byte, 1});
        incoming_[static_cast<std::size_t>(incomingCount_++)] = byte;
        if (incomingCount_ == 4) {
            // Only a complete record replaces config_, so an interrupted write leaves the old one.
            config_ = incoming_;
            incomingCount_ = 0;
            line_.event("write " + recordText(config_));
            line_.pause(s_.writeDelayMs);
            sendRecord();
        }
        break;
    default:
        // Switched off, or busy sending: the byte is lost.
        break;
    }
}

void Logger::onCommand(std::uint8_t byte) {
    if (byte == AnswerByte) {
        // Equality makes the event fire once per unbroken run: a twelfth 0xFF only counts on.
        if (++answerCount_ == AnswerLength) {
            line_.event("answer");
            vanishesAt(VanishPoint::Answer);
        }
        return;
    }
    answerCount_ = 0;
    if (byte == RequestCommand) {
        line_.event("request");
        if (vanishesAt(VanishPoint::Request)) return;
        line_.pause(s_.requestDelayMs);
        sendStream();
    } else if (byte == WriteCommand) {
        if (s_.echo) line_.send({&byte, 1});
        line_.event("write command");
        if (vanishesAt(VanishPoint::Write)) return;
        state_ = LoggerState::ReceivingWrite;
        incomingCount_ = 0;
    }
}

} // namespace vlogger
