#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/DocumentTestSupport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "support/OnlineStart.h"
#include "support/SecretServiceSession.h"
#include "support/StandinServer.h"
#include "ui/UiTestSupport.h"
#include "ui/document/CBApplicationShellQt.h"

namespace trovex::ui {

// The program's shell with a Documents folder of the test's own.
class TestDocumentsShell : public CBApplicationShellQt {
public:
    using CBApplicationShellQt::CBApplicationShellQt;
    std::string documents;
    std::string documentsFolder() const override { return documents; }
};

// The program as a person starts it for the account and sync windows' tests: fresh settings, a folder of the
// test's own under $HOME/<area>, a real Secret Service when asked for, and the on-line stand-in (whose account is
// standin/standin) in use. Each suite keeps its own stand-in, started on first use.
class StandinShellTest : public ::testing::Test {
protected:
    struct Start {
        const char* area;
        bool needsSecrets = true;
    };

    static testsupport::StandinServer& standin() {
        static auto* server = new testsupport::StandinServer;  // ended at exit by its owner
        return *server;
    }

    // The part before the program starts; the fixture installs its windows between this and launch().
    void prepare(const Start& start) {
        uitest::application();
        documenttest::freshDefaults();
        root_ = std::filesystem::path(std::getenv("HOME")) / start.area /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(root_);
        if (start.needsSecrets) {
            testsupport::SecretServiceSession& secrets = testsupport::SecretServiceSession::shared();
            ASSERT_TRUE(secrets.running()) << secrets.error();
        }
        ASSERT_NO_FATAL_FAILURE(testsupport::useStandin(standin()));
    }

    // Starts the program on its Documents folder and waits until it has finished launching.
    void launch() {
        delegate_.init();
        shell_ = std::make_unique<TestDocumentsShell>(uitest::application(), delegate_);
        shell_->documents = (root_ / "Documents").string();
        shell_->launch();
        ASSERT_TRUE(uitest::pumpUntil([this] { return delegate_.hasFinishedLaunching(); }));
    }

    std::filesystem::path root_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    std::unique_ptr<TestDocumentsShell> shell_;
};

}  // namespace trovex::ui
