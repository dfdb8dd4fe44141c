#pragma once
// Ctrl+C on the command line: while a watch lives, an interrupt (or a termination request) calls
// the handler on a thread of its own instead of ending the program, so that a download can stop
// like a cancel and still write what came. A second interrupt ends the program at once.

#include <functional>
#include <memory>

class InterruptWatch {
  public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
