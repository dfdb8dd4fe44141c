// The signals are blocked in every thread and taken by one waiting thread, so no handler runs
// in the middle of the session's code and no global is needed to reach it.
#include "app/cli/InterruptWatch.h"

#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

struct InterruptWatch::Impl {
    sigset_t set{};
    sigset_t old{};
    std::thread waiter;
};

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : impl_(std::make_unique<Impl>()) {
    sigemptyset(&impl_->set);
    sigaddset(&impl_->set, SIGINT);
    sigaddset(&impl_->set, SIGTERM);
    sigaddset(&impl_->set, SIGUSR1); // ends the waiter
    pthread_sigmask(SIG_BLOCK, &impl_->set, &impl_->old);
    impl_->waiter = std::thread([set = impl_->set, onInterrupt = std::move(onInterrupt)] {
        for (int interrupts = 0;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0 || sig == SIGUSR1) return;
            if (++interrupts > 1) _exit(130);
            onInterrupt();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    pthread_kill(impl_->waiter.native_handle(), SIGUSR1);
    impl_->waiter.join();
    pthread_sigmask(SIG_SETMASK, &impl_->old, nullptr);
}
