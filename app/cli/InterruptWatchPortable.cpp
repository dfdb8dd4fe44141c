// Without POSIX signals an interrupt ends the program as usual; nothing is watched.
#include "app/cli/InterruptWatch.h"

struct InterruptWatch::Impl {};

InterruptWatch::InterruptWatch(std::function<void()>) : impl_(std::make_unique<Impl>()) {}

InterruptWatch::~InterruptWatch() = default;
