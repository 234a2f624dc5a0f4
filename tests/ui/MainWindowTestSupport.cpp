#include "ui/MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "core/browse/CBFolderGroupSet.h"
#include "core/browse/CBOutlineReload.h"
#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "ui/UiTestSupport.h"
#include "ui/document/QtWindowController.h"

namespace trovex::uitest {

std::unique_ptr<ui::CBLayoutWindowController> showMainWindow(CBMovieApplicationDelegate& delegate,
                                                             const std::shared_ptr<CBDocument>& document,
                                                             ui::CBLayoutWindowController::Commands commands) {
    auto window = std::make_unique<ui::CBLayoutWindowController>(std::move(commands), delegate);
    window->resize(1100, 760);
    window->show();
    ui::setApplicationMainWindow(window.get());
    window->setDocument(document);
    window->mainWindowDidLoadDatabase();
    EXPECT_TRUE(listSettled(*window)) << "the main window's list never settled";
    return window;
}

bool listSettled(ui::CBLayoutWindowController& window) {
    const bool restored =
        pumpUntil([&] { return window.outlineReload() && window.outlineReload()->sessionRestored(); });
    pumpFor(std::chrono::milliseconds(60));
    return restored;
}

void closeMainWindow(std::unique_ptr<ui::CBLayoutWindowController>& window, std::shared_ptr<CBDocument>& document,
                     CBApplication& app) {
    ui::setApplicationMainWindow(nullptr);
    window.reset();
    document.reset();
    for (const auto& d : std::vector<std::shared_ptr<CBDocument>>(app.documents())) d->close();
    pumpFor(std::chrono::milliseconds(20));
}

void storeFolders(CBDocument& document, CBApplicationDelegate& delegate, const std::vector<std::string>& keys,
                  const std::string& name) {
    CBFolderGroupSet set;
    set.setFolderSetName(name);
    std::vector<CBFolderGroup> groups;
    for (const std::string& key : keys) groups.push_back(CBFolderGroup::folderGroupWithKey(key, delegate.registries()));
    set.changeSelectedFolders(groups);
    std::vector<CBFolderGroupSet> sets{set};
    CBFolderGroupSet::storeFolderGroupSets(document, 0, sets);
    document.setApplicationPreference(platform::Value(set.UUID()), "kPreferencesCurrentFolderSet_0");
}

void storeGenreFolders(CBDocument& document, CBApplicationDelegate& delegate) {
    storeFolders(document, delegate, {"Genre"}, "Genres");
}

}  // namespace trovex::uitest
