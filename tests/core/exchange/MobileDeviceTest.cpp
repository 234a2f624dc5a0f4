/*
 * Checks how a CBMobileDevice names itself from its TXT record and how it sends a package to a
 * phone over a loopback connection. In the sending tests connect waits for the phone's greeting,
 * then uploadData sends one command line with size and MD5 digest, then the package bytes, and
 * then waits for the reply. The phone's side is played either by OneConnection, with behaviour
 * written in the test, or by a PhoneReceiver started with a named fault. Time-outs and the
 * delegate are set before connect, because connect obeys them too. Cancels come from a second
 * thread through the Watcher, while the test's own thread is blocked in connect or uploadData.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ExchangeTestSupport.h"
#include "core/exchange/CBMobileDevice.h"
#include "platform/Digest.h"
#include "support/DebugLogCapture.h"
#include "support/FailingReads.h"
#include "support/PhoneReceiver.h"
#include "support/TestFiles.h"

namespace trovex {

namespace {

using namespace std::chrono_literals;

// Passing nullopt for txt means that there is no TXT record at all, which is shown differently
// from a record that lacks a key.
CBNetService serviceWith(std::optional<std::map<std::string, std::string>> txt, std::string host = "") {
    return CBNetService{"Kitchen", std::move(host), 0, std::move(txt), {}};
}

// Cancels on request and keeps the last progress.
class Watcher : public CBMobileDeviceUploadDelegate {
public:
    void setProgress(double percent, const std::string& message) override {
        last = percent;
        this->message = message;
    }
    bool shouldCancel() override { return cancel; }
    std::atomic<double> last{0};
    // A plain string with no lock, so it is read only after uploadData has returned.
    std::string message;
    // Atomic because a test's helper thread sets it while the device asks shouldCancel.
    std::atomic<bool> cancel{false};
};

// A zip package of one entry of `bytes` bytes, written by Python's zipfile module.
std::string makePackage(const testsupport::TemporaryFolder& folder, size_t bytes) {
    const std::string path = folder.file("package.zip");
    // Stored random bytes are not compressed, so the package is a little larger than `bytes`, and
    // a test can choose how much has to be sent. The path sits in single quotes inside a
    // double-quoted shell argument, so it must contain no quotes itself.
    const std::string command = "python3 -c \"import zipfile,os; z=zipfile.ZipFile('" + path +
                                "','w',zipfile.ZIP_STORED); z.writestr('synch/collection_1.xml', os.urandom(" +
                                std::to_string(bytes) + ")); z.close()\"";
    // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a value;
    // the path is returned even when the command failed.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

std::shared_ptr<CBMobileDevice> deviceAt(int port) { return exchangetest::phoneAt(port); }

// A listener on a free loopback port that accepts one connection and hands it to serve on its own thread.
class OneConnection {
public:
    explicit OneConnection(std::function<void(int fd)> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port stays 0 and bind picks a free one; getsockname below then tells
        // which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listening starts before the constructor returns, so a client may connect at once, even
        // if the thread has not reached accept yet.
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Takes its own copy of serve, because the constructor's parameter is gone before the
        // thread has finished with it.
        thread_ = std::thread([this, serve] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd >= 0) serve(fd);
            if (fd >= 0) ::close(fd);
        });
    }
    // Waits until serve has returned, so a test must have made its connection and let serve finish
    // by then. The listener is closed only after the join, as the thread may still be using it in
    // accept.
    ~OneConnection() {
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(MobileDevice, NamesKindsResolutionAndValidityComeFromTheTXTRecord) {
    struct Case {
        std::optional<std::map<std::string, std::string>> txt;
        std::string host;
        std::string shown;
        int64_t resolution;
        bool valid;
    };
    // A type of "movie" makes a device valid and "music" does not, whatever the name shows: the
    // second case is valid although its name reads as an error. The low resolution, 1, is expected
    // for "androidlores" and "iphone"; an unknown device gets 0. A host such as "pixel.local." is
    // shown as "pixel".
    const Case cases[] = {
        {std::nullopt, "", "Getting information...", 0, false},
        {std::map<std::string, std::string>{{"type", "movie"}}, "", "TXT Record error", 0, true},
        {std::map<std::string, std::string>{{"type", "movie"}, {"device", "androidhires"}}, "pixel.local.",
         "Kitchen on Android: pixel", 0, true},
        {std::map<std::string, std::string>{{"type", "movie"}, {"device", "androidlores"}}, "",
         "Kitchen on Android: ", 1, true},
        {std::map<std::string, std::string>{{"type", "music"}, {"device", "iphone"}}, "old.local.",
         "Kitchen on iPhone: old", 1, false},
        {std::map<std::string, std::string>{{"type", "movie"}, {"device", "toaster"}}, "t.local.",
         "Kitchen on Unknown device: t", 0, true},
        // An address is shown whole, not cut at its dots.
        {std::map<std::string, std::string>{{"type", "movie"}, {"device", "androidhires"}}, "127.0.0.1",
         "Kitchen on Android: 127.0.0.1", 0, true},
        {std::map<std::string, std::string>{{"type", "movie"}, {"device", "androidhires"}}, "fe80::1",
         "Kitchen on Android: fe80::1", 0, true},
    };
    for (const Case& c : cases) {
        CBMobileDevice device(serviceWith(c.txt, c.host));
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(device.displayName(), c.shown);
        EXPECT_EQ(device.imageResolution(), c.resolution);
        EXPECT_EQ(device.isValid(), c.valid);
    }
    EXPECT_EQ(CBMobileDevice::deviceDisplayName("ipodtouch4g"), "iPod Touch 4G");
}

TEST(MobileDevice, TheCommandLineAnnouncesSizeAndDigestAndThenExactlyThosePackageBytes) {
    testsupport::TemporaryFolder folder("trovex-mobile");
    const std::string package = makePackage(folder, 20000);
    std::string received;
    OneConnection phone([&received](int fd) {
        ::send(fd, "hello\n", 6, MSG_NOSIGNAL);
        char buffer[4096];
        ssize_t n;
        while (received.find("\n") == std::string::npos || received.size() < 20000) {
            n = ::recv(fd, buffer, sizeof buffer, 0);
            // Returning closes the connection without an "ok", so a sender that stops early gets a
            // failed upload.
            if (n <= 0) return;
            received.append(buffer, static_cast<size_t>(n));
            const size_t feed = received.find('\n');
            if (feed != std::string::npos) {
                // Skips the 5 characters of "file " and lets stoul stop at the space behind the
                // number: "file 20150 " gives 20150.
                const size_t announced = std::stoul(received.substr(5));
                // Counts only what follows the line feed. With a size of 20150 the line feed is at
                // index 44, so 20195 bytes received make 20150 package bytes.
                if (received.size() - feed - 1 >= announced) break;
            }
        }
        ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
    });
    std::shared_ptr<CBMobileDevice> device = deviceAt(phone.port());
    Watcher watcher;
    device->setDelegate(&watcher);
    std::string error;
    ASSERT_TRUE(device->connect(&error)) << error;
    EXPECT_TRUE(device->uploadData(package, &error)) << error;
    std::ifstream file(package, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The line ends in a space and a line feed, and the package follows directly, with no
    // separator or trailer.
    const std::string command =
        "file " + std::to_string(bytes.size()) + " " + platform::Digest::MD5DigestHex(bytes) + " \n";
    EXPECT_EQ(received, command + bytes);
    EXPECT_EQ(watcher.last, 100);
    EXPECT_EQ(watcher.message, "Sending collection");
}

TEST(MobileDevice, EveryAnswerOfTheReceiverIsJudged) {
    testsupport::TemporaryFolder folder("trovex-mobile");
    const std::string package = makePackage(folder, 30000);
    const std::string empty = folder.file("empty.zip");
    std::ofstream(empty).close();
    struct Case {
        const char* fault;
        bool connects;
        bool uploaded;
        const char* report;  // the receiver's report's start; empty when it makes none
        std::string path;
    };
    // "OK", "fail" and "no-reply" must fail although the receiver reports the whole package with a
    // matching digest: the result rests on the phone's answer, not on the bytes having arrived.
    // The empty package is sent too, with a digest that matches, and is refused because it is no
    // zip.
    const Case cases[] = {
        {"ok", true, true, "package bytes=", package},
        {"split-reply", true, true, "package bytes=", package},
        {"slow-reader", true, true, "package bytes=", package},
        {"OK", true, false, "package bytes=", package},
        {"fail", true, false, "package bytes=", package},
        {"no-reply", true, false, "package bytes=", package},
        {"early-close", true, false, "", package},
        {"no-greeting", false, false, "", package},
        {"ok", true, false, "package bytes=0 md5=ok zip=bad", empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + c.path);
        testsupport::PhoneReceiver receiver(c.fault);
        ASSERT_TRUE(receiver.isRunning());
        std::shared_ptr<CBMobileDevice> device = deviceAt(receiver.port());
        std::string error;
        ASSERT_EQ(device->connect(&error), c.connects) << error;
        // Without a greeting connect itself fails, so there is no link to upload over.
        if (!c.connects) continue;
        EXPECT_EQ(device->uploadData(c.path, &error), c.uploaded) << error;
        if (!c.uploaded) {
            EXPECT_FALSE(error.empty());
        }
        if (*c.report) {
            std::optional<std::string> report = receiver.nextReport();
            ASSERT_TRUE(report);
            // With position 0, rfind can match only at the very start, which makes this a prefix
            // test.
            EXPECT_EQ(report->rfind(c.report, 0), 0u) << *report;
            if (c.path == package) {
                EXPECT_NE(report->find("md5=ok zip=ok entries=synch/collection_1.xml"), std::string::npos);
            }
        }
    }
}

// A phone may answer "ok" with no line end (or with a zero byte) and keep the link open: the answer is taken as
// it comes, not after the reply's time-out.
TEST(MobileDevice, ABareOkOnAnOpenLinkIsTakenAtOnce) {
    testsupport::TemporaryFolder folder("trovex-mobile");
    const std::string package = makePackage(folder, 30000);
    for (const char* fault : {"bare-ok", "ok-zero"}) {
        SCOPED_TRACE(fault);
        testsupport::PhoneReceiver receiver(fault);
        ASSERT_TRUE(receiver.isRunning());
        std::shared_ptr<CBMobileDevice> device = deviceAt(receiver.port());
        CBMobileDevice::Timeouts timeouts;
        timeouts.reply = 60s;
        device->setTimeouts(timeouts);
        std::string error;
        ASSERT_TRUE(device->connect(&error)) << error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(device->uploadData(package, &error)) << error;
        // Half of the 60 s leaves a slow machine plenty of time, yet an upload that sat out the
        // time-out could not pass.
        EXPECT_LT(std::chrono::steady_clock::now() - start, timeouts.reply / 2) << "waited for the time-out";
    }
}

// A package whose disk fails part-way through the sending: the upload fails and says the package could not be
// read, with the system's reason, not that the package ended early.
TEST(MobileDevice, APackageThatFailsToReadWhileItIsSentIsToldWithTheSystemsReason) {
    testsupport::TemporaryFolder folder("trovex-mobile");
    const std::string package = makePackage(folder, 30000);
    testsupport::PhoneReceiver receiver("ok");
    ASSERT_TRUE(receiver.isRunning());
    std::shared_ptr<CBMobileDevice> device = deviceAt(receiver.port());
    std::string error;
    ASSERT_TRUE(device->connect(&error)) << error;
    // The digest reads the whole package first; the sending then gets 5000 bytes before the reads fail.
    testsupport::FailingReads failing({package}, EIO, std::filesystem::file_size(package) + 5000);
    EXPECT_FALSE(device->uploadData(package, &error));
    // Proves that the reads really were made to fail, so the error below comes from them.
    EXPECT_GT(failing.failures(), 0);
    EXPECT_EQ(error, "sending failed: the package could not be read (" + std::string(std::strerror(EIO)) + ")");
}

TEST(MobileDevice, CancellingWhileThePhoneTakesNothingEndsTheUpload) {
    testsupport::TemporaryFolder folder("trovex-mobile");
    // Large enough to fill both sockets' buffers.
    const std::string package = makePackage(folder, 16 * 1024 * 1024);
    Watcher watcher;
    // Declared before phone, whose thread reads it until phone's destructor has joined that
    // thread.
    std::atomic<bool> done{false};
    // Greets, then reads nothing but keeps the socket open. If it returned early, the connection
    // would close and the upload would end with a broken link instead of a cancel.
    OneConnection phone([&done](int fd) {
        ::send(fd, "hello\n", 6, MSG_NOSIGNAL);
        while (!done) std::this_thread::sleep_for(10ms);
    });
    std::shared_ptr<CBMobileDevice> device = deviceAt(phone.port());
    device->setDelegate(&watcher);
    ASSERT_TRUE(device->connect());
    std::thread cancel([&watcher] {
        // Gives the upload time to fill the buffers and stall, so that the cancel meets a blocked
        // send.
        std::this_thread::sleep_for(300ms);
        watcher.cancel = true;
    });
    std::string error;
    EXPECT_FALSE(device->uploadData(package, &error));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(device->isUploading());
    // Progress must not have reached 100 for a package that was never fully sent.
    EXPECT_LT(watcher.last, 100);
    // Releases the phone's thread; phone's destructor joins it and would otherwise wait for good.
    done = true;
    cancel.join();
}

// The wait for the phone's reply is logged, and a cancel ends it within moments: from a phone that never answers
// and from one that sends a byte now and then, slowly or faster than the cancel is asked, and never a line end,
// where the reply's time-out is minutes.
TEST(MobileDevice, CancellingWhileThePhoneHoldsBackItsReplyEndsTheUpload) {
    testsupport::TemporaryFolder folder("trovex-mobile");
    const std::string package = makePackage(folder, 30000);
    // "ok" is the control: nothing cancels it and its upload must succeed. The other three never
    // give a complete answer, so only the cancel can end them in time.
    for (const char* fault : {"ok", "no-reply", "trickle", "fast-trickle"}) {
        SCOPED_TRACE(fault);
        const bool answers = std::string(fault) == "ok";
        testsupport::DebugLogCapture log;
        testsupport::PhoneReceiver receiver(fault);
        ASSERT_TRUE(receiver.isRunning());
        std::shared_ptr<CBMobileDevice> device = deviceAt(receiver.port());
        CBMobileDevice::Timeouts timeouts;
        timeouts.reply = 120s;
        device->setTimeouts(timeouts);
        Watcher watcher;
        device->setDelegate(&watcher);
        ASSERT_TRUE(device->connect());
        std::atomic<std::chrono::steady_clock::time_point> cancelledAt{std::chrono::steady_clock::time_point::max()};
        // Cancel once the phone holds the whole package and has let a second go by.
        std::thread cancel([&] {
            // Waiting for the report puts the cancel into the wait for the reply and not into the
            // sending. The control leaves before asking for one.
            if (answers || !receiver.nextReport()) return;
            std::this_thread::sleep_for(1s);
            cancelledAt = std::chrono::steady_clock::now();
            watcher.cancel = true;
        });
        std::string error;
        EXPECT_EQ(device->uploadData(package, &error), answers) << error;
        // Taken before the join, so the time spent waiting for the helper thread does not count.
        const auto ended = std::chrono::steady_clock::now();
        cancel.join();
        EXPECT_FALSE(device->isUploading());
        const std::string text = log.text();
        // The searches below start from this position, so the reply or the cancel must be logged
        // after the wait began and not merely somewhere in the log.
        const size_t trying = text.find("Trying to read reply");
        ASSERT_NE(trying, std::string::npos) << text;
        if (answers) {
            EXPECT_NE(text.find("Reply read: ok", trying), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(error, "cancelled");
        EXPECT_NE(text.find("Canceling during transfer", trying), std::string::npos) << text;
        // Generous: the cancel is heard within about 0.1 s; before, the wait went on for minutes.
        EXPECT_LT(ended - cancelledAt.load(), 5s);
    }
}

// A phone whose connection neither completes nor fails: a cancel ends the connect within moments, and without one
// the connect still gives up at its time-out.
TEST(MobileDevice, AConnectThatHangsEndsAtACancelOrItsTimeOut) {
    // One receiver serves both cases, since neither attempt gets through to it.
    testsupport::PhoneReceiver receiver("full-backlog");
    ASSERT_TRUE(receiver.isRunning());
    struct Case {
        const char* name;
        std::chrono::milliseconds timeout;
        bool cancel;
        const char* error;
    };
    // The first time-out is far beyond the 5 s allowed below, so only the cancel can end that
    // connect in time. The second case has no cancel and must run into its own 1.5 s.
    const Case cases[] = {
        {"cancelled", 120s, true, "could not connect: cancelled"},
        {"timed out", 1500ms, false, "could not connect: connect: Connection timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CBMobileDevice> device = deviceAt(receiver.port());
        CBMobileDevice::Timeouts timeouts;
        timeouts.connect = c.timeout;
        device->setTimeouts(timeouts);
        Watcher watcher;
        device->setDelegate(&watcher);
        // Atomic because the helper thread writes it; it is read only after the join, and only in
        // the case that cancels.
        std::atomic<std::chrono::steady_clock::time_point> cancelledAt{std::chrono::steady_clock::now()};
        std::thread cancel([&] {
            if (!c.cancel) return;
            std::this_thread::sleep_for(1s);
            cancelledAt = std::chrono::steady_clock::now();
            watcher.cancel = true;
        });
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_FALSE(device->connect(&error));
        const auto ended = std::chrono::steady_clock::now();
        cancel.join();
        EXPECT_EQ(error, c.error);
        if (c.cancel) {
            // The connect was still waiting when the cancel came, and heard it within about 0.1 s.
            EXPECT_GE(ended - start, 1s);
            EXPECT_LT(ended - cancelledAt.load(), 5s);
        } else {
            // Giving up sooner than the time-out would mean that the connect had failed for some
            // other reason.
            EXPECT_GE(ended - start, c.timeout);
        }
    }
}

}  // namespace trovex
