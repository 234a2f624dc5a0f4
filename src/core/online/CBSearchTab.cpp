/*
 * Runs one tab of the add window: it takes a search's answer, turns it into outline rows, filters,
 * sorts and previews them, hands the chosen ones to the host's add queue and saves the list
 * between sessions. searchDidStart stores the request in theSearch_, and searchDidFinish accepts
 * an answer from that request alone, then drops it. Rows report back through
 * reloadOutlineviewForItem and showPreviewForItem, because the tab makes itself their owner; this
 * needs the tab to be held by a shared_ptr. Opening a row that is still fetching is put off in
 * pendingOpen_ until the row reports. Saving is refused after a restore that met an unreadable
 * archive.
 */
#include "core/online/CBSearchTab.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/browse/CBDetailsRenderer.h"
#include "core/browse/CBTemplateManager.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/online/CBAddWindowRules.h"
#include "core/online/CBCoreErrorReply.h"
#include "core/online/CBSearch.h"
#include "core/online/CBSearchMovie.h"
#include "core/online/CBSearchPreview.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/Exception.h"
#include "platform/MainQueue.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

namespace trovex {

namespace {

using platform::Value;
using Online = CBSearchResultMovieOnline;

// Null for a null pointer and for a row of another class, so callers test the answer before they
// use what only on-line rows have.
Online* online(const CBSearchResult::Ptr& result) { return dynamic_cast<Online*>(result.get()); }

// The text a detail column shows: strings as they are, numbers in decimal.
std::string detailText(const CBSearchResult& result, const std::string& key) {
    return result.detail(key).value_or(std::string());
}

}  // namespace

// A positive count wins over an error message: 1 gives "1 Result", 3 gives "3 Results", and 0
// gives the message, or "No Results" when that is empty.
std::string searchStatusText(int64_t count, const std::string& errorMessage) {
    if (count > 0) return std::to_string(count) + " Result" + (count == 1 ? "" : "s");
    return errorMessage.empty() ? "No Results" : errorMessage;
}

// The default covers every code without a case of its own, so a new search code shows the
// connection text until it gets a case here.
std::string failedSearchMessage(int32_t code) {
    switch (code) {
        case kSearchCancelled: return "Search cancelled";
        case kSearchTimedOut: return "Request timed out";
        case kSearchUndecodable: return "Search failed (Server error)";
        case kSearchNoRequest: return "Search failed (No request to send)";
        default: return "Search failed (No internet connection?)";
    }
}

// The fallback for hosts that have no such window: it only logs the barcode, accepts a null search
// and answers 0.
int64_t CBSearchTabHost::runSubmissionWindow(const std::shared_ptr<CBSearchMovie>& search) {
    CB_DEBUG("No missing-barcode window: " + (search ? search->barcode() : std::string()) + " is not submitted");
    return 0;
}

CBSearchTab::CBSearchTab(CBSearchTabHost& host) : host_(host) {}
CBSearchTab::~CBSearchTab() = default;

void CBSearchTab::performSearch() {
    throw platform::Exception("AbstractMethod", "!!!!!!!!!!!!!!!!!!!! performSearch: is an abstract method");
}

void CBSearchTab::configure() {
    showPreview(nullptr);
    searchResults_.clear();
    reloadOutlineView();
}

// Dropping theSearch_ also makes an answer that arrives after the window closed fail the
// comparison in searchDidFinish, so it cannot fill the list again.
void CBSearchTab::addWindowWillClose() {
    searchResults_.clear();
    unfilteredResults_.clear();
    theSearch_.reset();
    reloadOutlineView();
}

// Acts only on the tab's current request; for any other search the rows shown belong to something
// else and must stay. The outline is not reloaded here.
void CBSearchTab::removeLastSearch(const std::shared_ptr<CBSearch>& search) {
    if (!search || search != theSearch_) return;
    search->resetQueueSearch();
    theSearch_.reset();
    selectedSearchResult_.reset();
    searchResults_.clear();
    unfilteredResults_.clear();
}

void CBSearchTab::addSelected() { addResults(searchResults_); }

// A checked row is queued as a whole and its children are not looked at, so a checked movie with
// two checked editions gives one queue entry. With nothing checked, the selected row is taken
// instead. The host is told to start in either case, even if nothing was queued.
void CBSearchTab::addResults(const CBSearchResult::List& results) {
    int64_t counted = 0;
    for (const CBSearchResult::Ptr& result : results) {
        if (result->isChecked()) {
            host_.addToQueue(result);
            ++counted;
            continue;
        }
        // children() is the list filterResult leaves, so a checked edition that the database
        // filter hides is not queued.
        for (const CBSearchResult::Ptr& child : result->children())
            if (child->isChecked() && !child->shouldHideCheckBox()) {
                host_.addToQueue(child);
                ++counted;
            }
    }
    if (counted == 0) handOverSelectedRow();
    host_.startAdding();
}

// Uses only the first selected row, however many are selected. That entry can be null, since
// rowsUnder gives an empty list one null row.
void CBSearchTab::handOverSelectedRow() {
    if (!view_) return;
    std::vector<CBSearchResult::Ptr> selected = view_->selectedItems();
    if (selected.empty() || !selected.front()) return;
    if (selected.front()->shouldHideCheckBox())
        CB_DEBUG("The selected row cannot be added by itself");
    else
        host_.addToQueue(selected.front());
}

// From here on this is the one request whose answer counts; a request it replaces may still
// finish, but searchDidFinish ignores it.
void CBSearchTab::searchDidStart(const std::shared_ptr<CBSearch>& search) {
    theSearch_ = search;
    if (search) host_.searchDelegate()->searchDidStartSearching(search->searchDescription(), search);
}

void CBSearchTab::setOwnerOfAll(const CBSearchResult::List& results) {
    std::shared_ptr<CBSearchTab> self = shared_from_this();
    for (const CBSearchResult::Ptr& result : results)
        if (Online* row = online(result)) row->setOwnerForAll(self);
}

// Builds the single row that stands for a failed request. It has no check box, so it cannot be
// added, and it counts as loaded and retrieved. The message goes into "seriesIssue", and for an
// error reply of the service into "description" too.
CBSearchResult::Ptr CBSearchTab::makeErrorRow(const std::shared_ptr<CBSearch>& search, int32_t code,
                                              const std::string& message, bool errorReply) {
    auto row = std::make_shared<Online>();
    row->setTheSearch(search);
    // The row links its request weakly; the tab keeps it, so that the row's reload cell can run it again.
    failedSearch_ = search;
    row->setReturnCode(code);
    row->setIsLoadingCell(false);
    row->setShouldHideCheckBox(true);
    row->setIsLoaded(true);
    row->setRetrieved(true);
    row->setOwner(shared_from_this());
    row->setDetail("seriesIssue", message);
    if (errorReply) row->setDetail("description", message);
    return row;
}

void CBSearchTab::searchDidFinish(const std::shared_ptr<CBSearch>& search, int32_t returnCode) {
    // These two steps come before the check for a replaced request, so the busy display ends
    // whichever request answered.
    if (view_) view_->outlineBusyEnded();
    shouldShowSubmissionPanel_ = false;
    // A late answer of a replaced request changes nothing more.
    if (!search || search != theSearch_) return;
    isSearching_ = false;
    // Shows one row in place of the list and ends the request. Dropping theSearch_ does not
    // destroy the request, because makeErrorRow has put it in failedSearch_ for a retry.
    auto showOnly = [&](const CBSearchResult::Ptr& row) {
        searchResults_ = {row};
        unfilteredResults_ = {row};
        updateFilteredResults();
        reloadOutlineView();
        theSearch_.reset();
    };
    if (returnCode != kSearchDecoded) {
        showOnly(makeErrorRow(search, returnCode, failedSearchMessage(returnCode), false));
        return;
    }
    const std::string xml = search->resultXML().value_or(std::string());
    // The request itself succeeded, but the service may have answered with an error. The title for
    // its code is preferred; the message from the reply is used only when there is no title.
    if (CBSearch::isCoreV2ErrorResponse(xml)) {
        std::string message = CBSearch::popupTitleForCoreErrorCode(CBSearch::codeFromCoreV2Response(xml));
        if (message.empty()) message = CBSearch::messageFromCoreV2Response(xml);
        search->setSearchStatus(message);
        // Code 6 marks a row made from an error reply; isExpandable refuses to open such rows.
        showOnly(makeErrorRow(search, 6, message, true));
        return;
    }
    CBSearchResult::List parsed = search->searchResultsFromXML(xml, search->queryType(), search);
    if (parsed.empty()) {
        CB_DEBUG("*** Failed *** parsing XML response");
        theSearch_.reset();
        return;
    }
    setOwnerOfAll(parsed);
    // Gives the rows and their direct children the way back to the request, which
    // popupURLMessageForCoreErrorResult reads. The link is weak, so it does not keep the request
    // alive after theSearch_ is dropped below.
    for (const CBSearchResult::Ptr& result : parsed) {
        if (Online* row = online(result)) row->setTheSearch(search);
        for (const CBSearchResult::Ptr& child : result->children())
            if (Online* row = online(child)) row->setTheSearch(search);
    }
    // What is shown and counted from here on is the list that comes back, not the parsed one.
    CBSearchResult::List shown = addMoreResults(parsed);
    searchResults_ = shown;
    unfilteredResults_ = shown;
    updateFilteredResults();
    reloadOutlineView();
    // Rows without a check box cannot be added, so they do not count as results: a reply giving
    // only such rows has the status "No Results" or the search's error message.
    int64_t count = 0;
    for (const CBSearchResult::Ptr& result : shown)
        if (!result->shouldHideCheckBox()) count += getResultCount(*result);
    search->setSearchStatus(searchStatusText(count, search->errorMessage()));
    // didExpand asks theSearch_ whether the match was exact, by way of choosesFirstChildOnExpand,
    // so theSearch_ must not be dropped before this expansion.
    if (shown.size() == 1 && search->autoExpand() && view_) view_->expandItem(shown.front());
    // 51 is the query for a movie's editions; its first row fetches its details at once.
    if (search->queryType() == CBQueryType{51} && !shown.empty())
        if (Online* row = online(shown.front())) row->fetchResult();
    theSearch_.reset();
}

// Answers 0 unless the row's request still exists, its reply is an error of the service and the
// person chose the panel's special link. Without such a reply no panel is shown.
int32_t CBSearchTab::popupURLMessageForCoreErrorResult(const CBSearchResult& result) {
    auto* row = dynamic_cast<const CBSearchResultMovieOnline*>(&result);
    std::shared_ptr<CBSearch> search = row ? row->theSearch() : nullptr;
    if (!search || !search->resultXML() || !CBSearch::isCoreV2ErrorResponse(*search->resultXML())) return 0;
    CBURLMessage message = CBCoreErrorReply::panelFor(*search->resultXML());
    return CBMessageService::shared().runURLMessage(message) == kURLMessageSpecialLink ? kURLMessageSpecialLink : 0;
}

// Goes on to the account sheet only after the special link was chosen, and closes the add window
// first.
void CBSearchTab::showCoreErrorMessage(const CBSearchResult& result) {
    if (popupURLMessageForCoreErrorResult(result) != kURLMessageSpecialLink) return;
    host_.closeAddWindow();
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    if (seams.showAccountSheet)
        seams.showAccountSheet();
    else
        CB_DEBUG("The account sheet is not available");
}

// ---- The outline ----

CBSearchResult::List CBSearchTab::rowsUnder(const CBSearchResult* parent) const {
    // A null parent means the top level. An empty list there gives one null row, not no rows, so
    // code that receives rows must expect a null entry.
    if (!parent) return searchResults_.empty() ? CBSearchResult::List{nullptr} : searchResults_;
    // The row expects children that have not come yet: its loading row stands in for them, or
    // nothing if it has none.
    if (parent->hasChildren() && parent->children().empty())
        return parent->loadingChild() ? CBSearchResult::List{parent->loadingChild()} : CBSearchResult::List{};
    CBSearchResult::List rows;
    for (size_t i = 0; i < parent->filteredCount(); ++i)
        if (CBSearchResult::Ptr child = parent->resultAtIndex(i)) rows.push_back(child);
    return rows;
}

bool CBSearchTab::isExpandable(const CBSearchResult* item) const {
    return item && item->hasChildren() && item->returnCode() != 6;
}

// Only the "description" column has text, and only once the selected search has run: "None" when
// it has results, else the advice to change the criteria.
std::string CBSearchTab::placeholderText(const std::string& column) const {
    if (column != "description") return "";
    std::shared_ptr<CBSearch> search = selectedSearch();
    if (!search || !search->isSearched()) return "";
    if (!search->searchResults().empty()) return "None";
    return "No results found. Change the search criteria and try again.";
}

// The "None" row counts as checked exactly while the search has results and none of them is
// checked.
bool CBSearchTab::placeholderChecked() const {
    std::shared_ptr<CBSearch> search = selectedSearch();
    return search && search->isSearched() && !search->searchResults().empty() && search->numberOfCheckedResults() == 0;
}

std::string CBSearchTab::cellText(const CBSearchResult& item, const std::string& column) const {
    return detailText(item, column);
}

// The click row is not a result, so it is taken off the number: five children with a click row
// among them give 4. A row without children shows its "resultCount" detail, or 0 when that is
// missing or is no number.
int64_t CBSearchTab::badgeValue(const CBSearchResult& item) {
    if (!item.children().empty()) {
        int64_t count = static_cast<int64_t>(item.children().size());
        for (const CBSearchResult::Ptr& child : item.children())
            if (child->isClickRow()) return count - 1;
        return count;
    }
    return item.detail("resultCount") ? std::atoll(item.detail("resultCount")->c_str()) : 0;
}

// Starts from the unfiltered children each time, so rows hidden under one setting come back under
// another. Mode 1 keeps what is in the database, mode 2 what is not, and any other value keeps
// everything; click rows stay in every mode. With three children, one of them in the database,
// mode 2 shows two.
void CBSearchTab::filterResult(CBSearchResult& result) const {
    if (result.preFilterchildren().empty()) return;
    int64_t mode = platform::UserDefaults::standard().integerForKey("kPreferencesShowResultsInDatabase");
    CBSearchResult::List shown;
    for (const CBSearchResult::Ptr& child : result.preFilterchildren()) {
        bool keep = child->isClickRow() || (mode == 1 && child->existsInDatabase()) ||
                    (mode == 2 && !child->existsInDatabase()) || (mode != 1 && mode != 2);
        if (keep) shown.push_back(child);
    }
    // When the filter hides every child, the row also stops being expandable.
    result.setHasChildren(!shown.empty());
    result.setChildren(std::move(shown), false);
}

// Filters before the view reloads, so the view reads the new children. The selection is forgotten,
// since the selected row may no longer be shown.
void CBSearchTab::reloadOutlineView() {
    for (const CBSearchResult::Ptr& result : searchResults_) filterResult(*result);
    selectedSearchResult_.reset();
    if (view_) view_->reloadOutline();
    host_.resultsSelectionChanged();
}

CBSearchResult::Ptr CBSearchTab::firstCheckedResult(const CBSearchResult::List& results) {
    for (const CBSearchResult::Ptr& result : results) {
        if (!result) continue;
        if (!result->children().empty()) return firstCheckedResult(result->children());
        if (result->isChecked()) return result;
    }
    return nullptr;
}

// Looks for a row in three steps: the clicked one, then a checked one unless a search is running,
// then the first selected one. If none is found, nothing happens.
void CBSearchTab::doubleClicked() {
    CBSearchResult::Ptr row = view_ ? view_->clickedItem() : nullptr;
    if (!row) {
        if (!isSearching_) row = firstCheckedResult(searchResults_);
        if (!row && view_) {
            std::vector<CBSearchResult::Ptr> selected = view_->selectedItems();
            if (!selected.empty()) row = selected.front();
        }
    }
    if (!row) return;
    selectedSearchResult_ = row;
    openResult(row);
}

// A row with its details and return code 0 is previewed at once. An on-line row without them is
// asked to fetch, and the preview follows through showPreviewForItem.
void CBSearchTab::openResult(const CBSearchResult::Ptr& row) {
    Online* result = online(row);
    if (result && (!row->retrieved() || row->returnCode() != 0)) {
        // A row that is still fetching its editions fetches its details once they are in.
        if (result->isFetching()) {
            // reloadOutlineviewForItem picks this up when the row reports. Only one row can wait,
            // so opening another one replaces it.
            pendingOpen_ = row;
            return;
        }
        // Details arrive later and show their preview then; an error row stays as it is until retried.
        result->fetchResult();
    } else {
        showPreview(row.get());
    }
}

// An empty selection is passed on as null, for which showPreview shows its fallback page.
void CBSearchTab::selectionDidChange() {
    std::vector<CBSearchResult::Ptr> selected = view_ ? view_->selectedItems() : std::vector<CBSearchResult::Ptr>{};
    selectedSearchResult_ = selected.empty() ? nullptr : selected.front();
    if (view_) view_->setMenuEnabled(selectedSearchResult_ && !selectedSearchResult_->children().empty());
    showPreview(selectedSearchResult_.get());
    host_.resultsSelectionChanged();
}

void CBSearchTab::willExpand(const CBSearchResult::Ptr& item) {
    // A row that has yet to load needs this tab as its owner, since the owner is whom it tells
    // when its children arrive.
    if (Online* row = online(item); row && !item->isLoaded()) row->setOwner(shared_from_this());
}

void CBSearchTab::didExpand(const CBSearchResult::Ptr& item) {
    // The automatic choice is meant for a lone result; with several top-level rows, expanding one
    // checks nothing.
    if (searchResults_.size() != 1 || item != searchResults_.front()) return;
    // A box set's row stays the chosen one: checking its edition would add the set's edition as one plain movie
    // and drop the set, while the row itself offers to add the set's movies or the set as one entry.
    if (CBAddWindowRules::isBoxSet(*item)) return;
    if (choosesFirstChildOnExpand(*item) && !item->children().empty()) {
        // Done once per row: collapsing and expanding it again does not check an edition the
        // person has unchecked since.
        if (autoExpanded_.lock() == item) return;
        autoExpanded_ = item;
        CBSearchResult::Ptr child = item->children().front();
        child->setIsChecked(true);
        if (view_) view_->selectItem(child);
        if (Online* row = online(child)) row->fetchResult();
    }
}

// True for a row with a single child, or when the search still under way reports an exact match,
// whatever the number of children.
bool CBSearchTab::choosesFirstChildOnExpand(const CBSearchResult& item) const {
    return item.childrenCount() == 1 || (theSearch_ && theSearch_->isResultExactMatch());
}

void CBSearchTab::toggleChecked(const CBSearchResult::Ptr& item) {
    if (!item || item->shouldHideCheckBox()) return;
    item->setIsChecked(!item->isChecked());
    if (view_) view_->reloadItem(item.get());
    host_.resultsSelectionChanged();
}

// The first sort by a column is ascending, and each further one turns the direction round,
// remembered per column. Values compare as text, so "10" comes before "9", and a missing detail
// counts as empty and comes first when ascending. Rows with equal text keep their order.
void CBSearchTab::sortByColumn(const std::string& column) {
    auto known = lastSorts_.find(column);
    bool ascending = known == lastSorts_.end() ? true : !known->second;
    lastSorts_[column] = ascending;
    std::stable_sort(searchResults_.begin(), searchResults_.end(),
                     [&](const CBSearchResult::Ptr& a, const CBSearchResult::Ptr& b) {
                         std::string x = detailText(*a, column), y = detailText(*b, column);
                         return ascending ? x < y : y < x;
                     });
    // Reloads the view directly, because reloadOutlineView would also forget the selected row.
    if (view_) view_->reloadOutline();
}

// ---- Preview ----

void CBSearchTab::showPreviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item) {
    // Details that arrive for a row the person has left behind wait until it is chosen again: the preview
    // shows a selected row.
    if (view_) {
        std::vector<CBSearchResult::Ptr> selected = view_->selectedItems();
        // With nothing selected there is no other row to protect, so the arriving details are
        // shown.
        if (!selected.empty() && std::find(selected.begin(), selected.end(), item) == selected.end()) return;
    }
    showPreview(item.get());
}

// Needs a view and a preview template with a parent, else the page stays as it is. A row with
// details is rendered through the template; null or a row without details gets the fallback page,
// styled with the same template's style sheet.
void CBSearchTab::showPreview(const CBSearchResult* item) {
    if (!view_) return;
    const std::shared_ptr<const CBTemplateSubItem>& variant = CBTemplateManager::sharedManager().previewTemplate();
    if (!variant) return;
    const CBTemplateItem* base = variant->parent();
    if (!base) {
        CB_DEBUG("parentTemplate doesn't exist!");
        return;
    }
    if (item && item->detailXML()) {
        CBSearchPreview::DocumentParts parts{base->basePath(), base->xslFile(), variant->cssFile(), "", ""};
        // Without an open document the template texts and metadata stay empty, and the preview is
        // made all the same.
        if (CBDocument* document = host_.document()) {
            parts.templateTextXML = document->localizedTemplateTextXML().value_or("");
            parts.metadataXML = document->metadataXML().value_or("");
        }
        std::optional<std::string> text = CBSearchPreview::previewDocument(*item, "movie", parts);
        if (!text) return;  // details that do not parse keep the page shown
        std::string error;
        std::optional<CBDetailsPage> page = CBSearchPreview::previewRenderer().renderDocument(*text, *variant, &error);
        if (!page) {
            CB_DEBUG("The preview could not be made: " + error);
            return;
        }
        view_->showPreviewPage(*page);
        return;
    }
    view_->showPreviewPage(CBDetailsPage{
        CBSearchPreview::fallbackPage(item, variant->cssFile(), addNoResultsPreviewText(item)), base->basePath()});
}

std::vector<CBTemplateMenuItem> CBSearchTab::previewMenuItems() const {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    std::vector<CBTemplateMenuItem> menu = CBTemplateManager::sharedManager().templatesMenuWithType(
        "preview", defaults.stringForKey("kPreferencesDefaultPreviewTemplate").value_or(""),
        defaults.stringForKey("kPreferencesDefaultPreviewTemplateVariant").value_or(""));
    // The last entry is no template: it carries an action of its own.
    CBTemplateMenuItem findCover;
    findCover.title = "Find Cover Image";
    findCover.action = "searchImages:";
    menu.push_back(std::move(findCover));
    return menu;
}

void CBSearchTab::didSelectTemplate(std::shared_ptr<const CBTemplateSubItem> variant) {
    if (!variant) return;
    // The choice is stored before the pointer is moved into the manager on the next line; after
    // that, variant is empty.
    CBTemplateManager::storeChoice(*variant, "kPreferencesDefaultPreviewTemplate",
                                   "kPreferencesDefaultPreviewTemplateVariant");
    CBTemplateManager::sharedManager().setPreviewTemplate(std::move(variant));
    showPreview(selectedSearchResult_.get());
}

// ---- Results telling the tab ----

void CBSearchTab::reloadOutlineviewForItem(const std::shared_ptr<CBSearchResultMovieOnline>& item,
                                           bool clearSelectedItem) {
    if (clearSelectedItem) selectedSearchResult_.reset();
    // Must come before the view reloads the item, because newly arrived children are filtered only
    // here.
    if (item) filterResult(*item);
    if (item && pendingOpen_.lock() == item) {
        // After the row has finished handling its reply.
        std::weak_ptr<CBSearchTab> weakSelf = weak_from_this();
        std::weak_ptr<CBSearchResult> weakItem = item;
        platform::MainQueue::async([weakSelf, weakItem] {
            std::shared_ptr<CBSearchTab> self = weakSelf.lock();
            CBSearchResult::Ptr row = weakItem.lock();
            // Checked again because this runs in a later turn: the tab or row may be gone, another
            // row may be waiting by now, or this one may be fetching again.
            if (!self || !row || self->pendingOpen_.lock() != row || online(row)->isFetching()) return;
            // Cleared before opening, since openResult may set it anew.
            self->pendingOpen_.reset();
            self->openResult(row);
        });
    }
    // The same delay for a row waiting to be expanded, which then goes through willExpand again.
    if (item && pendingExpand_.lock() == item) {
        std::weak_ptr<CBSearchTab> weakSelf = weak_from_this();
        std::weak_ptr<CBSearchResult> weakItem = item;
        platform::MainQueue::async([weakSelf, weakItem] {
            std::shared_ptr<CBSearchTab> self = weakSelf.lock();
            CBSearchResult::Ptr row = weakItem.lock();
            if (!self || !row || self->pendingExpand_.lock() != row || online(row)->isFetching()) return;
            self->pendingExpand_.reset();
            self->willExpand(row);
        });
    }
    if (view_) view_->reloadItem(item.get());
    // A row's own report (its details, a retry's answer) ends the tab's search, but not a request of the tab
    // still running: a queue run's next request has begun by the time the last one's first row takes its reply.
    if (!theSearch_ || !theSearch_->isSearching()) isSearching_ = false;
    if (view_) view_->outlineBusyEnded();
    host_.resultsSelectionChanged();
}

// ---- Persistence ----

std::optional<std::string> CBSearchTab::archivePath(const std::string& suffix) const {
    // Without a support folder there is no path; saveSearchQueue then counts as done and
    // restoreSearchQueue does nothing. Each tab has its own two files, named after tabName with
    // "_search" and "_results".
    std::optional<std::string> folder = CBApplication::shared().supportFolder();
    if (!folder) return std::nullopt;
    return (std::filesystem::path(*folder) / (tabName() + "_" + suffix + ".kwo")).string();
}

namespace {

// A keyed archive leaves out what is nil; a property list cannot hold it.
Value withoutNulls(const Value& value) {
    if (value.isDictionary()) {
        Value::Dictionary out;
        for (const auto& [key, entry] : value.dictionary())
            if (!entry.isNull()) out[key] = withoutNulls(entry);
        return Value(std::move(out));
    }
    if (value.isArray()) {
        Value::Array out;
        for (const Value& entry : value.array())
            if (!entry.isNull()) out.push_back(withoutNulls(entry));
        return Value(std::move(out));
    }
    return value;
}

}  // namespace

// Keeps the order of the rows and leaves out those that are not on-line rows.
Value CBSearchTab::archiveOfResults(const CBSearchResult::List& results) {
    Value::Array array;
    for (const CBSearchResult::Ptr& result : results)
        if (Online* row = online(result)) {
            Value::Dictionary archive;
            row->encodeWithCoder(archive);
            array.push_back(withoutNulls(Value(std::move(archive))));
        }
    return Value(std::move(array));
}

// Forgiving about its input: anything but an array gives an empty list, and entries that are no
// dictionary or give no row are skipped.
CBSearchResult::List CBSearchTab::resultsOfArchive(const Value& archive) {
    CBSearchResult::List results;
    if (!archive.isArray()) return results;
    for (const Value& entry : archive.array())
        if (entry.isDictionary())
            if (CBSearchResult::Ptr row = Online::initWithCoder(entry.dictionary())) results.push_back(row);
    return results;
}

// No search gives an empty dictionary, which searchOfArchive reads back as no search. Writing it
// also replaces a search saved earlier.
Value CBSearchTab::archiveOfSearch(const std::shared_ptr<CBSearch>& search) {
    Value::Dictionary archive;
    if (search) search->encodeWithCoder(archive);
    return withoutNulls(Value(std::move(archive)));
}

std::shared_ptr<CBSearch> CBSearchTab::searchOfArchive(const Value& archive,
                                                       const std::shared_ptr<CBSearchDelegate>& delegate) {
    if (!archive.isDictionary() || archive.dictionary().empty()) return nullptr;
    const Value::Dictionary& dictionary = archive.dictionary();
    // The type is read ahead of the rest, because the search object is created for a type before
    // it decodes its other values. An archive without one counts as a plain search.
    auto type = dictionary.find("queryType");
    CBQueryType queryType =
        type == dictionary.end() ? CBQueryType::Search : static_cast<CBQueryType>(type->second.integerValue());
    std::shared_ptr<CBSearchMovie> search = CBSearchMovie::newSearchWithType(queryType, {});
    search->initWithCoder(dictionary, delegate);
    return search;
}

// Remembers the first unreadable archive, which makes saveSearchQueue leave both files alone. The
// old note is cleared first, so a later restore without such a failure allows saving again.
void CBSearchTab::noteArchiveReads(std::initializer_list<const platform::PropertyList::ReadResult*> reads) {
    archivesLeftUnread_.reset();
    for (const platform::PropertyList::ReadResult* read : reads)
        if (read->status == platform::PropertyList::ReadStatus::Unreadable) {
            archivesLeftUnread_ = read->error;
            CB_DEBUG("The add window's saved searches are left as they are: " + read->error);
            return;
        }
}

// The reason is filled in only when the answer is true and the caller passed a place for it.
bool CBSearchTab::keptUnwritten(std::string* reason) const {
    if (!archivesLeftUnread_) return false;
    if (reason)
        *reason = *archivesLeftUnread_ + ". It could not be read when the window opened, so it is left as it is";
    return true;
}

bool CBSearchTab::saveSearchQueue(std::string* reason) {
    std::optional<std::string> searchPath = archivePath("search");
    std::optional<std::string> resultsPath = archivePath("results");
    if (!searchPath || !resultsPath) return true;
    if (keptUnwritten(reason)) return false;
    platform::PropertyList::WriteResult written =
        platform::PropertyList::writeToFile(archiveOfSearch(theSearch_), *searchPath);
    // The results are written only after the search was, so a failure there leaves the saved
    // results untouched, and the first error is the one reported.
    if (written.ok()) written = platform::PropertyList::writeToFile(archiveOfResults(searchResults_), *resultsPath);
    if (written.ok()) return true;
    CB_DEBUG("The search tab's list could not be saved: " + written.error);
    if (reason) *reason = written.error;
    return false;
}

void CBSearchTab::restoreSearchQueue() {
    std::optional<std::string> searchPath = archivePath("search");
    std::optional<std::string> resultsPath = archivePath("results");
    if (!searchPath || !resultsPath) return;
    platform::PropertyList::ReadResult search = platform::PropertyList::readFromFile(*searchPath);
    platform::PropertyList::ReadResult results = platform::PropertyList::readFromFile(*resultsPath);
    // Noted at once, while both outcomes are at hand: a file that fails to read leaves an empty
    // list here, and the note keeps a later save from writing that over it.
    noteArchiveReads({&search, &results});
    theSearch_ = search.ok() ? searchOfArchive(search.value, host_.searchDelegate()) : nullptr;
    searchResults_ = results.ok() ? resultsOfArchive(results.value) : CBSearchResult::List{};
    // Restored rows need this tab as owner before they can report to it.
    setOwnerOfAll(searchResults_);
    unfilteredResults_ = searchResults_;
    reloadOutlineView();
}

}  // namespace trovex
