// A stand-in for the phone application's package receiver, for tests on loopback. It listens on 127.0.0.1
// (port given, 0 for any free one), prints "listening 127.0.0.1:<port>", and takes connections one after the
// other: a greeting, the line "file <size> <md5> ", exactly <size> bytes, then a reply. After each package it
// prints "package bytes=<n> md5=<ok|bad> zip=<ok|bad> entries=<name,name,...>". It ends when its standard input
// closes. --fault chooses how it misbehaves:
//   ok (default: "ok" for a package whose digest matches and that opens as a zip, else "fail"), OK (answers
//   "OK"), fail, no-reply, split-reply ("o", a pause, "k"), bare-ok ("ok" with no line end) and ok-zero ("ok"
//   and a zero byte), both keeping the link open, slow-reader (takes the bytes slowly), early-close (closes
//   after the command line), no-greeting, trickle (after the package a "." every 0.4 s, never a line end,
//   until the sender closes the link), fast-trickle (the same every 0.02 s), and full-backlog (never takes a
//   connection and keeps its queue of waiting ones full, so a connect to it neither completes nor fails).
// --keep <file> writes each package it takes to that file (replacing the one before) ahead of its report line, so
// a test can read what the phone received.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Digest.h"

namespace {

std::string gFault = "ok";
std::string gKeep;

bool sendText(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

bool readLine(int fd, std::string& line) {
    char c;
    while (true) {
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n <= 0) return false;
        if (c == '\n') return true;
        line.push_back(c);
        if (line.size() > 4096) return false;
    }
}

// The entry names of a zip archive held in memory; false when it is not one or an entry does not read back.
bool checkZip(const std::vector<uint8_t>& bytes, std::string& entries) {
    if (bytes.empty()) return false;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) return false;
    zip_t* archive = zip_open_from_source(source, ZIP_CHECKCONS | ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        return false;
    }
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) {
            ok = false;
            break;
        }
        if (!entries.empty()) entries += ",";
        entries += name;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        // Reading to the end checks the entry's CRC.
        char buffer[8192];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {}
        if (n < 0) ok = false;
        zip_fclose(file);
    }
    zip_close(archive);
    return ok;
}

void serve(int fd) {
    if (gFault != "no-greeting") sendText(fd, "Phone receiver ready\n");
    std::string command;
    if (!readLine(fd, command)) return;
    unsigned long long size = 0;
    char md5[64] = {0};
    if (std::sscanf(command.c_str(), "file %llu %32s", &size, md5) != 2) {
        sendText(fd, "fail\n");
        return;
    }
    if (gFault == "early-close") return;
    std::vector<uint8_t> package;
    package.reserve(size);
    std::vector<uint8_t> buffer(gFault == "slow-reader" ? 1024 : 65536);
    while (package.size() < size) {
        const size_t want = std::min<size_t>(buffer.size(), size - package.size());
        ssize_t n = ::recv(fd, buffer.data(), want, 0);
        if (n <= 0) return;
        package.insert(package.end(), buffer.begin(), buffer.begin() + n);
        if (gFault == "slow-reader") std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool digestOK = trovex::platform::Digest::MD5DigestHex(std::span<const uint8_t>(package)) == md5;
    std::string entries;
    const bool zipOK = checkZip(package, entries);
    if (!gKeep.empty()) {
        const std::string part = gKeep + ".part";
        std::ofstream(part, std::ios::binary)
            .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        std::rename(part.c_str(), gKeep.c_str());
    }
    std::printf("package bytes=%zu md5=%s zip=%s entries=%s\n", package.size(), digestOK ? "ok" : "bad",
                zipOK ? "ok" : "bad", entries.c_str());
    std::fflush(stdout);
    if (gFault == "ok" || gFault == "slow-reader") {
        sendText(fd, digestOK && zipOK ? "ok\n" : "fail\n");
    } else if (gFault == "OK") {
        sendText(fd, "OK\n");
    } else if (gFault == "fail") {
        sendText(fd, "fail\n");
    } else if (gFault == "split-reply") {
        sendText(fd, "o");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sendText(fd, "k\n");
    } else if (gFault == "bare-ok" || gFault == "ok-zero") {
        sendText(fd, gFault == "ok-zero" ? std::string("ok\0", 3) : std::string("ok"));
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {}
    } else if (gFault == "trickle" || gFault == "fast-trickle") {
        const auto pause = std::chrono::milliseconds(gFault == "trickle" ? 400 : 20);
        while (sendText(fd, ".")) std::this_thread::sleep_for(pause);
    } else if (gFault == "no-reply") {
        // Keeps the connection until the sender gives up.
        char c;
        while (::recv(fd, &c, 1, 0) > 0) {}
    }
}

// Fills the listener's queue of waiting connections with connections of its own: once it is full, the system
// drops further connection requests unanswered, and their senders keep trying until their own time-out.
bool fillBacklog(const sockaddr_in& address) {
    for (int i = 0; i < 64; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) continue;
        if (errno != EINPROGRESS) return false;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) {
            // Not answered: the queue is full. This one is not needed to keep it so.
            ::close(fd);
            return true;
        }
        // Answered and queued; kept open so that it stays queued.
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--fault") == 0) gFault = argv[i + 1];
        if (std::strcmp(argv[i], "--keep") == 0) gKeep = argv[i + 1];
    }
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool fullBacklog = gFault == "full-backlog";
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, fullBacklog ? 0 : 4) != 0) {
        std::perror("listen");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (fullBacklog && !fillBacklog(address)) {
        std::fprintf(stderr, "cannot fill the queue of waiting connections\n");
        return 1;
    }
    std::printf("listening 127.0.0.1:%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    // The test that started it closes its standard input to end it.
    std::thread([] {
        char c;
        while (::read(0, &c, 1) > 0) {}
        std::_Exit(0);
    }).detach();
    while (fullBacklog) std::this_thread::sleep_for(std::chrono::seconds(1));
    while (true) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        serve(fd);
        ::close(fd);
    }
}
