#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/CBAddFilesControllerBase.h"

namespace trovex {

class CBDisc;

// The movie flavour of the add-or-link files window: which files are movies (a DVD folder is one title), a
// file as a local link of a movie, new movies with the format "Files", and the episode variants: files added
// as the episodes of one new movie, or paired with the episodes of an existing one.
class CBAddFilesController : public CBAddFilesControllerBase {
public:
    // Whether the system's content type of a file name says movie; called on the scanning thread, so it must
    // be safe there. Empty: only the extension list counts.
    using MovieTypeTest = std::function<bool(const std::string& fileName)>;

    explicit CBAddFilesController(CBDocument& document, MovieTypeTest movieTypeTest = {});

    // The extensions that always count, in lower case.
    static const std::vector<std::string>& movieExtensions();
    static bool hasMovieExtension(std::string_view fileName);

    static constexpr const char* kAddFilesAddAsEpisode = "kAddFilesAddAsEpisode";
    static constexpr const char* kAddFilesEditAfterLink = "kAddFilesEditAfterLink";
    static constexpr const char* kNoFileTitle = "[no file]";

    // The maker's manual pages of the window's help buttons.
    enum class HelpPage { AddFiles, AddBatch, LinkSelectedFile, LinkEpisodes };
    static std::string helpURL(HelpPage page);

    bool addAsEpisode() const;
    void toggleAsEpisode(bool asEpisodes);
    Buttons buttons() const override;

    // ---- Cells of the file list ----
    // Whether the row shows a check box (not a file under a folder row).
    bool showsCheckBox(const CBAddFilesItem& row) const { return fromFileName() || row.isFolder(); }
    std::string fileColumnText(const CBAddFilesItem& row) const;
    std::string pathColumnText(const CBAddFilesItem& row) const;

    void addSelectedFiles() override;
    void addCheckedFiles() override;
    void selectItemToLink() override;
    std::string linkingWindowTitle() const override;
    std::string linkingButtonTitle() const override;

    // ---- Pairing files with the episodes of an existing movie ----
    const std::vector<CBAddFilesItem::Ptr>& episodesFilesArray() const { return episodesFilesArray_; }
    const std::vector<platform::ManagedObjectPtr>& existingSeriesArray() const { return existingSeriesArray_; }
    std::string seriesTitle() const;
    // The selected rows of the files table: the rows a move or a drag moves.
    void setDraggedRows(std::vector<size_t> rows);
    // A drop on row target, or a move button (no target; tag 0 up, any other down). false when nothing moved.
    bool moveToRow(std::optional<int64_t> target, int64_t tag);
    void linkFilesToEpisodes();
    void cancelEpisodeLinkingWindow();

protected:
    bool checkFolderPath(const CBMediaFolderWalk::Entry& entry, const std::string& folder,
                         std::vector<CBAddFilesItem::Ptr>& items) const override;
    void checkAndAddFile(const CBMediaFolderWalk::Entry& entry, std::vector<CBAddFilesItem::Ptr>& items) const override;
    void linkItem(const CBAddFilesItem& file, CBCollectible& item) override;
    void setValuesForCollectible(CBCollectible& item, const CBAddFilesItem& row, bool isAdding) override;
    std::vector<CBAddFilesItem::Ptr> addItems(const std::vector<CBAddFilesItem::Ptr>& list,
                                              const platform::ManagedObjectPtr& target) override;
    void additionalFilteredItems(std::vector<std::string>& linkedPaths) override;

private:
    void addFilesFormat(CBCollectible& item);
    // A new last episode of the disc for the file; false when none could be made.
    bool addEpisode(const CBAddFilesItem& file, CBDisc& disc);

    MovieTypeTest movieTypeTest_;
    std::vector<CBAddFilesItem::Ptr> episodesFilesArray_;
    std::vector<platform::ManagedObjectPtr> existingSeriesArray_;
    platform::ManagedObjectPtr episodeTarget_;
    std::vector<size_t> draggedRows_;
};

}  // namespace trovex
