// What runs after a database has opened: the background preload, the main thread's continuation, the
// post-loading repairs and the rebuild of the search texts.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <utility>

#include "core/document/CBApplication.h"
#include "core/document/CBApplicationDelegate.h"
#include "core/document/CBDocument.h"
#include "core/document/CBDocumentSupport.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/registry/CBAbstractMethod.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/NumberText.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "platform/UserDefaults.h"
#include "platform/store/FetchRequest.h"

namespace trovex {

namespace fs = std::filesystem;
using platform::Value;

namespace {

constexpr const char* kCheckForOldSearchStrings = "kCheckForOldSearchStrings";
constexpr const char* kPreferencesHideAlphabetBar = "kPreferencesHideAlphabetBar";

using CBDocumentSupport::systemLog;

// The preload's fetches: each entity's objects into the store's cache. Runs on the preload thread.
void prefetch(const std::shared_ptr<platform::ManagedObjectContext>& context, const std::vector<std::string>& names,
              const CBDocument& document) {
    for (const std::string& name : names) {
        try {
            if (!context->coordinator()->model().entity(name)) {
                systemLog("Entity with name " + name + " does not exist!");
            } else {
                platform::StoreError error;
                (void)context->executeFetchRequest(platform::FetchRequest(name), &error);
                if (error.code != platform::StoreError::None)
                    systemLog("Error prefetching: " + error.message + " => " + error.key);
            }
        } catch (const platform::Exception& e) {
            systemLog("Exception caught " + e.name() + ": " + e.reason());
        } catch (const std::exception& e) {
            systemLog(std::string("Exception caught: ") + e.what());
        }
        if (document.shouldStopPreloading()) break;
    }
}

}  // namespace

int64_t CBDocument::previousDatabaseVersion() const {
    const std::string& text = prevDBVersion_;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : static_cast<int64_t>(value);
}

void CBDocument::initCoreDataCache() {
    std::vector<std::string> names = entitiesToLoadToCache();
    // The side context is made here, on the main thread, and then used by the preload thread alone.
    std::shared_ptr<platform::ManagedObjectContext> context;
    if (!names.empty()) context = managedObjectContextFromMainStore();
    std::weak_ptr<CBDocument> weak = weak_from_this();
    listLoadingPending_ = true;
    startPreload([this, context, names, weak]() mutable {
        CB_DEBUG("Lock acquired");
        if (context) prefetch(context, names, *this);
        context.reset();
        CB_DEBUG("Lock released");
        platform::MainQueue::async([weak] {
            std::shared_ptr<CBDocument> document = weak.lock();
            if (document && !document->isClosed()) document->continueInitCoreDataWhenWindowIsShown();
        });
    });
}

void CBDocument::continueInitCoreDataWhenWindowIsShown() {
    if (holdingForWindow_)
        continuationHeld_ = true;
    else
        continueInitCoreData();
}

void CBDocument::windowIsShown() {
    holdingForWindow_ = false;
    if (std::exchange(continuationHeld_, false) && !closed_) continueInitCoreData();
}

void CBDocument::continueInitCoreData() {
    if (closed_) return;
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // The registries and the items' values find the database's user-defined fields in the delegate's list.
    if (CBApplicationDelegate* d = delegate();
        d && !d->userDefinedFields().loadUserDefinedFields(*managedObjectContext()))
        CB_DEBUG("The user-defined fields could not be read from the database");
    if (seams.loadUserDefinedFields) seams.loadUserDefinedFields();
    performPostLoadingProcessing();
    // The window builds its list once the search texts are there.
    whenSearchStringsAreReady([this] {
        listLoadingPending_ = false;
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        if (seams.mainWindowDidLoadDatabase) seams.mainWindowDidLoadDatabase();
        if (platform::UserDefaults::standard().integerForKey(kPreferencesHideAlphabetBar) == 1 && seams.showAlphabetBar)
            seams.showAlphabetBar(false);
    });
}

void CBDocument::whenSearchStringsAreReady(std::function<void()> next) {
    if (regenerating_)
        afterRegenerating_.push_back(std::move(next));
    else if (next)
        next();
}

void CBDocument::performPostLoadingProcessing() {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.resolveIconImages) seams.resolveIconImages(*managedObjectContext());

    auto started = std::chrono::steady_clock::now();
    std::optional<Value::Dictionary> captions;
    CBApplicationDelegate* d = delegate();
    if (std::optional<std::string> support = application_.supportFolder(); support && d) {
        std::string file =
            (fs::path(*support) / (platform::Text::toLower(d->applicationName()) + "_fieldnames.kwo")).string();
        std::error_code ec;
        if (fs::exists(file, ec)) {
            platform::PropertyList::ReadResult read = platform::PropertyList::readFromFile(file);
            if (read.ok() && read.value.isDictionary()) captions = read.value.dictionary();
        }
    }
    if (captions && previousDatabaseVersion() < getUDFDBVersion()) {
        std::vector<Value> arguments{Value(*captions)};
        for (const platform::ManagedObjectPtr& item : allRootObjects())
            if (item->respondsToSelector("migrateOldUserFields:")) item->perform("migrateOldUserFields:", arguments);
        removeOldUserFields(*captions);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    systemLog("Loading user defined values took;" + platform::fixedText(seconds, 5));

    // The version's steps are saved before anything records them done, and before the rebuild starts.
    saveConversionSteps();

    // The rebuild sets kCheckForOldSearchStrings after its last chunk. Its mark is in the preferences file: when
    // that could not be read, the rebuild waits for an opening that can read it.
    if (!preferencesLeftUnread() && !preferenceForKey(kCheckForOldSearchStrings).boolValue())
        regenerateSearchStringsWithAlert(false);
}

void CBDocument::regenerateSearchStringsWithAlert(bool alert) {
    if (alert) {
        CBAlert question;
        question.message = "Regenerating Search Strings";
        question.informativeText = "Regenerating search strings could take a few minutes. Do you want to proceed?";
        question.buttons = {"Yes", "Cancel"};
        if (CBMessageService::shared().runAlert(question) != 0) return;
    }
    regenerateSearchStrings();
}

void CBDocument::regenerateSearchStrings() {
    if (regenerating_) return;
    regenerating_ = true;
    setPreference(Value(false), kCheckForOldSearchStrings);
    (void)savePreferencesToFile();  // a failure is logged and told
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.showRegenerateStringsWindow) seams.showRegenerateStringsWindow(true);
    emptyAllSearchStrings();
    generateSearchStrings();
}

void CBDocument::emptyAllSearchStrings() {
    platform::ManagedObjectContext& context = *managedObjectContext();
    if (!context.coordinator()->model().entity("SearchString")) return;
    for (const platform::ManagedObjectPtr& text : context.objectsOfEntity("SearchString")) context.deleteObject(*text);
    size_t left = context.objectsOfEntity("SearchString").size();
    if (left > 0)
        systemLog("Something went wrong cleaning the search strings. Not all strings have been removed: " +
                  std::to_string(left) + " left");
}

void CBDocument::generateSearchStrings() {
    regenerateItems_ = allRootObjects();
    bool nothingToDo = regenerateItems_.empty();
    if (!nothingToDo) {
        const platform::EntityDescription& entity = regenerateItems_.front()->entity();
        nothingToDo =
            entity.hasRelationship("SearchString") && !regenerateItems_.front()->valueForKey("SearchString").isNull();
    }
    if (nothingToDo) regenerateItems_.clear();
    // Each chunk is its own main-queue turn: the progress window repaints in between, and a close in between
    // stops the rebuild.
    std::weak_ptr<CBDocument> weak = weak_from_this();
    // The queued turn holds the step; the step itself holds itself only weakly, so nothing is left behind.
    auto step = std::make_shared<std::function<void(size_t)>>();
    std::weak_ptr<std::function<void(size_t)>> weakStep = step;
    *step = [weak, weakStep](size_t next) {
        std::shared_ptr<CBDocument> self = weak.lock();
        if (!self) return;
        CBSubsystemSeams& seams = CBSubsystemSeams::shared();
        if (self->closed_ || !self->regenerating_) return;
        std::vector<platform::ManagedObjectPtr>& items = self->regenerateItems_;
        size_t end = std::min(items.size(), next + kSearchStringsChunk);
        for (size_t i = next; i < end; ++i) {
            if (items[i]->respondsToSelector("updateSearchField")) items[i]->perform("updateSearchField");
            self->regenerateStringsProgress_ = static_cast<double>(i) / static_cast<double>(items.size());
        }
        if (end > next && seams.setRegenerateStringsProgress)
            seams.setRegenerateStringsProgress(self->regenerateStringsProgress_);
        if (end < items.size()) {
            if (auto again = weakStep.lock()) platform::MainQueue::async([again, end] { (*again)(end); });
            return;
        }
        self->finishRegeneratingSearchStrings(!items.empty());
    };
    platform::MainQueue::async([step] { (*step)(0); });
}

void CBDocument::stopRegeneratingSearchStrings() {
    if (!regenerating_) return;
    regenerating_ = false;
    regenerateItems_.clear();
    afterRegenerating_.clear();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.showRegenerateStringsWindow) seams.showRegenerateStringsWindow(false);
}

void CBDocument::finishRegeneratingSearchStrings(bool save) {
    regenerateItems_.clear();
    CBDocumentError error;
    // A failed save of the store is logged by the save itself; a read-only database was announced at opening.
    if (save && !saveDocument(&error) && error.code != CBDocumentError::SaveFailed &&
        error.code != CBDocumentError::ReadOnly)
        systemLog("Save error: " + error.message);
    setPreference(Value(true), kCheckForOldSearchStrings);
    (void)savePreferencesToFile();  // a failure is logged and told
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.showRegenerateStringsWindow) seams.showRegenerateStringsWindow(false);
    regenerating_ = false;
    std::vector<std::function<void()>> next = std::move(afterRegenerating_);
    afterRegenerating_.clear();
    for (std::function<void()>& step : next)
        if (step) step();
}

std::vector<platform::ManagedObjectPtr> CBDocument::getCollections() {
    CBAbstractMethod::raise("-[CBDocument getCollections]");
}

}  // namespace trovex
