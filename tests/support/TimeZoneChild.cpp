#include "support/TimeZoneChild.h"

#include <sys/wait.h>
#include <unistd.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <thread>

namespace trovex::testsupport {

std::string runInTimeZone(const char* zone, const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return "<no pipe>";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return "<no child>";
    }
    if (child == 0) {
        close(pipeEnds[0]);
        setenv("TZ", zone, 1);
        tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
        std::string answer;
        // A new thread starts without the per-thread formatters the parent's thread made.
        std::thread worker([&] {
            try {
                answer = work();
            } catch (const std::exception& e) {
                answer = std::string("<exception: ") + e.what() + ">";
            }
        });
        worker.join();
        size_t written = 0;
        while (written < answer.size()) {
            ssize_t n = write(pipeEnds[1], answer.data() + written, answer.size() - written);
            if (n <= 0) _exit(2);
            written += static_cast<size_t>(n);
        }
        close(pipeEnds[1]);
        std::fflush(nullptr);
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child in " + std::string(zone) + " ended with status " + std::to_string(status) + ">";
    return answer;
}

}  // namespace trovex::testsupport
