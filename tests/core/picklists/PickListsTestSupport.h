#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/model/CBUserDefinedField.h"
#include "core/moviemodel/CBMovie.h"
#include "core/picklists/CBLookupItemListChild.h"
#include "core/picklists/CBLookupItemListView.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/ScriptedMessageService.h"
#include "support/TestFiles.h"

namespace trovex::picklisttest {

// The manager's window, recording what the manager asks of it.
class FakeLookupListView : public CBLookupItemListView {
public:
    void makeWindow() override { calls.push_back("makeWindow"); }
    void orderOut() override { calls.push_back("orderOut"); }
    void beginPanel(const std::string& panelName) override { calls.push_back("beginPanel " + panelName); }
    void endPanel() override { calls.push_back("endPanel"); }
    void selectBoxsetTab(int64_t index) override { calls.push_back("tab " + std::to_string(index)); }
    std::optional<std::string> chooseImageFile() override { return chosenFile; }

    std::vector<std::string> calls;
    std::optional<std::string> chosenFile;
};

// A movie application with a new, empty database; the test makes its movies and values and opens the manager.
class PickListTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CBDocument& document() { return *document_; }
    platform::ManagedObjectContext& context() { return *document_->managedObjectContext(); }
    CBMovie& newMovie(const std::string& title);
    // The value of the entity named so, made when missing.
    platform::ManagedObjectPtr value(const std::string& entity, const std::string& name);
    std::shared_ptr<CBUserDefinedField> addField(const std::string& name, int32_t type);
    void save();
    // Opens the manager (without its modal loop) on a kind.
    CBLookupItemListChild& open(const std::string& kind);
    // Selects the rows whose display names are given, in that order.
    void select(const std::vector<std::string>& names);
    std::vector<std::string> rowNames() const;
    static void setDefault(const std::string& key, const platform::Value& value);

    testsupport::TemporaryFolder folder_{"trovex-picklists"};
    CBApplication app_{"3.1.0"};
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), app_};
    std::shared_ptr<CBDocument> document_;
    testsupport::ScriptedMessageService messages_;
    std::shared_ptr<FakeLookupListView> view_ = std::make_shared<FakeLookupListView>();
    std::shared_ptr<CBLookupItemListChild> manager_;
};

}  // namespace trovex::picklisttest
