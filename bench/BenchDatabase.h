#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBResources.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"

namespace trovex::bench {

// The program's start as far as a benchmark needs it: the defaults list registered, the delegate set up, and a
// new database "Bench.tqbx" made in folder, its opening run to the end. Exits when the database cannot be made.
inline std::shared_ptr<CBDocument> newBenchDatabase(CBApplication& application, CBApplicationDelegate& delegate,
                                                    const std::string& folder) {
    (void)CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(),
                                                      CBResources::defaultsListPath());
    delegate.init();
    delegate.awakeFromNib();
    bool loaded = false;
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    if (!delegate.newDBWithFilePath(folder + "/Bench.tqbx")) std::exit(1);
    std::shared_ptr<CBDocument> document = application.documents().front();
    while (!loaded) {
        platform::MainQueue::processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    return document;
}

}  // namespace trovex::bench
