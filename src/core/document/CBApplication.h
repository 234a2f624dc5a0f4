#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocumentInterface;

// The application object's window-free services: the running program's version numbers, the one open
// database, temporary and support-folder paths, and the year, month and day lists of date pop-ups.
// The Qt application object holds one (shared()) and adds the event routing, fonts and menu actions.
//
// Main thread only, but for the version answers, which never change.
class CBApplication {
public:
    // bundleVersion is the program's version text: up to four dot-separated whole numbers
    // (major, minor, build, revision).
    explicit CBApplication(std::string bundleVersion = TROVEX_VERSION);
    CBApplication(const CBApplication&) = delete;
    CBApplication& operator=(const CBApplication&) = delete;

    // The process's application object.
    static CBApplication& shared();

    // ---- Version ----
    static std::string appVersionName() { return "Ironwood"; }
    int64_t majorNumber() const { return component(0).value_or(0); }
    int64_t minorNumber() const { return component(1).value_or(0); }
    int64_t buildNumber() const { return component(2).value_or(0); }
    int64_t svnNumber() const { return component(3).value_or(0); }
    // "major.minor.build".
    std::string appVersion() const;
    // The version text unchanged.
    const std::string& getVersionString() const { return bundleVersion_; }
    // "majorNumber", "minorNumber", "buildNumber", "svnNumber": only the components the text has.
    platform::Value::Dictionary getVersionNumbers() const;
    // True when a component of version is lower than the same component of this program (major, minor
    // or build, each compared on its own; a missing component takes no part).
    bool isOldVersion(std::string_view version) const;

    // ---- The open database ----
    // Only one database is open at a time; nullptr while none is. Not owned: the document registers
    // itself when it opens and clears this when it closes.
    CBDocumentInterface* mainWindowDocument() const { return mainWindowDocument_; }
    void setMainWindowDocument(CBDocumentInterface* document) { mainWindowDocument_ = document; }

    // The application delegate (not owned); nullptr until one is installed.
    CBApplicationDelegate* delegate() const { return delegate_; }
    void setDelegate(CBApplicationDelegate* delegate) { delegate_ = delegate; }

    // ---- Paths ----
    // A new path in the temporary folder named by a unique string; nothing is created.
    std::string temporaryFile() const;
    // The application's folder (the delegate's long name) under the user's data folder, created when
    // missing; nullopt (with a line on the console) when it cannot be created, when a file is in the
    // way, or when no delegate names it.
    std::optional<std::string> supportFolder() const;

    // ---- Date pop-up lists, built on first request ----
    // From the current year + 5 down to the current year - 99 (105 entries).
    const std::vector<std::string>& arrayOfYears() const;
    const std::vector<std::string>& arrayOfMonths() const;  // "1" ... "12"
    const std::vector<std::string>& arrayOfDays() const;    // "1" ... "31"
    static std::vector<std::string> yearsAround(int64_t currentYear);

private:
    std::optional<int64_t> component(size_t index) const;

    std::string bundleVersion_;
    std::vector<std::string> components_;
    CBDocumentInterface* mainWindowDocument_ = nullptr;
    CBApplicationDelegate* delegate_ = nullptr;
    mutable std::once_flag yearsMade_, monthsMade_, daysMade_;
    mutable std::vector<std::string> years_, months_, days_;
};

}  // namespace trovex
