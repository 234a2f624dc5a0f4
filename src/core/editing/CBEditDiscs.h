#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

class CBDiscWrapper;
class CBEpisodeWrapper;
class CBMovie;
class CBRegistries;

// The discs and episodes of the movie a single edit works on. The window edits copies (wrappers) of the discs
// and episodes and pushes them into the stored ones at defined moments; adding, removing and moving discs and
// episodes changes the stored objects at once, inside the edit's undo group. Main thread only.
class CBEditDiscs {
public:
    using Disc = std::shared_ptr<CBDiscWrapper>;
    using Episode = std::shared_ptr<CBEpisodeWrapper>;

    // One wrapper per disc of the movie in rank order, each beginning its disc's edit; the first is chosen.
    void begin(CBMovie& movie);
    // Every disc wrapper writes itself into its disc.
    void pushChanges();
    // Every wrapper turns its edit strings into relations and ends its disc's edit; the lists are let go.
    void end(const CBRegistries* registries);
    bool isActive() const { return movie_ != nullptr; }

    const std::vector<Disc>& discs() const { return discs_; }
    size_t chosenIndex() const { return chosen_; }
    Disc chosenDisc() const;
    // Chooses the disc at index (clamped) and lists its episodes.
    void choose(size_t index);
    bool canRemoveDisc() const { return discs_.size() > 1; }
    // A new disc ranked after the others, titled "Disc <rank>", chosen.
    Disc addDisc();
    // The chosen disc goes (only while more than one is listed); the ranks close up and the disc before it is
    // chosen (the first when the first went).
    bool removeDisc();

    const std::vector<Episode>& episodes() const { return episodes_; }
    // A new episode at the end of the chosen disc.
    Episode addEpisode();
    // The episode leaves its disc and the store; answers the index of the episode now in its place (the last
    // when it was the last; none when no episode is left).
    std::ptrdiff_t removeEpisode(Episode episode);
    // The episodes at rows (the selected rows) go in turn, as removeEpisode; answers the index of the episode
    // now in the place of the last one removed (none when no episode is left or none was removed).
    std::ptrdiff_t removeEpisodes(const std::vector<size_t>& rows);
    // The episode becomes the last of the disc at discIndex; nothing moves when that is its own disc. Answers
    // the index of the episode now in its place (the last when it was the last; none when none is left or
    // nothing moved).
    std::ptrdiff_t moveEpisode(Episode episode, size_t discIndex);
    // The episodes at rows go in turn to the disc at discIndex, as moveEpisode; answers the index to select
    // after the last move.
    std::ptrdiff_t moveEpisodesToDisc(const std::vector<size_t>& rows, size_t discIndex);
    // Every listed episode at rows moves one place up or down; a row kept from moving (the first going up, the last
    // going down) also holds the selected rows behind it, so a block keeps its order. The episodes are ranked from
    // 1 in list order, the ranks stored and the sequence numbers renumbered. Answers the rows they now hold.
    std::vector<size_t> moveEpisodes(const std::vector<size_t>& rows, bool up);
    // The episodes at the dropped rows, in their order, land before row `at` (the end when past it); the list is
    // ranked, stored and renumbered as by a move. Answers the rows the dropped episodes now hold.
    std::vector<size_t> reorderEpisodes(const std::vector<size_t>& dropped, size_t at);
    // Sequence numbers 1, 2, ... through every disc in list order and every disc's episodes in rank order.
    void renumberEpisodes();

    // An episode's web addresses: empty, or starting with "http://", "https://" or "www." in any case.
    static bool isValidURLOrEmpty(std::string_view url);
    // The widths of the disc selector's segments in a control width wide, the chosen one at least as wide as
    // its label.
    static std::vector<double> segmentWidths(double width, size_t count, size_t chosen, double chosenLabelWidth);

private:
    void listEpisodes();
    // The listed episodes at rows, in the rows' order, rows outside the list left out.
    std::vector<Episode> episodesAt(const std::vector<size_t>& rows) const;

    CBMovie* movie_ = nullptr;
    std::vector<Disc> discs_;
    std::vector<Episode> episodes_;
    size_t chosen_ = 0;
};

}  // namespace trovex
