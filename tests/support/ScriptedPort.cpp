#include "support/ScriptedPort.h"

int64_t ScriptedPort::LastScheduled() const {
    return Queue.empty() ? Now : std::max(Now, Queue.rbegin()->first);
}

ScriptedPort& ScriptedPort::At(int64_t ms, const Bytes& bytes) {
    for (uint8_t b : bytes)
        Queue.emplace(ms, b);
    return *this;
}

ScriptedPort& ScriptedPort::Then(const Bytes& bytes, int64_t delayMs) {
    return At(LastScheduled() + delayMs, bytes);
}

ScriptedPort& ScriptedPort::Spaced(const Bytes& bytes, int64_t gapMs, int64_t delayMs) {
    int64_t t = LastScheduled() + delayMs;
    for (size_t i = 0; i < bytes.size(); ++i) {
        Queue.emplace(t, bytes[i]);
        t += gapMs;
    }
    return *this;
}

void ScriptedPort::Reply(const Bytes& bytes, int64_t delayMs) {
    At(Now + delayMs, bytes);
}

ScriptedPort::Bytes ScriptedPort::Written() const {
    Bytes out;
    for (const auto& w : Writes)
        out.push_back(w.byte);
    return out;
}

void ScriptedPort::open(const ComSettings& settings) {
    if (!OpenError.isEmpty()) throw EComPort(OpenError);
    Applied = settings;
    Opened = true;
    ++OpenCount;
}

void ScriptedPort::close() {
    Opened = false;
    ++CloseCount;
}

bool ScriptedPort::readByte(uint8_t& byte, int timeoutMs) {
    const int index = int(Reads.size());
    Reads.push_back({Now, timeoutMs, false, 0});
    if (index == FailReadAt)
        throw EComPort(
            QStringLiteral("ReadFile function failed (system error 5: Input/output error)"));
    if (!Queue.empty() && Queue.begin()->first <= Now + timeoutMs) {
        Now = std::max(Now, Queue.begin()->first);
        byte = Queue.begin()->second;
        Queue.erase(Queue.begin());
        Reads.back().got = true;
        Reads.back().byte = byte;
        return true;
    }
    Now += timeoutMs;
    Reported = ErrorsAfterEmptyRead;
    ErrorsAfterEmptyRead = 0;
    return false;
}

int ScriptedPort::write(const uint8_t* data, int count, int) {
    for (int i = 0; i < count; ++i) {
        if (int(Writes.size()) == FailWriteAt)
            throw EComPort(
                QStringLiteral("WriteFile function failed (system error 5: Input/output error)"));
        Writes.push_back({Now, data[i]});
        if (OnWrite) OnWrite(*this, data[i]);
    }
    return count;
}

void ScriptedPort::clear(bool input, bool output) {
    Clears.emplace_back(input, output);
    if (input) // only what has already arrived is discarded
        Queue.erase(Queue.begin(), Queue.upper_bound(Now));
}

TComErrors ScriptedPort::takeErrors() {
    const TComErrors e = Reported;
    Reported = 0;
    return e;
}
