// Windows runs a console's control handler on a thread of its own but gives it no context, so
// the watch that lives now is reached through the one registration below. Closing the console
// window ends the process as soon as the handler returns: the handler then holds on, so that
// the cancelled command can still write what came and the program end by itself, within the
// few seconds Windows grants before it ends the process anyway.
#include "app/cli/InterruptWatch.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr auto CloseGrace = std::chrono::milliseconds(4500);

struct Watched {
    std::mutex mutex;
    std::function<void()> onInterrupt; // empty once the watch has ended
    int interrupts = 0;
};

// The only way in for the system's handler. Never destroyed, so that a handler still holding
// on while the program exits finds it whole.
struct Registration {
    std::mutex mutex;
    std::shared_ptr<Watched> current;
};

Registration& registration() {
    static auto* r = new Registration;
    return *r;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    std::shared_ptr<Watched> w;
    {
        std::lock_guard lock(registration().mutex);
        w = registration().current;
    }
    if (!w) return FALSE;
    {
        std::lock_guard lock(w->mutex);
        if (!w->onInterrupt) return FALSE;
        if (++w->interrupts > 1 && event != CTRL_CLOSE_EVENT) std::_Exit(130);
        if (w->interrupts == 1) w->onInterrupt();
    }
    // The program's own end ends this thread with it.
    if (event == CTRL_CLOSE_EVENT) std::this_thread::sleep_for(CloseGrace);
    return TRUE;
}

} // namespace

struct InterruptWatch::Impl {
    std::shared_ptr<Watched> watched = std::make_shared<Watched>();
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : impl_(std::make_unique<Impl>()) {
    impl_->watched->onInterrupt = std::move(onInterrupt);
    {
        std::lock_guard lock(registration().mutex);
        registration().current = impl_->watched;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    {
        std::lock_guard lock(registration().mutex);
        if (registration().current == impl_->watched) registration().current.reset();
    }
    // Waits for a handler that is calling onInterrupt right now.
    std::lock_guard lock(impl_->watched->mutex);
    impl_->watched->onInterrupt = nullptr;
}
