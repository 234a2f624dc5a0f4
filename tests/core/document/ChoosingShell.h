#pragma once

#include <optional>
#include <string>

#include "core/document/CBApplicationShell.h"

namespace trovex::testsupport {

// The window layer as the delegate sees it: Save As answers the place the test chose, the documents folder is the
// test's, and nothing is shown.
class ChoosingShell : public CBApplicationShell {
public:
    std::optional<std::string> saveAsPath;
    std::string documents;

    void showLoadingPanel(const std::string&) override {}
    void setLoadingText(const std::string&) override {}
    void hideLoadingPanel() override {}
    void fillScreenWithMainWindow() override {}
    std::string documentsFolder() const override { return documents; }
    std::optional<std::string> chooseNewDatabasePath(const std::string&, const std::string&,
                                                     const std::string&) override {
        return std::nullopt;
    }
    std::optional<std::string> chooseSaveAsPath(const std::string&, const std::string&, const std::string&,
                                                const std::string&) override {
        return saveAsPath;
    }
    std::optional<std::string> chooseDatabaseToOpen(const std::string&) override { return std::nullopt; }
    void launchDidFinish() override {}
    void quit() override {}
};

}  // namespace trovex::testsupport
