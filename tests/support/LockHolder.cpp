/*
 * Forks a child that takes the lock and reports the outcome over a pipe, so that the constructor
 * can wait until the attempt is settled; the destructor kills and reaps it.
 */
#include "support/LockHolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace trovex::testsupport {

LockHolder::LockHolder(const std::string& lockFile) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        char held = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        ::alarm(60);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // Stays 'n' when the fork failed or the child ended without writing, as the read then gives 0
    // bytes.
    char held = 'n';
    if (child_ > 0) {
        while (::read(ready[0], &held, 1) < 0 && errno == EINTR) {}
    }
    ::close(ready[0]);
    holds_ = held == 'y';
}

LockHolder::~LockHolder() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {}
}

}  // namespace trovex::testsupport
