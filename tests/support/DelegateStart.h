#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/support/CBResources.h"
#include "platform/UserDefaults.h"
#include "support/MainQueueWait.h"
#include "support/TestFiles.h"

// For the test programs that link the document library: header only, so the support library stays below it.
namespace trovex::testsupport {

// The program's start as far as a test needs it: user defaults kept in folder with the program's defaults list
// registered, and the delegate set up with a captions file of the test's own (captions a test renames stay with it).
inline void startDelegate(CBApplicationDelegate& delegate, const TemporaryFolder& folder) {
    ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting(folder.path()).ok);
    ASSERT_TRUE(
        CBApplicationDelegate::registerDefaultsList(platform::UserDefaults::standard(), CBResources::defaultsListPath())
            .ok);
    delegate.init();
    delegate.registries().setCaptionsFilePath(folder.file("captions.kwo"));
    delegate.awakeFromNib();
}

// Runs open (making or opening a database) and then the main queue until the opening's post-loading, which
// rebuilds the search texts, has run: so it comes before the test's own steps.
inline void openAndWaitForLoading(const std::function<bool(CBDocumentError*)>& open) {
    bool loaded = false;
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = [&loaded] { loaded = true; };
    CBDocumentError error;
    const bool opened = open(&error);
    if (opened) (void)waitUntil([&loaded] { return loaded; });
    CBSubsystemSeams::shared().mainWindowDidLoadDatabase = nullptr;
    ASSERT_TRUE(opened) << error.message;
    ASSERT_TRUE(loaded);
}

}  // namespace trovex::testsupport
