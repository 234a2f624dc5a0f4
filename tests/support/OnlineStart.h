#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/online/CBOnlineServices.h"
#include "support/DelegateStart.h"
#include "support/StandinServer.h"

// For the test programs that link the on-line library: header only, like DelegateStart.h.
namespace trovex::testsupport {

// The stand-in as a test begins with it: running, the service hosts of the test's settings pointed at it, and
// nothing left of an earlier test's requests and faults.
inline void useStandin(const StandinServer& standin) {
    ASSERT_TRUE(standin.isRunning());
    standin.pointHostsHere();
    standin.reset();
}

// The delegate set up with the on-line services, and a new database made at path in the shared application and
// opened to the end; document is that database.
inline void openOnlineDatabase(CBApplicationDelegate& delegate, const std::string& path,
                               std::shared_ptr<CBDocument>& document) {
    delegate.init();
    CBOnlineServices::install();
    ASSERT_NO_FATAL_FAILURE(
        openAndWaitForLoading([&](CBDocumentError* error) { return delegate.newDBWithFilePath(path, error); }));
    document = CBApplication::shared().documents().front();
}

}  // namespace trovex::testsupport
