#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace trovex {

class CBApplicationDelegate;
class CBDocument;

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
    // The database version of this program: an integer text stored in every database it opens. The
    // post-loading repairs compare a database's previous version with it.
    static std::string databaseVersion() { return "13"; }
    // "majorNumber", "minorNumber", "buildNumber", "svnNumber": only the components the text has.
    platform::Value::Dictionary getVersionNumbers() const;
    // True when version is older than this program's: major, minor and build are compared in turn and
    // the first that differs decides; a missing component takes no part.
    bool isOldVersion(std::string_view version) const;

    // ---- The open databases (the document list) ----
    // The first open document; with one database open at a time, the open database. nullptr while none
    // is open.
    CBDocument* mainWindowDocument() const;
    const std::vector<std::shared_ptr<CBDocument>>& documents() const { return documents_; }
    // A document joins the list when its windows are shown and leaves it when it closes; adding one
    // already listed does nothing.
    void addDocument(std::shared_ptr<CBDocument> document);
    void removeDocument(const CBDocument* document);
    // Closes every open document other than keep (one database at a time).
    void closeDocumentsExcept(const CBDocument* keep);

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
    std::vector<std::shared_ptr<CBDocument>> documents_;
    CBApplicationDelegate* delegate_ = nullptr;
    mutable std::once_flag yearsMade_, monthsMade_, daysMade_;
    mutable std::vector<std::string> years_, months_, days_;
};

}  // namespace trovex
