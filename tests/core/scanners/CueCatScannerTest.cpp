// The wand's decoding and its key capture, with captures made by the inverse of the wand's encoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/document/CBSubsystemSeams.h"
#include "core/scanners/CBCueCatDecoder.h"
#include "core/scanners/CBCueCatScanner.h"
#include "core/scanners/CBScannerManager.h"
#include "core/scanners/CBUsbPresence.h"
#include "platform/Base64.h"
#include "platform/MainQueue.h"
#include "support/TestFiles.h"

namespace trovex {
namespace {

// What the wand types for one field: XOR 0x43, Base64 without padding, the case of every letter swapped.
std::string encodeField(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (char c : text) bytes.push_back(static_cast<uint8_t>(c) ^ 0x43);
    std::string base64 = platform::Base64::encode(bytes);
    while (!base64.empty() && base64.back() == '=') base64.pop_back();
    for (char& c : base64) c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
    return base64;
}

std::string capture(const std::string& type, const std::string& code, const std::string& serial = "0123456789") {
    return "." + encodeField(serial) + "." + encodeField(type) + "." + encodeField(code) + ".";
}

TEST(CueCatDecoder, TypesAndCheckDigits) {
    struct Case {
        const char* type;
        const char* code;
        const char* barcode;
    } cases[] = {
        {"E13", "978030640615", "9780306406157"},
        {"IBN", "978030640615", "9780306406157"},
        {"E13", "9780306406157", "9780306406157"},
        {"IB5", "978030640615751299", "9780306406157"},
        {"IB5", "0306406152", "0306406152"},
        {"UPA", "012345678905", "012345678905"},
        {"C39", "ABC123", "ABC123"},
        {"XYZ", "42", "42"},
        {"E13", "000000000000", "0000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ":" + c.code);
        EXPECT_EQ(CBCueCatDecoder::extractBarcode(capture(c.type, c.code)), std::optional<std::string>(c.barcode));
        EXPECT_EQ(CBCueCatDecoder::extractString(capture(c.type, c.code), 1), "0123456789");
    }
}

TEST(CueCatDecoder, WrongShapesGiveNothing) {
    std::string good = capture("E13", "978030640615");
    const std::string bad[] = {
        good.substr(0, good.size() - 1),                                    // four pieces
        good + ".",                                                         // six pieces
        "." + encodeField("1") + ".." + encodeField("978030640615") + ".",  // empty type
        "",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(CBCueCatDecoder::extractBarcode(text), std::nullopt);
    }
}

// A fake device tree with the wand plugged in or not.
struct FakeBus {
    testsupport::TemporaryFolder dir;
    void plug(const std::string& name, const char* vendor, const char* product) {
        std::filesystem::create_directories(dir.path() + "/" + name);
        std::ofstream(dir.path() + "/" + name + "/idVendor") << vendor << "\n";
        std::ofstream(dir.path() + "/" + name + "/idProduct") << product << "\n";
    }
    void unplug(const std::string& name) { std::filesystem::remove_all(dir.path() + "/" + name); }
};

CBKeyEvent key(int code, std::string characters = {}, bool down = true) {
    CBKeyEvent event;
    event.keyDown = down;
    event.keyCode = code;
    event.characters = std::move(characters);
    return event;
}

class CueCatCapture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainQueue::resetForTesting();
        platform::MainQueue::setTestClock(true);
        bus.plug("1-1", "0458", "0101");
        scanner = std::make_unique<CBCueCatScanner>(std::make_unique<CBUsbPresence>(1112, 257, bus.dir.path()));
        scanner->setBarcodeTaker([this](const std::vector<std::string>& barcodes) {
            taken.insert(taken.end(), barcodes.begin(), barcodes.end());
        });
        CBSubsystemSeams::shared().beep = [this] { ++beeps; };
    }
    void TearDown() override {
        CBSubsystemSeams::shared().beep = nullptr;
        scanner.reset();
        platform::MainQueue::resetForTesting();
    }
    // Types text the way the wand does; answers how many events were swallowed.
    int type(const std::string& text, bool withReturn = true) {
        int swallowed = scanner->handleEvent(key(CBCueCatScanner::kKeyF10));
        for (char c : text) {
            swallowed += scanner->handleEvent(key('A', std::string(1, c)));
            swallowed += scanner->handleEvent(key('A', std::string(1, c), false));
        }
        if (withReturn) swallowed += scanner->handleEvent(key(CBCueCatScanner::kKeyReturn, "\r"));
        return swallowed;
    }

    FakeBus bus;
    std::unique_ptr<CBCueCatScanner> scanner;
    std::vector<std::string> taken;
    int beeps = 0;
};

TEST_F(CueCatCapture, AScanIsSwallowedAndHandedOn) {
    std::string text = capture("E13", "978030640615");
    EXPECT_EQ(type(text), 2 + 2 * static_cast<int>(text.size()));
    EXPECT_EQ(taken, std::vector<std::string>{"9780306406157"});
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_EQ(scanner->type(), "E13");
    EXPECT_EQ(beeps, 0);
    // Outside a scan keys pass.
    EXPECT_FALSE(scanner->handleEvent(key('A', "a")));
    EXPECT_FALSE(scanner->handleEvent(key(CBCueCatScanner::kKeyReturn, "\r")));
}

TEST_F(CueCatCapture, AWrongShapeBeepsAndYieldsNothing) {
    std::string text = capture("E13", "978030640615");
    type(text.substr(0, text.size() - 1));
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(beeps, 1);
}

TEST_F(CueCatCapture, AMouseEventEndsTheCapture) {
    std::string text = capture("E13", "978030640615");
    type(text.substr(0, 5), false);
    CBKeyEvent mouse;
    mouse.keyDown = false;
    mouse.mouseEvent = true;
    EXPECT_FALSE(scanner->handleEvent(mouse));
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_FALSE(scanner->handleEvent(key('A', "a")));
    EXPECT_FALSE(scanner->handleEvent(key(CBCueCatScanner::kKeyReturn, "\r")));
    EXPECT_TRUE(taken.empty());
}

TEST_F(CueCatCapture, AReturnAfterTwoSecondsIsAnOrdinaryKey) {
    std::string text = capture("E13", "978030640615");
    type(text, false);
    platform::MainQueue::advanceTestClock(1.9);
    EXPECT_TRUE(scanner->isScanning());
    platform::MainQueue::advanceTestClock(0.2);
    EXPECT_FALSE(scanner->isScanning());
    EXPECT_FALSE(scanner->handleEvent(key(CBCueCatScanner::kKeyReturn, "\r")));
    EXPECT_TRUE(taken.empty());
}

TEST_F(CueCatCapture, WithoutAWandF10PassesUnlessFindScannerIsOpen) {
    bus.unplug("1-1");
    scanner->presence().poll();
    EXPECT_FALSE(scanner->isConnected());
    EXPECT_FALSE(scanner->handleEvent(key(CBCueCatScanner::kKeyF10)));
    scanner->setFinderSearching(true);
    type(capture("UPA", "012345678905"));
    EXPECT_EQ(taken, std::vector<std::string>{"012345678905"});
}

TEST_F(CueCatCapture, PresenceFollowsTheBusAndTheManagerNamesIt) {
    CBScannerManager manager(*scanner);
    EXPECT_EQ(manager.scannerType(), 1);
    EXPECT_EQ(manager.scannerName(), "CueCat Scanner");
    EXPECT_EQ(manager.scannerDialogText(), "Found: CueCat Scanner");

    bus.unplug("1-1");
    bus.plug("1-2", "0458", "0102");  // another product of the same maker
    platform::MainQueue::advanceTestClock(CBCueCatScanner::kPresenceInterval + 0.1);
    EXPECT_FALSE(scanner->isConnected());
    EXPECT_EQ(manager.scannerType(), 0);
    EXPECT_EQ(manager.scannerName(), "No Scanner");
    EXPECT_EQ(manager.scannerDialogText(), "No Scanner Found");

    bus.plug("3-1", "458", "101");
    platform::MainQueue::advanceTestClock(CBCueCatScanner::kPresenceInterval + 0.1);
    EXPECT_TRUE(scanner->isConnected());
    EXPECT_EQ(manager.scannerType(), 1);
}

TEST_F(CueCatCapture, FindScannerRunsTheDialogOnce) {
    CBScannerManager manager(*scanner);
    int runs = 0;
    manager.setDialogRunner([&](CBScannerManager& m) {
        ++runs;
        EXPECT_TRUE(m.isDialogRunning());
        m.findScanner(true);  // a second Find Scanner while the dialog is open opens no second one
        m.closeScannerDialog();
    });
    manager.findScanner(true);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(manager.isDialogRunning());
    manager.findScanner(false);
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace trovex
