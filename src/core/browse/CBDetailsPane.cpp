/*
 * Shows the details page of the selected item, decides which local files that page may load, and
 * carries out what its links ask for. showDetailsForCollectible renders the page and records the
 * item and folder it belongs to; resourcePath and act rely on that record, and act compares it
 * with the list's selection before it changes anything. Changes to Seen It and ratings go into the
 * item, are saved, and then the page and list are refreshed. The rating pop-up spans several
 * calls: it remembers its own item from opening until commitRating.
 */
#include "core/browse/CBDetailsPane.h"

#include <filesystem>
#include <system_error>
#include <typeinfo>

#include "core/browse/CBDetailsRenderer.h"
#include "core/document/CBApplication.h"
#include "core/document/CBDocument.h"
#include "core/document/CBFailureAlerts.h"
#include "core/document/CBSubsystemSeams.h"
#include "core/model/CBCollectible.h"
#include "core/model/CBLinkMovie.h"
#include "core/moviemodel/CBBoxset.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBFileOpener.h"
#include "core/moviemodel/CBMovie.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "core/support/CBResources.h"
#include "platform/Date.h"
#include "platform/DateFormat.h"
#include "platform/FileURL.h"
#include "platform/UserDefaults.h"
#include "platform/store/StoreError.h"

namespace trovex {

namespace {

namespace fs = std::filesystem;

using K = CBDetailsLinkKind;

// A movie exactly, not a subclass: the movie rows act only on such items.
CBMovie* exactMovie(CBCollectible* item) {
    // The null test must come first, since typeid on a dereferenced null pointer throws.
    return item && typeid(*item) == typeid(CBMovie) ? static_cast<CBMovie*>(item) : nullptr;
}

// A collectible stands for itself; another item is traced to the collectible in its "mainParent"
// value, or to null when that holds none.
CBCollectible* mainParentOf(CBItem* item) {
    if (!item) return nullptr;
    if (auto* collectible = dynamic_cast<CBCollectible*>(item)) return collectible;
    return item->valueForKey("mainParent").objectAs<CBCollectible>().get();
}

std::string canonical(const std::string& path) {
    // Links and ".." are resolved in the part of the path that exists, and the rest may be
    // missing. When that fails, the path is only tidied as text. Paths are compared in this form
    // so that two spellings of one file match.
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::path(path), ec);
    return ec ? fs::path(path).lexically_normal().string() : out.string();
}

// The path must already be canonical; only the folder is made so here.
bool isBelow(const std::string& path, std::string folder) {
    if (folder.empty()) return false;
    folder = canonical(folder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The slash after the folder name matters: "/a/covers2/x.jpg" begins with "/a/covers" but is
    // not below it. The folder itself does not count as below either.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first colon. "http:"
// has one; "covers/a:b.jpg" has none, because the slash comes before the colon.
bool hasScheme(std::string_view address) {
    size_t colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = address[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

bool isFileScheme(std::string_view address) {
    // Other spellings such as "File:" are not taken here; resourcePath then sees them as a foreign
    // scheme and refuses them.
    return address.size() >= 5 && (address.substr(0, 5) == "file:" || address.substr(0, 5) == "FILE:");
}

void toggleSeenIt(CBItem& item) {
    platform::Value seen = item.valueForKey("SeenIt");
    // A value never set counts as not seen, so the first click sets it to true.
    item.setValueForKey(platform::Value(seen.isNull() || !seen.boolValue()), "SeenIt");
}

}  // namespace

CBDetailsPane::CBDetailsPane(CBDetailsView& view, CBDetailsPaneHost& host, CBTemplateManager& templates)
    : view_(view), host_(host), templates_(templates), renderer_(std::make_unique<CBDetailsRenderer>()) {}

CBDetailsPane::~CBDetailsPane() = default;

// ---------------------------------------------------------------------------------------------------------------
// What is shown

CBCollectible* CBDetailsPane::currentSelectedCollectible() const {
    // Null when nothing is shown, as the cast of a null pointer gives null.
    return dynamic_cast<CBCollectible*>(current_.get());
}

// The delegate of the document's application goes before the shared one. The result can be null,
// so callers test it.
CBApplicationDelegate* CBDetailsPane::applicationDelegate() const {
    CBDocument* document = host_.document();
    return document && document->application().delegate() ? document->application().delegate()
                                                          : CBApplicationDelegate::shared();
}

// This is the list's selection, while currentSelectedCollectible is the item on the page; the two
// can differ until the page is refreshed.
CBCollectible* CBDetailsPane::lastSelectedMainParent() const { return mainParentOf(host_.lastSelectedObject()); }

void CBDetailsPane::showDetailsForCollectible(CBItem* item) {
    const std::shared_ptr<const CBTemplateSubItem>& variant = templates_.detailsTemplate();
    CBDocument* document = host_.document();
    if (!variant || !document) return;
    CBCollectible* shown = mainParentOf(item);
    // A removed item, still held by a showing asked for before its removal, is shown as no item.
    if (shown && (shown->isDeleted() || !shown->managedObjectContext())) shown = nullptr;
    if (!shown) {
        // The empty page takes its base folder from the variant's parent, so without one the old
        // page stays.
        if (!variant->parent()) return;
        current_.reset();
        shownFolder_ = variant->parent()->basePath();
        view_.showDetailsPage(CBDetailsRenderer::emptyPage(*variant));
        return;
    }
    platform::Value searchPreference = document->applicationPreferenceForKey("kPreferencesSearchString");
    // The search text is handed to the renderer only while the stored search preference is a
    // non-empty string; otherwise an empty text is passed.
    bool searching = searchPreference.isString() && !searchPreference.string().empty();
    std::string error;
    std::optional<CBDetailsPage> page =
        renderer_->render(*shown, *variant, searching ? currentSearchString_ : std::string(), &error);
    if (!page) {
        // Never the page of the item shown before: the person reads there why this one's cannot be made.
        CB_DEBUG("Details not shown: " + error);
        page = CBDetailsRenderer::failurePage(*variant, shown->title(), error);
    }
    // Item and folder are recorded before the page is handed over, so that resourcePath judges the
    // page's addresses by them and not by those of the page before. A failure page records its
    // item as well.
    current_ = shown->as<platform::ManagedObject>();
    shownFolder_ = page->baseFolder;
    view_.showDetailsPage(*page);
}

// Starts from the list's selection, not from the item on the page, so a refresh also catches up
// with a selection that has moved.
void CBDetailsPane::refreshTemplate() { showDetailsForCollectible(host_.lastSelectedObject()); }

void CBDetailsPane::didSelectTemplate(std::shared_ptr<const CBTemplateSubItem> variant) {
    if (!variant) return;
    // The choice is stored while variant still holds the template; after the move below it must
    // not be dereferenced.
    CBTemplateManager::storeChoice(*variant, "kPreferencesDefaultDetailTemplate",
                                   "kPreferencesDefaultDetailTemplateVariant");
    templates_.setDetailsTemplate(std::move(variant));
    refreshTemplate();
    host_.rebuildTemplateMenus();
}

std::vector<CBTemplateMenuItem> CBDetailsPane::contextMenuItems() const {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    CBTemplateMenuItem templates;
    templates.title = "Templates for Details View";
    // The stored template and variant names go along with the submenu; a preference that is not
    // set is passed as empty text.
    templates_.addTemplatesToMenu(templates.submenu, "view",
                                  defaults.stringForKey("kPreferencesDefaultDetailTemplate").value_or(""),
                                  defaults.stringForKey("kPreferencesDefaultDetailTemplateVariant").value_or(""));
    CBTemplateMenuItem refresh;
    refresh.title = "Refresh Template";
    refresh.action = "refreshTemplate:";
    CBTemplateMenuItem findCover;
    findCover.title = "Find Cover Image";
    findCover.action = "searchImages:";
    return {templates, refresh, findCover};
}

// ---------------------------------------------------------------------------------------------------------------
// What the page may load

std::optional<std::string> CBDetailsPane::resourcePath(std::string_view address) const {
    // Turns an address into a local path and returns it only if the page may load that file; every
    // refusal is an empty result. With the shown folder "/t/base", "img/My%20Film.png?v=2" becomes
    // "/t/base/img/My Film.png", which lies below that folder and is allowed.
    std::string path;
    if (isFileScheme(address)) {
        std::optional<std::string> local = platform::FileURL::toPath(address.substr(0, address.find_first_of("?#")));
        if (!local) return std::nullopt;
        path = *local;
    } else if (hasScheme(address)) {
        return std::nullopt;
    } else {
        // The page's addresses are written escaped (spaces as %20), as a URL's path.
        std::string decoded = CBDetailsLinks::percentDecoded(address.substr(0, address.find_first_of("?#")));
        if (!decoded.empty() && decoded.front() == '/') {
            path = decoded;
        } else {
            // A relative address has nothing to start from before a page with a folder was shown.
            if (shownFolder_.empty()) return std::nullopt;
            path = (fs::path(shownFolder_) / decoded).string();
        }
    }
    // This must come before the folder test: only after ".." and links are resolved does the
    // beginning of the path tell where the file really lies.
    path = canonical(path);
    std::vector<std::string> folders{shownFolder_, CBResources::iconsFolder(), CBResources::resourcePath("flags")};
    if (CBDocument* document = host_.document()) folders.push_back(document->internalCoverDirectory());
    for (const std::string& folder : folders)
        if (isBelow(path, folder)) return path;
    // Images of the shown item may lie outside these folders, for example a cover linked where it
    // was dropped. They are allowed by exact path only, so their neighbours in the same folder are
    // not.
    if (const CBCollectible* item = currentSelectedCollectible()) {
        for (const std::optional<std::string>& cover :
             {item->frontCoverImageLocation(), item->backCoverImageLocation(), item->moviePosterImageLocation(),
              item->backdropImageLocation()}) {
            if (cover && !cover->empty() && canonical(*cover) == path) return path;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------------
// What a click does

CBDetailsLink CBDetailsPane::linkClicked(std::string_view address) {
    CBDetailsLinks::ClickedAddress clicked = CBDetailsLinks::splitClickedAddress(address);
    if (clicked.link) CB_DEBUG("URL: " + *clicked.link);
    // The movie rows are always tried here; whether the item is a movie is decided in act, which
    // ignores those commands for other items.
    CBDetailsLink link = CBDetailsLinks::classify(clicked.link, clicked.image);
    act(link);
    return link;
}

bool CBDetailsPane::isOwnLinkPath(const std::string& path) const {
    // Subclasses of CBMovie count here, unlike in exactMovie, because OpenLocal is not limited to
    // plain movies.
    const CBMovie* movie = dynamic_cast<const CBMovie*>(lastSelectedMainParent());
    if (!movie) return false;
    std::string wanted = canonical(path);
    auto same = [&](const std::string& url) {
        std::optional<std::string> local = platform::FileURL::toPath(url);
        // Both sides are compared in canonical form, so a different spelling of the same path
        // still matches. A link without a local path never does.
        return local && !local->empty() && canonical(*local) == wanted;
    };
    for (const CBLinkMovie* link : movie->localLinks())
        if (same(link->url())) return true;
    for (const CBDisc* disc : movie->discs())
        for (const CBEpisode* episode : disc->episodes())
            if (same(episode->movieUrl())) return true;
    return false;
}

void CBDetailsPane::saveMainContext() {
    CBDocument* document = host_.document();
    if (!document) return;
    platform::StoreError error;
    // Saves the context directly and returns nothing, so callers go on to refresh even after a
    // failure.
    if (!document->managedObjectContext()->save(&error)) {
        CB_DEBUG("Save error: " + CBApplicationDelegate::detailedErrorString(error));
        CB_DEBUG("Unresolved error " + error.message + ", " + error.key);
        // The person's mark or rating stays pending: they must know it is not stored.
        CBFailureAlerts::tellSaveFailure(error);
    }
}

void CBDetailsPane::selectAfterReload(CBCollectible* item) {
    CBDocument* document = host_.document();
    // The item is noted before the reload so that it is already in the document's list when the
    // views are rebuilt. Without an item only the reload happens.
    if (document && item) document->lastCollectiblesToSelect().push_back(item->as<platform::ManagedObject>());
    host_.reloadOutlineView();
}

// Carries out one classified link. The selection check comes first for commands that concern an
// item, then each case tests for itself what it needs, such as an exact movie, a document or a box
// set, and returns without effect when that is missing.
void CBDetailsPane::act(const CBDetailsLink& link) {
    CBSubsystemSeams& seams = CBSubsystemSeams::shared();
    // A link acts on the item its page shows, which is the list's selection; a page not (yet) replaced after the
    // selection moved, or one shown before the item was removed, acts on nothing. A web address is the page's own.
    if (link.kind != K::None && link.kind != K::OpenWeb && currentSelectedCollectible() != lastSelectedMainParent()) {
        CB_DEBUG("Link not followed: the page shows another item than the one selected");
        CBAlert refused;
        refused.message = "The link was not followed";
        refused.informativeText = lastSelectedMainParent()
                                      ? "The page shows another item than the one selected. Look at the page again "
                                        "once it shows the selected item."
                                      : "The page shows an item that is not selected. Select the item in the list, "
                                        "then use the link again.";
        refused.buttons = {"OK"};
        refused.style = CBAlertStyle::Warning;
        (void)CBMessageService::shared().runAlert(refused);
        return;
    }
    // Null for other kinds of items, which is how the movie commands below are ignored for them.
    CBMovie* movie = exactMovie(lastSelectedMainParent());
    switch (link.kind) {
        case K::None: return;
        case K::EpisodeImage:
        case K::PersonImage:
            // Both image commands share this code, but the episode image is a movie command and
            // needs an exact movie.
            if (link.kind == K::EpisodeImage && !movie) return;
            if (seams.showSingleImagePopup) {
                seams.showSingleImagePopup(link.argument);
            } else {
                CB_DEBUG("No image pop-up yet: " + link.argument);
            }
            return;
        case K::PlayAll: {
            // A file that cannot be opened (a drive not connected) is told, as Play in the toolbar tells it.
            std::vector<CBLinkMovie*> files = movie ? movie->filesArrayWithTypeID(2) : std::vector<CBLinkMovie*>();
            // Just the first file of the array is opened; an empty array does nothing.
            if (!files.empty())
                (void)CBFileOpener::openLink(files.front()->url(), "The movie file could not be opened.");
            return;
        }
        case K::PlayEpisode:
        case K::OpenLocal: {
            if (link.kind == K::PlayEpisode && !movie) return;
            // The path comes out of the page's address, so it is opened only if it is one of the
            // files the selected item itself links to.
            if (!isOwnLinkPath(link.argument)) {
                CB_DEBUG("Not opening \"" + link.argument + "\": not one of the item's files");
                return;
            }
            (void)CBFileOpener::openLink(link.argument, link.kind == K::PlayEpisode
                                                            ? "The movie file could not be opened."
                                                            : "The file could not be opened.");
            return;
        }
        case K::ChangeSeen:
            if (!movie) return;
            // The edit date is set before the save so that both are stored together; page and list
            // are refreshed afterwards to show the new state.
            toggleSeenIt(*movie);
            movie->updateLastEditDate();
            saveMainContext();
            refreshTemplate();
            selectAfterReload(movie);
            return;
        case K::ChangeSeenEpisode:
            if (!movie) return;
            for (CBDisc* disc : movie->discs()) {
                for (CBEpisode* episode : disc->episodes()) {
                    // The stored number is text and is compared as an integer, so "03" matches 3.
                    // The loops do not stop at a match: if two discs both have an episode 3, both
                    // are toggled, and each one is saved on its own.
                    if (CBDetailsLinks::integerValue(episode->sequenceNumber()) != link.number) continue;
                    toggleSeenIt(*episode);
                    saveMainContext();
                    refreshTemplate();
                }
            }
            return;
        case K::BoxSetChangeOrder:
            if (!movie || !movie->boxset()) return;
            if (CBDocument* document = host_.document()) {
                // The name to edit and the two settings are put into the document before
                // editLookupLists is called, so that they are in place when the editor is asked
                // for.
                document->setDisplayNameOfItemToEdit(movie->boxset()->valueForKey("DisplayName").stringValue());
                document->setAllowLookupItemMerge(false);
                document->setJumpToTabWithIndex(2);
            }
            host_.editLookupLists("Box Set");
            refreshTemplate();
            return;
        case K::BoxSetMovie: {
            if (!movie) return;
            CBDocument* document = host_.document();
            if (!document) return;
            CBCollectible* found = nullptr;
            // The scan runs to the end, so with equal numbers the last match counts. Nothing
            // happens if the match is not a movie exactly.
            for (const platform::ManagedObjectPtr& object : document->allRootObjects()) {
                auto* item = dynamic_cast<CBCollectible*>(object.get());
                if (item && item->uniqueID() == link.number) found = item;
            }
            CBMovie* target = exactMovie(found);
            if (!target) return;
            refreshTemplate();
            selectAfterReload(target);
            return;
        }
        case K::SearchCover:
            // The seams can be empty functions, and calling an empty one would throw, so each is
            // tested and its absence only logged.
            if (seams.searchImages) {
                seams.searchImages();
            } else {
                CB_DEBUG("No cover image search yet");
            }
            return;
        case K::ImageViewer:
            if (seams.showImagePopup) {
                seams.showImagePopup(link.argument);
            } else {
                CB_DEBUG("No image viewer yet: " + link.argument);
            }
            return;
        case K::EditRating: openRatingPopup(); return;
        case K::OpenWeb: CBApplicationDelegate::openWebPage(link.argument); return;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The rating pop-up

void CBDetailsPane::openRatingPopup() {
    CB_DEBUG("Needs to display edit rating dialog");
    // An open pop-up is settled first: its stars go to the item it was opened for, because
    // ratingItem_ is overwritten below.
    if (ratingPopupOpen_) {
        commitRating(host_.ratingPopupStars(), true);
        selectAfterReload(mainParentOf(host_.lastSelectedObject()));
        if (CBSubsystemSeams::shared().refreshDetailView) CBSubsystemSeams::shared().refreshDetailView();
    }
    CBCollectible* item = lastSelectedMainParent();
    if (!item) return;
    ratingPopupOpen_ = true;
    // The item is remembered here because the selection may move while the pop-up is open, and the
    // stars must still reach this one.
    ratingItem_ = item->as<platform::ManagedObject>();
    host_.showRatingPopup(item->myRating());
    if (CBDocument* document = host_.document())
        document->lastCollectiblesToSelect().push_back(item->as<platform::ManagedObject>());
}

void CBDetailsPane::ratingPopupDidResignKey(int64_t stars) {
    // Also stops the call that closing the pop-up may cause, since commitRating clears the flag
    // before it closes.
    if (!ratingPopupOpen_) return;
    commitRating(stars, false);
    host_.reloadOutlineView();
    refreshTemplate();
}

// Writes the stars to the remembered item and closes the pop-up. With direct, used when the pop-up
// is asked for again while open, only the rating is set and the context saved; otherwise Seen It
// may follow, the edit date is set and the document is saved.
void CBDetailsPane::commitRating(int64_t stars, bool direct) {
    // The stars are the rating of the item the pop-up was opened for, wherever the selection went since; an item
    // removed meanwhile gets none.
    auto* item = dynamic_cast<CBCollectible*>(ratingItem_.get());
    if (item && (item->isDeleted() || !item->managedObjectContext())) item = nullptr;
    ratingItem_.reset();
    if (item) {
        // A negative number of stars is stored as 0.
        item->setMyRating(stars < 0 ? 0 : stars);
        if (direct) {
            saveMainContext();
        } else {
            CBApplicationDelegate* delegate = applicationDelegate();
            if (delegate && delegate->ratingChangesReadSeenIt()) updateReadItSeenIt(*item);
            // Needed on its own because updateReadItSeenIt, which also sets the date, runs only
            // when the delegate asks for it.
            item->updateLastEditDate();
            if (CBDocument* document = host_.document()) (void)CBFailureAlerts::saveDocument(*document);
        }
    }
    // The flag goes down before the close, so a resign-key message sent by the closing finds no
    // open pop-up and does not commit again.
    ratingPopupOpen_ = false;
    host_.closeRatingPopup();
}

void CBDetailsPane::updateReadItSeenIt() {
    if (CBCollectible* item = lastSelectedMainParent()) updateReadItSeenIt(*item);
}

void CBDetailsPane::updateReadItSeenIt(CBCollectible& item) {
    // Seen It is only ever set here, never cleared: a rating of 0 or an empty one leaves the mark
    // as it was.
    if (auto* movie = dynamic_cast<CBMovie*>(&item);
        movie && CBDetailsLinks::integerValue(movie->valueForKey("MyRating").stringValue()) != 0) {
        movie->setSeenIt(true);
        CBApplicationDelegate* delegate = applicationDelegate();
        if (delegate && delegate->readItSeenItChangesDate()) {
            // One moment is taken for all three parts, so year, month and day belong together even
            // around midnight.
            platform::Date today = platform::Date::now();
            movie->setViewingYear(platform::formatDate(today, "y"));
            movie->setViewingMonth(platform::formatDate(today, "M"));
            movie->setViewingDay(platform::formatDate(today, "d"));
        }
    }
    // Runs for items that are not movies and for unrated movies too.
    item.updateLastEditDate();
}

// ---------------------------------------------------------------------------------------------------------------
// Reports

std::optional<CBReportQuery> CBDetailsPane::reportQuery(const CBCollectible& item, bool missing) {
    // An empty result means that the item is no movie and nothing is to be reported.
    const auto* movie = dynamic_cast<const CBMovie*>(&item);
    if (!movie) return std::nullopt;
    if (!missing) {
        // A movie without on-line ids sends empty values.
        return CBReportQuery{"movie",
                             {{"movieid", movie->valueForKey("KWOID").stringValue()},
                              {"mediaid", movie->valueForKey("KwoMediaID").stringValue()}}};
    }
    // For a missing movie the barcode goes before the title, and the title is then sent empty. A
    // movie with neither gives a query without content, which is still a result, so reportToCore
    // passes it on.
    if (!movie->upc().empty())
        return CBReportQuery{"barcode", {{"barcode", movie->upc()}, {"title", ""}, {"imdbnr", movie->imdbNumber()}}};
    if (!movie->title().empty())
        return CBReportQuery{"movie", {{"title", movie->title()}, {"imdbnr", movie->imdbNumber()}}};
    return CBReportQuery{};
}

void CBDetailsPane::reportToCore(bool missing) {
    // The report concerns the item on the page, not the list's selection.
    CBCollectible* item = currentSelectedCollectible();
    CBApplicationDelegate* delegate = applicationDelegate();
    if (!item || !delegate) return;
    if (std::optional<CBReportQuery> query = reportQuery(*item, missing))
        delegate->reportToCoreWithQueryString(*query, missing);
}

}  // namespace trovex
