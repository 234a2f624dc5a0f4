#pragma once

// The start the benchmarks against the on-line database stand-in share.
#include <initializer_list>
#include <memory>
#include <string>

#include "MainQueueTurns.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/online/CBOnlineServices.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "support/StandinServer.h"
#include "support/TestFiles.h"

namespace trovex::bench {

// Settings in a folder of the run's own with the defaults list registered, every question answered with its first
// button, the stand-in started with the service hosts pointed at it, and the movie application's delegate set up
// with the on-line services. When started() is false the benchmark cannot run.
class OnlineBenchStart {
public:
    explicit OnlineBenchStart(const std::string& folderName) : work_(folderName) {
        if (!platform::UserDefaults::resetStandardForTesting(work_.path()).ok) return;
        if (!CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                         CBResources::defaultsListPath())
                 .ok)
            return;
        CBMessageService::setShared(&messages_);
        // Started once the settings are the run's own: it writes its address there.
        standin_ = std::make_unique<testsupport::StandinServer>();
        if (!standin_->isRunning()) return;
        standin_->pointHostsHere();
        delegate_.init();
        CBOnlineServices::install();
        started_ = true;
    }
    ~OnlineBenchStart() {
        if (started_) CBOnlineServices::uninstall();
        CBMessageService::setShared(nullptr);
    }
    OnlineBenchStart(const OnlineBenchStart&) = delete;
    OnlineBenchStart& operator=(const OnlineBenchStart&) = delete;

    bool started() const { return started_; }
    // A path in the run's folder.
    std::string file(const std::string& name) const { return work_.file(name); }
    CBMovieApplicationDelegate& delegate() { return delegate_; }
    // Each of the settings keys set to value.
    static void setEach(std::initializer_list<const char*> keys, const platform::Value& value) {
        for (const char* key : keys) (void)platform::UserDefaults::standard().setObject(value, key);
    }

private:
    testsupport::TemporaryFolder work_;
    FirstButtonMessages messages_;
    std::unique_ptr<testsupport::StandinServer> standin_;
    CBMovieApplicationDelegate delegate_{std::make_shared<CBMovieRegistryRows>(), CBApplication::shared()};
    bool started_ = false;
};

}  // namespace trovex::bench
