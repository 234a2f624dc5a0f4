/*
 * Follows a typed login from the account window through the account manager into two stores: the
 * user name goes to the user defaults and the password to the secret service. The fixture gives
 * each test its own folder, settings and fake document, and startAgain() imitates a restart by
 * building a fresh manager over the same stores. Tests that need a working keyring share one
 * session, while the two with a missing or stalled keyring run in child processes. A Login through
 * the window ends later on the main queue, so such tests turn the queue before they check the
 * outcome.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/document/CBAccountManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBMovieApplicationDelegate.h"
#include "core/document/CBMyKwoAccount.h"
#include "core/document/DocumentTestSupport.h"
#include "core/registry/CBMovieRegistryRows.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "support/MainQueueWait.h"
#include "support/SecretServiceSession.h"

namespace trovex {
namespace {

namespace fs = std::filesystem;
namespace SecretStore = platform::SecretStore;
using documenttest::FakeDocument;
using testsupport::NoSecretService;
using testsupport::SecretServiceSession;

// Every regular file under folder whose bytes contain text.
std::vector<std::string> filesContaining(const fs::path& folder, const std::string& text) {
    // The match is on raw bytes, so binary files such as a keyring are searched too, but a text
    // stored in an encoded form is not found.
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator are needed; without them C++ reads this
        // line as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// Keeps what a test needs to act as several program runs: the folder and settings survive from one
// manager to the next. Items in the shared session's keyring are not cleared between tests, so the
// tests avoid each other's leftovers by using different user names.
class AccountManagerTest : public ::testing::Test {
protected:
    // The folder is named after the running test and emptied first, so settings left by an earlier
    // run cannot make a test find a login. The settings must be pointed at it before any manager
    // reads them; if that fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = fs::path(std::getenv("HOME")) / "account" / info->name();
        fs::remove_all(home_);
        fs::create_directories(home_ / "Database.tqbx" / "Images");
        ASSERT_TRUE(platform::UserDefaults::resetStandardForTesting((home_ / "settings").string()).ok);
        document_ = std::make_shared<FakeDocument>(application_, (home_ / "Database.tqbx" / "Images").string());
    }

    // The program's start as far as the account goes: a new manager reads what the last run stored.
    std::unique_ptr<CBAccountManager> startAgain() {
        // The manager starts with nothing in memory, so whatever it reports afterwards came from
        // the stores. The result of retrieveLogin() goes to retrieved_, which the next call
        // overwrites.
        auto manager = std::make_unique<CBAccountManager>();
        retrieved_ = manager->retrieveLogin(document_.get());
        return manager;
    }
    // A missing name comes back as an empty string, so this cannot tell "never stored" from
    // "stored empty".
    std::string storedUserName() const {
        return platform::UserDefaults::standard().stringForKey(CBAccountManager::kConnectUserNameKey).value_or("");
    }

    // One session serves the tests that use a real keyring; each of them asserts running() first
    // and prints error() if the session did not start.
    static SecretServiceSession& session() { return SecretServiceSession::shared(); }

    fs::path home_;
    // Declared before document_, which is built from it, so that it is destroyed after the
    // fixture's hold on the document is released.
    CBApplication application_{"3.1.0"};
    std::shared_ptr<FakeDocument> document_;
    // Result of the latest startAgain(), kept here because that method already returns the
    // manager.
    bool retrieved_ = false;
};

TEST_F(AccountManagerTest, ALoginIsKeptInTheSecretServiceAndReadBackAtTheNextStartButNeverWrittenToAFile) {
    ASSERT_TRUE(session().running()) << session().error();
    const std::string password = "Tr0vex-secret-4711";
    {
        // The inner block destroys the first manager before the second run begins, so the password
        // cannot reach it through this object.
        CBAccountManager firstRun;
        EXPECT_FALSE(firstRun.retrieveLogin(document_.get())) << "nothing stored yet";
        firstRun.login(document_.get(), "ann", password);
        EXPECT_TRUE(firstRun.signedIn());
        EXPECT_FALSE(firstRun.passwordKeptForThisRunOnly());
    }
    // Comes before the folder scan at the end, so that settings still waiting to be written are
    // part of what is searched.
    ASSERT_TRUE(platform::UserDefaults::standard().synchronize().ok);
    EXPECT_EQ(storedUserName(), "ann");

    std::unique_ptr<CBAccountManager> secondRun = startAgain();
    EXPECT_TRUE(retrieved_);
    EXPECT_TRUE(secondRun->signedIn());
    EXPECT_EQ(secondRun->kwouserName(), "ann");
    EXPECT_EQ(secondRun->kwopassword(), password);
    // The service name is spelled out here instead of taken from serviceName(), so a change to the
    // name under which passwords are filed makes this test fail.
    SecretStore::Lookup item = SecretStore::findPassword("Movie Trovex Connect Sync", "ann");
    EXPECT_EQ(item.status, SecretStore::Status::Ok);
    EXPECT_EQ(item.password, password);
    const fs::path keyrings = fs::path(std::getenv("HOME")) / "secret-service" / ".local/share/keyrings";
    ASSERT_TRUE(fs::exists(keyrings)) << "the keyring lives under the home";
    // Searches the whole HOME and not just home_, because the keyring folder lies outside home_.
    // The assertion before it makes sure the keyring is really among the files searched.
    EXPECT_EQ(filesContaining(std::getenv("HOME"), password), std::vector<std::string>{});
}

TEST_F(AccountManagerTest, ConnectUserNameSelectsTheItemAndALoginAgainReplacesItsPassword) {
    ASSERT_TRUE(session().running()) << session().error();
    CBAccountManager manager;
    // Two logins through one manager leave two keyring items but a single stored user name, the
    // later one, "eve".
    manager.login(document_.get(), "dora", "first");
    manager.login(document_.get(), "eve", "other");
    // Another user's login leaves the first item; the stored user name picks the one loaded.
    EXPECT_EQ(SecretStore::findPassword(CBAccountManager::serviceName(), "dora").password, "first");
    EXPECT_EQ(startAgain()->kwouserName(), "eve");

    // Logging in as dora again moves the stored name back from "eve" to "dora" and turns her
    // password from "first" into "second".
    manager.login(document_.get(), "dora", "second");
    std::unique_ptr<CBAccountManager> next = startAgain();
    EXPECT_EQ(next->kwouserName(), "dora");
    EXPECT_EQ(next->kwopassword(), "second");

    // A user name stored without an item of its own: not signed in, and the fields keep what they held.
    document_->setApplicationPreference(platform::Value("carol"), CBAccountManager::kConnectUserNameKey);
    // The new manager finds the name "carol" but no item for it, so its user name stays unset
    // instead of taking the stored name.
    std::unique_ptr<CBAccountManager> withoutItem = startAgain();
    EXPECT_FALSE(retrieved_);
    EXPECT_FALSE(withoutItem->signedIn());
    EXPECT_EQ(withoutItem->kwouserName(), std::nullopt);
    EXPECT_EQ(withoutItem->storedAccountName(document_.get()), std::nullopt);
}

TEST_F(AccountManagerTest, AnEmptyFieldStoresTheLoginButDoesNotSignIn) {
    ASSERT_TRUE(session().running()) << session().error();
    struct Case {
        const char* userName;
        const char* password;
        bool signedIn;
    };
    // Each pair is checked twice, right after the login and after a restart: "fay" with an empty
    // password is signed out both times, "fay" with "pw" signed in both times.
    for (const Case& c : {Case{"fay", "", false}, Case{"", "pw", false}, Case{"fay", "pw", true}}) {
        CBAccountManager manager;
        manager.login(document_.get(), c.userName, c.password);
        EXPECT_EQ(manager.signedIn(), c.signedIn) << c.userName << "/" << c.password;
        std::unique_ptr<CBAccountManager> next = startAgain();
        EXPECT_EQ(next->signedIn(), c.signedIn) << c.userName << "/" << c.password;
    }
    // No database open: no user name to look up.
    CBAccountManager manager;
    EXPECT_FALSE(manager.retrieveLogin(nullptr));
    EXPECT_FALSE(manager.signedIn());
}

// A Login that asks nothing of the network: the connection test passes and the service gives verdict.
CBMyKwoAccount::LoginSteps stepsAnswering(CBAccountCheck verdict, int* checks = nullptr) {
    // Callers may replace single steps afterwards, as the offline cases do with connectionOK.
    CBMyKwoAccount::LoginSteps steps;
    steps.connectionOK = [] { return true; };
    // The verdict is captured by value, but checks is a bare pointer, so a counter passed in must
    // outlive the Login. A null pointer means nobody counts.
    steps.checkCredentials = [verdict, checks](const std::string&, const std::string&) {
        if (checks) ++*checks;
        return verdict;
    };
    return steps;
}
// The second member is the detail text, empty here because there is nothing to explain; the "not
// checked" case below fills it with "error 502".
const CBAccountCheck kAccepted{CBAccountCheck::Verdict::Accepted, {}};

// Starts the window's Login and turns the main queue until it has ended.
bool loginAndWait(CBMyKwoAccount& window, CBDocument* document, CBMyKwoAccount::LoginSteps steps) {
    // False means either that the Login did not start or that it was still running when the wait
    // gave up. The document is captured as a pointer and must stay alive until the Login has
    // ended.
    if (!window.login([document] { return document; }, std::move(steps), nullptr)) return false;
    return testsupport::waitUntil([&] { return !window.loggingIn(); }, 60);
}

TEST_F(AccountManagerTest, LoginStoresWhatTheServiceDidNotRefuse) {
    ASSERT_TRUE(session().running()) << session().error();
    using Verdict = CBAccountCheck::Verdict;
    // One row per outcome. The two rows that store nothing must stay first: they expect no keyring
    // item for "gil", and from the "not checked" row on there is one. That row expects the status
    // "Logged in as gil. " followed by the not-checked text, "error 502" and the closing text.
    struct Case {
        const char* name;
        const char* userName;
        const char* password;
        bool connection;
        CBAccountCheck verdict;
        int checks;  // how often the service is asked
        std::string status;
        bool stored;
        bool signedIn;
    } cases[] = {
        {"no connection", "gil", "pw1", false, kAccepted, 0, "", false, false},
        {"refused", "gil", "wrong", true, {Verdict::Refused, {}}, 1, CBMyKwoAccount::kRefusedText, false, false},
        {"not checked",
         "gil",
         "pw2",
         true,
         {Verdict::Unchecked, "error 502"},
         1,
         std::string("Logged in as gil. ") + CBMyKwoAccount::kNotCheckedText + "error 502" +
             CBMyKwoAccount::kNotCheckedEnd,
         true,
         true},
        {"empty password", "gil", "", true, kAccepted, 0, CBMyKwoAccount::kIncompleteText, true, false},
        {"accepted", "gil", "right", true, kAccepted, 1, "Logged in as gil.", true, true},
    };
    for (const Case& c : cases) {
        // Removes the name an earlier row stored; otherwise the storedUserName() check could pass
        // or fail on that row's leftovers.
        platform::UserDefaults::standard().removeObjectForKey(CBAccountManager::kConnectUserNameKey);
        CBAccountManager manager;
        CBMyKwoAccount window(manager);
        window.userName = c.userName;
        window.password = c.password;
        int checks = 0;
        int alerts = 0;
        CBMyKwoAccount::LoginSteps steps = stepsAnswering(c.verdict, &checks);
        // Replaces the step that always passes with the row's own value. With false the service
        // must not be asked and connectionFailed must run once.
        steps.connectionOK = [&c] { return c.connection; };
        steps.connectionFailed = [&alerts] { ++alerts; };
        ASSERT_TRUE(window.login([this] { return document_.get(); }, std::move(steps), nullptr)) << c.name;
        EXPECT_TRUE(window.loggingIn()) << c.name << ": the window does not wait for the answer";
        EXPECT_EQ(window.statusText, CBMyKwoAccount::kCheckingText) << c.name;
        // This call has no document and no steps; it must be turned away because the first Login
        // is still running, and the checks below show that the first one ends undisturbed.
        EXPECT_FALSE(window.login([] { return nullptr; }, {}, nullptr)) << c.name << ": one Login at a time";
        ASSERT_TRUE(testsupport::waitUntil([&] { return !window.loggingIn(); }, 60)) << c.name;

        EXPECT_EQ(window.statusText, c.status) << c.name;
        // Expected to be 0 in two rows for different reasons: without a connection the Login stops
        // early, and with an empty password it is stored but there is nothing worth asking the
        // service.
        EXPECT_EQ(checks, c.checks) << c.name;
        EXPECT_EQ(alerts, c.connection ? 0 : 1) << c.name;
        EXPECT_EQ(manager.signedIn(), c.signedIn) << c.name;
        // Stored and signed in are separate results: the row with the empty password has a user
        // name in the manager yet is not signed in.
        EXPECT_EQ(manager.kwouserName().has_value(), c.stored) << c.name;
        EXPECT_EQ(storedUserName(), c.stored ? c.userName : "") << c.name;
        EXPECT_EQ(window.userName, c.userName) << c.name << ": the fields keep what was typed";
        SecretStore::Lookup item = SecretStore::findPassword(CBAccountManager::serviceName(), c.userName);
        if (c.stored) {
            EXPECT_EQ(item.password, c.password) << c.name;
        }
        // Earlier cases stored nothing, so the item is the one this case stored, if any.
        if (!c.stored) {
            EXPECT_NE(item.status, SecretStore::Status::Ok) << c.name;
        }
    }
}

// Run in a child process of its own: the process keeps the first session bus it talked to.
TEST_F(AccountManagerTest, WithoutASecretServiceThePasswordLastsForThisRunAndTheWindowSaysSo) {
    // This style runs the test binary anew for the child, so the child does not inherit a session
    // bus connection the parent may already have opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child are not seen by the parent, so the block ends by turning
    // HasFailure() into the exit code, 1 or 0, and the parent accepts just 0. The block logs in as
    // "ann", restarts to show that the name outlives the password, then lets "bob" fail the
    // connection test and checks that the stored name is still "ann".
    EXPECT_EXIT(
        {
            NoSecretService none;
            CBAccountManager manager;
            CBMyKwoAccount window(manager);
            window.awake(document_.get());
            bool shown = false;
            window.checkSecretStore([&shown] { shown = true; });
            EXPECT_TRUE(testsupport::waitUntil([&shown] { return shown; }, 60));
            EXPECT_EQ(window.statusText, CBMyKwoAccount::kKeptForThisRunText);

            window.userName = "ann";
            window.password = "run-only-pw";
            EXPECT_TRUE(loginAndWait(window, document_.get(), stepsAnswering(kAccepted)));
            EXPECT_TRUE(manager.signedIn());
            EXPECT_TRUE(manager.passwordKeptForThisRunOnly());
            EXPECT_EQ(window.statusText, std::string("Logged in as ann. ") + CBMyKwoAccount::kKeptForThisRunText);
            EXPECT_EQ(manager.credentials().value_or(CBAccountCredentials{}).password, "run-only-pw");
            EXPECT_TRUE(manager.retrieveLogin(document_.get())) << "kept for this run";
            EXPECT_EQ(manager.storedAccountName(document_.get()), "ann");

            std::unique_ptr<CBAccountManager> restarted = startAgain();
            EXPECT_FALSE(restarted->signedIn()) << "gone with the run";
            // The name is no secret: after the restart the window still shows it, with an empty password.
            CBMyKwoAccount reopened(*restarted);
            reopened.awake(document_.get());
            EXPECT_EQ(reopened.userName, "ann");
            EXPECT_EQ(reopened.password, "");
            EXPECT_TRUE(platform::UserDefaults::standard().synchronize().ok);
            EXPECT_EQ(filesContaining(home_, "run-only-pw"), std::vector<std::string>{});

            // A failed connection test stores nothing and keeps what was typed.
            CBAccountManager other;
            CBMyKwoAccount refused(other);
            refused.userName = "bob";
            refused.password = "pw";
            CBMyKwoAccount::LoginSteps offline = stepsAnswering(kAccepted);
            offline.connectionOK = [] { return false; };
            EXPECT_TRUE(loginAndWait(refused, document_.get(), offline));
            EXPECT_FALSE(other.signedIn());
            EXPECT_EQ(other.kwouserName(), std::nullopt);
            EXPECT_EQ(storedUserName(), "ann");
            EXPECT_EQ(refused.userName, "bob");
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A keyring that never answers: the window is never held up, and after the secret store's short wait the
// password is kept for this run and the window says so.
TEST_F(AccountManagerTest, ASecretStoreThatNeverAnswersHoldsNothingUpAndKeepsThePasswordForThisRun) {
    // As in the test before, the child has to start fresh so that the stalled session is the first
    // one it talks to.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::unique_ptr<SecretServiceSession> stalled = SecretServiceSession::stalled((home_ / "stalled").string());
            if (!stalled->running()) {
                // Printed in the child, where the parent's report would otherwise show just a
                // wrong exit code.
                ADD_FAILURE() << stalled->error();
                // Leaves through exit because the parent expects the child to end itself; code 1
                // makes the parent's check fail.
                std::exit(1);
            }
            CBAccountManager manager;
            CBMyKwoAccount window(manager);
            window.awake(document_.get());
            bool shown = false;
            window.checkSecretStore([&shown] { shown = true; });
            EXPECT_FALSE(shown) << "asked away from the main thread";
            // Each question waits at most the store's short time-out; the generous limits only catch a hang.
            EXPECT_TRUE(testsupport::waitUntil([&shown] { return shown; }, 60));
            EXPECT_EQ(window.statusText, CBMyKwoAccount::kKeptForThisRunText);

            window.userName = "ann";
            window.password = "stalled-pw";
            ASSERT_TRUE(window.login([this] { return document_.get(); }, stepsAnswering(kAccepted), nullptr));
            EXPECT_TRUE(window.loggingIn());
            EXPECT_TRUE(testsupport::waitUntil([&] { return !window.loggingIn(); }, 60));
            EXPECT_TRUE(manager.signedIn());
            EXPECT_EQ(window.statusText, std::string("Logged in as ann. ") + CBMyKwoAccount::kKeptForThisRunText);
            EXPECT_EQ(manager.credentials().value_or(CBAccountCredentials{}).password, "stalled-pw");
            // Known not to answer, the store is not asked again by the menu's question.
            EXPECT_EQ(manager.storedAccountName(document_.get()), "ann");
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AccountManagerTest, TheCloudMenuItemFollowsTheStoredAccountAndOpensItsPage) {
    ASSERT_TRUE(session().running()) << session().error();
    CBMovieApplicationDelegate delegate(std::make_shared<CBMovieRegistryRows>(), application_);
    // The delegate is given the application and no document, so the document must be added before
    // the menu item can reflect its account.
    application_.addDocument(document_);
    std::vector<std::string> opened;
    // The opener is static and holds a reference to the local list, so it is reset below before
    // the list goes out of scope.
    CBApplicationDelegate::setWebPageOpener([&](const std::string& url) { opened.push_back(url); });

    // A user name stored without its item counts as none.
    document_->setApplicationPreference(platform::Value("nobody-here"), CBAccountManager::kConnectUserNameKey);
    EXPECT_EQ(delegate.connectURLMenuItemTitle(), "What is KWO Cloud?");
    delegate.openConnectSite();

    // Logs in through the shared manager because the delegate was not handed one of its own. The
    // slash and question mark in the name are there to test how the page address is built.
    CBAccountManager::sharedManager().login(document_.get(), "ann/x?y", "pw");
    EXPECT_EQ(delegate.connectURLMenuItemTitle(), "View my collection in KWO Cloud");
    delegate.openConnectSite();
    CBApplicationDelegate::setWebPageOpener(nullptr);

    // The first entry comes from the call without an account, the second from the one after the
    // login. In the second, "/" became %2F and "?" became %3F, so the name stays a single path
    // segment and does not start a query.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://my.vantoria.example/",
                                                "https://cloud.vantoria.example/ann%2Fx%3Fy/movies"}));
}

}  // namespace
}  // namespace trovex
