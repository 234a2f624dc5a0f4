#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/editing/CBEditView.h"
#include "core/moviemodel/CBMovie.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::editingtest {

// The edit window's widgets, recording what the window does with them.
class FakeEditView : public CBEditView {
public:
    void makeWindow() override { calls.push_back("makeWindow"); }
    void setWindowTitle(const std::string& title) override { this->title = title; }
    void orderOut() override { calls.push_back("orderOut"); }
    void beginSheetWindow() override { calls.push_back("beginSheet"); }
    void endSheetWindow() override { calls.push_back("endSheet"); }
    CBControlValue& control(const std::string& outlet) override { return controls[outlet]; }
    void showMultipleEditHelp(bool shown) override { helpShown = shown; }
    void proxiesChanged(const std::string& listKey) override { ++changedLists[listKey]; }
    void setNavigationEnabled(bool next, bool previous) override {
        calls.push_back(std::string("navigation ") + (next ? "1" : "0") + (previous ? "1" : "0"));
    }
    void updateButtons(bool errors, bool missing) override {
        calls.push_back(std::string("buttons ") + (errors ? "1" : "0") + (missing ? "1" : "0"));
    }
    void showBarcode(const std::string& barcode) override { calls.push_back("barcode " + barcode); }
    void beginUserDefinedFields(const std::vector<platform::ObjectPtr>& items, bool multiple) override {
        calls.push_back("udf begin " + std::to_string(items.size()) + (multiple ? " multiple" : " single"));
    }
    void loadUserDefinedFields() override { calls.push_back("udf load"); }
    void saveUserDefinedFields() override { calls.push_back("udf save"); }
    void endUserDefinedFields() override { calls.push_back("udf end"); }
    // The calls that start with prefix, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.starts_with(prefix)) out.push_back(call);
        return out;
    }

    std::vector<std::string> calls;
    std::string title;
    bool helpShown = false;
    std::map<std::string, CBControlValue> controls;
    std::map<std::string, int> changedLists;
};

// A movie application with a new database holding the 31 movies of tests/fixtures/browse/collection.xml
// (saved), the editing subsystem installed on a fake view, and the main window's list played by a selection
// the test sets.
class EditingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    CBMovie* movie(const std::string& title);
    // Every movie, by title.
    std::vector<platform::ObjectPtr> movies();
    // The main window's selection: these of the listed items (all movies unless given).
    void select(const std::vector<std::string>& titles, std::vector<platform::ObjectPtr> listed = {});
    // Opens the edit window on the selection; the window is the document's.
    CBEditItemWithOutlets& edit(const std::vector<std::string>& titles);
    CBEditItemWithOutlets* window() const;
    // The store on disk as sqlite3 dumps it, without the identifier counters.
    std::string dump() const;
    // The lines only one of two dumps holds ("-" first only, "+" second only); empty when they are equal.
    static std::string storeDifference(const std::string& before, const std::string& after);
    static void setDefault(const std::string& key, const platform::Value& value);
    // A new pick-list value of the entity (saved with the next save).
    platform::ManagedObjectPtr lookup(const std::string& entity, const std::string& name);

    testsupport::TemporaryFolder folder_{"trovex-editing"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<FakeEditView> view_;
    CBRootItemSelection selection_;
    std::vector<std::string> mainWindow_;  // what the main window was asked to do
};

}  // namespace trovex::editingtest
