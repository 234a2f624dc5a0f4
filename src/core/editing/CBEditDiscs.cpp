/*
 * Keeps the disc wrappers of one movie, and the episode wrappers of its chosen disc, in step with
 * the stored objects while these are added, removed and reordered. begin opens the edit and end
 * closes it; in between, choose rebuilds the episode list whenever another disc is selected.
 * Changes to the order store the ranks first and then call renumberEpisodes, which takes its order
 * from the stored objects. Two static helpers check web addresses and lay out the disc selector.
 */
#include "core/editing/CBEditDiscs.h"

#include <algorithm>

#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEditCopies.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"
#include "platform/Value.h"

namespace trovex {

using platform::Value;

namespace {

// Ranks 1, 2, ... in list order, in the copies and their records.
template <class Wrappers>
void rankFromOne(const Wrappers& wrappers) {
    // Wrapper and record both get the rank, since the lists show the one and the stored order
    // follows the other. A wrapper without a record still uses up a number.
    int64_t rank = 1;
    for (const auto& wrapper : wrappers) {
        wrapper->setValue(Value(rank), "Rank");
        if (wrapper->record()) wrapper->record()->setValueForKey(Value(rank), "Rank");
        ++rank;
    }
}

}  // namespace

void CBEditDiscs::begin(CBMovie& movie) {
    movie_ = &movie;
    discs_.clear();
    for (CBDisc* disc : movie.discsByRank()) {
        auto wrapper = std::make_shared<CBDiscWrapper>();
        wrapper->setFromDisc(disc);
        wrapper->prepareItemForBeginEdit();
        discs_.push_back(std::move(wrapper));
    }
    // Also replaces the episode list left from an earlier edit, even when the movie has no discs.
    choose(0);
}

void CBEditDiscs::pushChanges() {
    for (const Disc& disc : discs_) disc->pushChangesToDisc();
}

void CBEditDiscs::end(const CBRegistries* registries) {
    for (const Disc& disc : discs_) {
        // Comes before prepareItemForEndEdit, while the disc's edit is still open. Without
        // registries the edit strings are not turned into relations.
        if (registries) disc->processTransientChanges(*registries);
        disc->prepareItemForEndEdit();
    }
    // chosen_ keeps its value, but chosenDisc answers null because the index now lies outside the
    // empty list.
    discs_.clear();
    episodes_.clear();
    movie_ = nullptr;
}

CBEditDiscs::Disc CBEditDiscs::chosenDisc() const { return chosen_ < discs_.size() ? discs_[chosen_] : nullptr; }

void CBEditDiscs::choose(size_t index) {
    // The empty case is taken apart because size() - 1 would wrap round to a huge number.
    chosen_ = discs_.empty() ? 0 : std::min(index, discs_.size() - 1);
    listEpisodes();
}

// Makes new wrappers at each call, so an episode pointer kept from before a choose is no longer
// found by removeEpisode or moveEpisode.
void CBEditDiscs::listEpisodes() {
    episodes_.clear();
    Disc disc = chosenDisc();
    if (!disc || !disc->disc()) return;
    for (CBEpisode* episode : disc->disc()->episodesByRank()) {
        auto wrapper = std::make_shared<CBEpisodeWrapper>();
        wrapper->setFromEpisode(episode);
        episodes_.push_back(std::move(wrapper));
    }
}

CBEditDiscs::Disc CBEditDiscs::addDisc() {
    if (!movie_) return nullptr;
    CBDisc* disc = movie_->addNewDisc();
    if (!disc) return nullptr;
    // With two discs listed the new one gets rank 3 and the title "Disc 3".
    const int64_t rank = static_cast<int64_t>(discs_.size()) + 1;
    disc->setRank(rank);
    disc->setTitle("Disc " + std::to_string(rank));
    auto wrapper = std::make_shared<CBDiscWrapper>();
    wrapper->setFromDisc(disc);
    wrapper->prepareItemForBeginEdit();
    discs_.push_back(wrapper);
    choose(discs_.size() - 1);
    return wrapper;
}

bool CBEditDiscs::removeDisc() {
    if (!movie_ || !canRemoveDisc()) return false;
    // This reference keeps the wrapper alive after it leaves the list, as its edit must still be
    // ended and its disc removed from the movie.
    Disc gone = discs_[chosen_];
    const size_t at = chosen_;
    discs_.erase(discs_.begin() + static_cast<std::ptrdiff_t>(at));
    gone->prepareItemForEndEdit();
    movie_->removeDisc(gone->disc());
    rankFromOne(discs_);
    // Comes before renumberEpisodes, which copies the new numbers into the listed episode
    // wrappers; the other way round they would go into a list about to be replaced. Removing index
    // 2 chooses index 1; removing index 0 chooses the new index 0.
    choose(at >= 1 ? at - 1 : 0);
    renumberEpisodes();
    return true;
}

CBEditDiscs::Episode CBEditDiscs::addEpisode() {
    Disc disc = chosenDisc();
    if (!disc || !disc->disc()) return nullptr;
    CBEpisode* episode = disc->disc()->addNewEpisode();
    if (!episode) return nullptr;
    episode->setRank(static_cast<int64_t>(episodes_.size()) + 1);
    auto wrapper = std::make_shared<CBEpisodeWrapper>();
    wrapper->setFromEpisode(episode);
    episodes_.push_back(wrapper);
    // Episodes on later discs shift too: if disc 1 held three episodes, disc 2 began at 4 and now
    // begins at 5.
    renumberEpisodes();
    return wrapper;
}

std::ptrdiff_t CBEditDiscs::removeEpisode(Episode episode) {
    auto found = std::find(episodes_.begin(), episodes_.end(), episode);
    // A null or unlisted episode stops at the first test, before it is dereferenced.
    if (found == episodes_.end() || !episode->episode()) return -1;
    const std::ptrdiff_t at = found - episodes_.begin();
    episode->prepareItemForEndEdit();
    CBEpisode* stored = episode->episode();
    episodes_.erase(found);
    if (CBDisc* disc = stored->disc()) disc->removeEpisode(stored);
    rankFromOne(episodes_);
    renumberEpisodes();
    if (episodes_.empty()) return -1;
    // Of four episodes, removing row 1 answers 1, and removing row 3 answers 2, the new last row.
    return std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(episodes_.size()) - 1);
}

std::vector<CBEditDiscs::Episode> CBEditDiscs::episodesAt(const std::vector<size_t>& rows) const {
    std::vector<Episode> listed;
    for (size_t row : rows)
        if (row < episodes_.size()) listed.push_back(episodes_[row]);
    return listed;
}

std::ptrdiff_t CBEditDiscs::removeEpisodes(const std::vector<size_t>& rows) {
    std::ptrdiff_t next = -1;
    // The rows are turned into episodes before the first removal, because each removal shifts the
    // rows after it.
    for (const Episode& episode : episodesAt(rows)) next = removeEpisode(episode);
    return next;
}

std::ptrdiff_t CBEditDiscs::moveEpisode(Episode episode, size_t discIndex) {
    auto found = std::find(episodes_.begin(), episodes_.end(), episode);
    std::ptrdiff_t next = -1;
    if (found != episodes_.end() && episode->episode() && discIndex < discs_.size() && discIndex != chosen_ &&
        discs_[discIndex]->disc()) {
        const std::ptrdiff_t at = found - episodes_.begin();
        CBDisc* target = discs_[discIndex]->disc();
        // Read before setDisc, so that the moved episode is not counted itself: a target with five
        // episodes gives it rank 6.
        const int64_t last = target->numberOfEpisodes() + 1;
        episodes_.erase(found);
        episode->episode()->setDisc(target);
        episode->episode()->setRank(last);
        // Closes the gap the episode left in the chosen disc; the target needs no ranking because
        // the episode went to its end.
        rankFromOne(episodes_);
        if (!episodes_.empty()) next = std::min<std::ptrdiff_t>(at, static_cast<std::ptrdiff_t>(episodes_.size()) - 1);
    }
    renumberEpisodes();
    return next;
}

std::ptrdiff_t CBEditDiscs::moveEpisodesToDisc(const std::vector<size_t>& rows, size_t discIndex) {
    std::vector<Episode> moving = episodesAt(rows);
    std::ptrdiff_t next = -1;
    for (const Episode& episode : moving) next = moveEpisode(episode, discIndex);
    // moveEpisode renumbers at each call, even when it moves nothing, so only an empty selection
    // needs it here.
    if (moving.empty()) renumberEpisodes();
    return next;
}

std::vector<size_t> CBEditDiscs::moveEpisodes(const std::vector<size_t>& rows, bool up) {
    std::vector<size_t> sorted;
    for (size_t row : rows)
        if (row < episodes_.size()) sorted.push_back(row);
    std::sort(sorted.begin(), sorted.end());
    // A row given twice would otherwise be moved twice.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.empty()) return {};
    // Going down, the lowest row moves first, so that each row finds the place below it free.
    if (!up) std::reverse(sorted.begin(), sorted.end());
    std::vector<size_t> now;
    std::vector<bool> held(episodes_.size(), false);
    for (size_t row : sorted) {
        const bool atEdge = up ? row == 0 : row + 1 >= episodes_.size();
        const size_t target = up ? row - (atEdge ? 0 : 1) : row + (atEdge ? 0 : 1);
        // A held row blocks the selected row that wants its place. Moving rows 0, 1 and 3 up in a
        // list of four holds 0 at the edge, then 1 behind it, while 3 swaps with 2; the answer is
        // 0, 1, 2.
        if (atEdge || held[target]) {
            held[row] = true;
            now.push_back(row);
            continue;
        }
        std::swap(episodes_[row], episodes_[target]);
        now.push_back(target);
    }
    rankFromOne(episodes_);
    renumberEpisodes();
    // Going down, the rows were gathered from the bottom up.
    std::sort(now.begin(), now.end());
    return now;
}

std::vector<size_t> CBEditDiscs::reorderEpisodes(const std::vector<size_t>& dropped, size_t at) {
    std::vector<bool> isDropped(episodes_.size(), false);
    for (size_t row : dropped)
        if (row < episodes_.size()) isDropped[row] = true;
    std::vector<Episode> before, moved, after;
    // The position counts rows of the old list, dropped ones included. In A B C D, dropping rows 0
    // and 2 before row 3 gives B A C D, and the answer is rows 1 and 2. The order or repetition of
    // the dropped rows makes no difference.
    for (size_t row = 0; row < episodes_.size(); ++row)
        (isDropped[row] ? moved : row < at ? before : after).push_back(episodes_[row]);
    if (moved.empty()) return {};
    episodes_ = before;
    episodes_.insert(episodes_.end(), moved.begin(), moved.end());
    episodes_.insert(episodes_.end(), after.begin(), after.end());
    rankFromOne(episodes_);
    renumberEpisodes();
    std::vector<size_t> now;
    for (size_t i = 0; i < moved.size(); ++i) now.push_back(before.size() + i);
    return now;
}

void CBEditDiscs::renumberEpisodes() {
    if (!movie_) return;
    int64_t number = 1;
    for (const Disc& disc : discs_) {
        if (!disc->disc()) continue;
        // The number runs on from disc to disc: discs with three and two episodes get 1 to 3 and 4
        // to 5.
        for (CBEpisode* episode : disc->disc()->episodesByRank()) episode->setSequenceNumber(std::to_string(number++));
    }
    // The listed wrappers hold copies, so they are given the numbers just stored.
    for (const Episode& episode : episodes_)
        if (episode->episode()) episode->setValue(Value(episode->episode()->sequenceNumber()), "SequenceNumber");
}

bool CBEditDiscs::isValidURLOrEmpty(std::string_view url) {
    if (url.empty()) return true;
    std::string lower(url);
    // The parameter is unsigned because tolower is undefined for negative values, which plain char
    // can give for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("www.");
}

std::vector<double> CBEditDiscs::segmentWidths(double width, size_t count, size_t chosen, double chosenLabelWidth) {
    if (count == 0) return {};
    const double w = width - 1;
    const double n = static_cast<double>(count);
    // One unit per segment is set aside. For width 301, three segments and a label of 150: w is
    // 300, the even width 99, the chosen segment 150 and the others (300 - 150 - 3) / 2 = 73.5. A
    // label narrower than 99 leaves all three even.
    const double even = (w - n) / n;
    std::vector<double> widths(count, even);
    if (count == 1 || chosen >= count) return widths;
    const double wide = std::max(even, chosenLabelWidth);
    for (size_t i = 0; i < count; ++i) widths[i] = i == chosen ? wide : (w - wide - n) / (n - 1);
    return widths;
}

}  // namespace trovex
