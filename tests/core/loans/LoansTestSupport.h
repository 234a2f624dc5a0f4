#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/loans/CBLoanEdit.h"
#include "core/loans/CBLoans.h"
#include "core/model/CBLoan.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::loanstest {

// The time of date days calendar days later in the local time zone, by the C library's calendar (whole seconds).
inline platform::Date localDaysLater(const platform::Date& date, int days) {
    std::time_t seconds = static_cast<std::time_t>(date.timeIntervalSince1970());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    parts.tm_mday += days;
    parts.tm_isdst = -1;
    return platform::Date(static_cast<double>(std::mktime(&parts)));
}

// A movie application with a new database holding the 31 movies of tests/fixtures/browse/collection.xml (saved),
// the main window played by the movie the test shows, and the loan editor played by a script that acts on the
// editor's core as the user would.
class LoansTest : public ::testing::Test {
protected:
    // What the user does in the loan editor; answers whether the dialog closed with OK (1) or Cancel (0). The
    // default presses OK.
    using EditorScript = std::function<int64_t(CBLoanEdit& editor)>;

    void SetUp() override;
    void TearDown() override;

    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    CBMovie* movie(const std::string& title);
    // The main window shows this movie (nullptr: none).
    void show(CBMovie* movie) { shown_ = movie; }
    // The movie gets this barcode (saved).
    void giveBarcode(const std::string& title, const std::string& barcode);
    // Runs the editor through the script (and counts the runs).
    CBLoans::EditorRunner editorRunner();
    void lend(const std::string& title, EditorScript script = {});
    void giveBack(const std::string& title, EditorScript script = {});
    // Rows of the Loan table in the store file, through the sqlite3 program.
    int64_t storedLoanRows() const;
    static void setDefault(const std::string& key, const platform::Value& value);

    testsupport::TemporaryFolder folder_{"trovex-loans"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    CBMovie* shown_ = nullptr;
    EditorScript script_;
    int editorRuns_ = 0;
    std::vector<std::string> mainWindow_;  // what the main window was asked to do
};

}  // namespace trovex::loanstest
