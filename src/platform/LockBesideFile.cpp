#include "platform/LockBesideFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace trovex::platform {

namespace {

// The signal that ends a wait for the lock that has gone on too long. Its handler does nothing; installed without
// SA_RESTART, it makes the waiting flock return EINTR. A real-time signal nothing else in the program uses.
int wakeSignal() {
    static const int number = [] {
        const int n = SIGRTMIN + 7;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(n, &action, nullptr);
        return n;
    }();
    return number;
}

timespec timespecOf(std::chrono::nanoseconds span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return timespec{static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// Sends the wake signal to the calling thread once the wait is over, and every few milliseconds after (one that
// came just before the thread began to wait is followed by another); the signal is let through meanwhile.
class WakeAtDeadline {
public:
    explicit WakeAtDeadline(std::chrono::milliseconds after) {
        const int signal = wakeSignal();
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &wake, &previousMask_);
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal;
        event.sigev_notify_thread_id = ::gettid();
        armed_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (!armed_) return;
        itimerspec when{};
        when.it_value = timespecOf(std::max<std::chrono::nanoseconds>(after, std::chrono::nanoseconds(1)));
        when.it_interval = timespecOf(std::chrono::milliseconds(10));
        if (::timer_settime(timer_, 0, &when, nullptr) != 0) {
            ::timer_delete(timer_);
            armed_ = false;
        }
    }
    ~WakeAtDeadline() {
        if (armed_) ::timer_delete(timer_);
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    WakeAtDeadline(const WakeAtDeadline&) = delete;
    WakeAtDeadline& operator=(const WakeAtDeadline&) = delete;

    bool armed() const { return armed_; }

private:
    timer_t timer_{};
    bool armed_ = false;
    sigset_t previousMask_{};
};

}  // namespace

LockBesideFile::LockBesideFile(const std::string& file, unsigned permissions, std::chrono::milliseconds longestWait)
    : lockPath_(file + ".lock") {
    fd_ = ::open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(permissions));
    if (fd_ < 0) {
        failure_ = std::strerror(errno);
        return;
    }
    // A blocking wait, so that the lock goes to the writers waiting for it in their turn, cut short by a timer
    // (where no timer can be had, asked again and again without blocking).
    const auto deadline = std::chrono::steady_clock::now() + longestWait;
    WakeAtDeadline wake(longestWait);
    for (;;) {
        if (::flock(fd_, wake.armed() ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EINTR && errno != EWOULDBLOCK) {
            failure_ = std::strerror(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (!wake.armed()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    busy_ = true;
    const int64_t waited = longestWait.count();
    failure_ = "another program has held it for more than " +
               (waited % 1000 == 0 ? std::to_string(waited / 1000) + " seconds" : std::to_string(waited) + " ms");
}

LockBesideFile::~LockBesideFile() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace trovex::platform
