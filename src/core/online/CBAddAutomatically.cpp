/*
 * Runs the connection test and tells the person the outcome. The reachability flags of the host
 * are turned into one of three texts, which also serves as the verdict. The two window-facing
 * tests share that path and differ only in how they show the text.
 */
#include "core/online/CBAddAutomatically.h"

#include <chrono>
#include <iostream>

#include "core/document/CBApplicationDelegate.h"
#include "core/online/CBOnlineAddresses.h"
#include "core/support/CBMessageService.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"

namespace trovex {

namespace {

namespace net = platform::net;

void systemLog(const std::string& text) { std::cerr << text << std::endl; }

void runTestConnectionSheet(const std::string& result) {
    CBAlert sheet;
    sheet.message = "Test Connection";
    sheet.informativeText = result;
    sheet.buttons = {"OK"};
    sheet.sheet = true;
    (void)CBMessageService::shared().runAlert(sheet);
}

}  // namespace

std::string CBAddAutomatically::reachabilityFlagStatus(uint32_t flags) {
    // The table's order is the order of the letters in the text: reachable plus connection
    // required gives "R-r----".
    static const std::pair<uint32_t, char> kLetters[] = {{net::kReachabilityReachable, 'R'},
                                                         {net::kReachabilityTransientConnection, 't'},
                                                         {net::kReachabilityConnectionRequired, 'r'},
                                                         {net::kReachabilityConnectionAutomatic, 'a'},
                                                         {net::kReachabilityInterventionRequired, 'i'},
                                                         {net::kReachabilityIsLocalAddress, 'l'},
                                                         {net::kReachabilityIsDirect, 'd'}};
    std::string text = "Reachability Flag Status: ";
    for (const auto& [flag, letter] : kLetters) text.push_back((flags & flag) ? letter : '-');
    return text;
}

std::string CBAddAutomatically::testConnectionResult(std::optional<uint32_t> flags) {
    // Zero flags count as a failed test just as a check that reported nothing does, so neither
    // reaches the flag log below.
    if (!flags || *flags == 0) {
        systemLog("Test connection failed");
        return kConnectionTestFailed;
    }
    // An equality, not a bit test: reachable together with any other flag, such as connection
    // required, falls through to the blocked text, and the log then shows which flags were set.
    if (*flags == net::kReachabilityReachable) {
        systemLog("Test Connection Successfully");
        return kConnectionOK;
    }
    systemLog(reachabilityFlagStatus(*flags));
    return kConnectionBlocked;
}

std::string CBAddAutomatically::testConnectionResult() {
    return testConnectionResult(
        net::reachabilityFlagsForURL(CBOnlineAddresses::reachabilityURL(), std::chrono::seconds(5)));
}

void CBAddAutomatically::testConnection() {
    std::string result = testConnectionResult();
    // The comparison is by content, since the left side is a std::string; both failure texts
    // therefore lead to the same alert, which shows neither of them.
    if (result == kConnectionOK)
        runTestConnectionSheet(result);
    else
        showConnectionErrorAlert();
}

void CBAddAutomatically::showTestConnectionSheet() { runTestConnectionSheet(testConnectionResult()); }

void CBAddAutomatically::showConnectionErrorAlert() {
    CBAlert alert;
    alert.message = "Internet Connection Error";
    alert.informativeText = "Can't connect to the internet. Maybe a firewall is blocking this program's access?";
    alert.buttons = {"Check our trouble shooting guide here", "OK"};
    // The answers are button indexes: 1 is "OK", so closing the alert opens no page, and only 0,
    // the guide's button, does.
    alert.closeAnswer = 1;
    alert.style = CBAlertStyle::Warning;
    if (CBMessageService::shared().runAlert(alert) == 0)
        CBApplicationDelegate::openWebPage(CBOnlineAddresses::connectionProblemsURL());
}

}  // namespace trovex
