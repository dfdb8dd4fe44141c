/*
 * Passes reads, writes, and queue and error operations on to one owned serial device and reports
 * them to a trace while one is set. The settings are kept here as well, so they can change while
 * the port is closed and take effect at the next open. A failed open is traced and then thrown on
 * to the caller, while the destructor swallows what close throws.
 */
#include "link/ComPort.h"

#include <QThread>

void SerialDevice::pause(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

TComPort::TComPort(std::unique_ptr<SerialDevice> device)
    : dev_(device ? std::move(device) : makeSystemSerialDevice()) {}

TComPort::~TComPort() {
    // An exception leaving a destructor would end the program.
    try {
        close();
    } catch (...) {
        // Nothing to report to at shutdown.
    }
}

void TComPort::open() {
    if (dev_->isOpen()) return;
    try {
        dev_->open(settings_);
    } catch (const PortError& e) {
        if (trace_) trace_->openFailed(e.message());
        throw;
    }
    if (trace_) trace_->opened(settings_, systemPortName(settings_.port));
}

void TComPort::close() {
    if (!dev_->isOpen()) return;
    dev_->close();
    if (trace_) trace_->closed();
}

bool TComPort::connected() const {
    return dev_->isOpen();
}

int TComPort::read(void* buffer, int count) {
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    // Bytes already queued are taken without looking at the clock: a download reads most of its
    // bytes this way, and two clock reads per byte would cost more than the byte itself.
    while (got < count && dev_->takeArrivedByte(out[got]))
        ++got;
    if (got < count) {
        // One deadline covers the rest of the call, not each byte: with the default time-outs a
        // read of 4 bytes may wait 100 + 100 * 4 = 500 ms, counted from when the queue ran dry.
        const int64_t deadline = dev_->nowMs() + readWait(count);
        while (got < count) {
            const int64_t left = deadline - dev_->nowMs();
            uint8_t b = 0;
            // Once the deadline has passed the wait is 0, not negative.
            if (!dev_->readByte(b, static_cast<int>(left > 0 ? left : 0))) break;
            out[got++] = b;
        }
    }
    if (trace_) {
        for (int i = 0; i < got; ++i)
            trace_->received(out[i]);
        if (got < count) trace_->timedOut(waitingFor, readWait(count));
    }
    // A completed read takes the line errors, so a later query reports only newer ones.
    const ComErrors errors = dev_->readCompleted();
    if (trace_ && errors) traceErrors(errors);
    return got;
}

int TComPort::write(const void* buffer, int count) {
    const int wait = timeouts.writeTotalConstant + timeouts.writeTotalMultiplier * count;
    // Traced before the write, so the bytes show up even when the write fails.
    if (trace_) trace_->sent(static_cast<const uint8_t*>(buffer), count);
    return dev_->write(static_cast<const uint8_t*>(buffer), count, wait);
}

void TComPort::clearBuffer(bool input, bool output) {
    if (!dev_->isOpen()) return;
    dev_->clear(input, output);
    if (trace_)
        trace_->event(input && output ? QStringLiteral("Empfangs- und Sendepuffer geleert")
                      : input         ? QStringLiteral("Empfangspuffer geleert")
                                      : QStringLiteral("Sendepuffer geleert"));
}

// Uses trace_ unchecked; callers test it first.
void TComPort::traceErrors(ComErrors errors) {
    trace_->lineErrors(errors, dev_->errorCounts());
}

int TComPort::outputCount() {
    return dev_->isOpen() ? dev_->outputCount() : 0;
}

ComErrors TComPort::lastErrors() {
    const ComErrors errors = dev_->isOpen() ? dev_->takeErrors() : 0;
    if (trace_ && errors) traceErrors(errors);
    return errors;
}

int64_t TComPort::nowMs() {
    return dev_->nowMs();
}

void TComPort::pause(int ms) {
    dev_->pause(ms);
}

void TComPort::setSettings(const ComSettings& settings) {
    // Has to be worked out before settings_ is overwritten, as it compares with the old port name.
    // If the new port then fails to open, open throws with the old port already closed and the new
    // settings kept.
    const bool reopen = dev_->isOpen() && settings.port != settings_.port;
    settings_ = settings;
    if (reopen) {
        close();
        open();
    } else if (dev_->isOpen()) {
        dev_->applySettings(settings_);
        if (trace_) trace_->settingsChanged(settings_);
    }
}

void TComPort::setTrace(std::unique_ptr<WireTrace> trace) {
    trace_ = std::move(trace);
    // A trace set on an open port has missed the opening, so it is told the settings now.
    if (trace_ && dev_->isOpen()) trace_->foundOpen(settings_, systemPortName(settings_.port));
}
