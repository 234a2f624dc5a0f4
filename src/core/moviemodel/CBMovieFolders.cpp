// The nodes of a movie and of its discs for the disc and episode lists (table-view types 4 and 5). The folder
// tree never calls folderize: it lists the rows below a movie through children, childrenCount and isLeafNode.
#include "core/model/CBFolder.h"
#include "core/model/CBString.h"
#include "core/moviemodel/CBDisc.h"
#include "core/moviemodel/CBEpisode.h"
#include "core/moviemodel/CBMovie.h"

namespace trovex {

namespace {

// The table-view types of the main window's disc and episode lists.
constexpr int64_t kDiscListTableViewType = 4;
constexpr int64_t kEpisodeListTableViewType = 5;

}  // namespace

// Gives one value for each disc, in rank order and without its episodes; a movie with no discs
// answers an empty array.
platform::Value CBMovie::children() const {
    platform::Value::Array discs;
    for (CBDisc* disc : discsByRank()) discs.emplace_back(disc->as<platform::Object>());
    return platform::Value(std::move(discs));
}

// Builds two levels below the movie's node: a node for each disc, which CBDisc::folderize then
// fills with its episode nodes.
void CBMovie::folderize(CBFolder& node, const std::vector<std::string>& structure) {
    CBCollectible::folderize(node, structure);
    auto movie = std::static_pointer_cast<CBCollectible>(self());
    std::vector<CBFolder::Ptr> discFolders;
    for (CBDisc* disc : discsByRank()) {
        auto child = std::make_shared<CBFolder>(&node, platform::Value(disc->self()), CBFolderMetadataNull,
                                                node.folderLevel() + 1, node.managedObjectContext());
        // Must come before disc->folderize, which hands this node's collectible on to the episode
        // nodes it creates.
        child->setTheCollectible(movie);
        disc->folderize(*child, structure);
        // Set here because CBDisc::folderize marks the node as a parsed leaf only when the disc
        // has episodes.
        child->setIsLeaf(true);
        child->setFolderTitle(CBString::stringWithoutNewLine(disc->title()));
        child->setParsedSubFolders(true);
        child->setTableViewTypeWhenSelected(kDiscListTableViewType);
        discFolders.push_back(std::move(child));
    }
    node.setIsLeaf(true);
    node.setParsedSubFolders(true);
    node.setTheCollectible(movie);
    node.setHasSubFolders(true);
    node.setChildFolders(discFolders);
}

// Leaves the title, the collectible and the table-view type to the caller. A disc without episodes
// gets just its identity, its flags and hasSubFolders false.
void CBDisc::folderize(CBFolder& node, const std::vector<std::string>& structure) {
    node.setFolderStructure(structure);
    node.setIsCollectible(false);
    node.setNeverShowBadge(true);
    node.setFolderItem(platform::Value(self()));
    node.setFolderID(uniqueIDValue());
    std::vector<CBEpisode*> episodes = episodesByRank();
    if (!episodes.empty()) {
        std::vector<CBFolder::Ptr> episodeFolders;
        CBFolder::Items items;
        for (CBEpisode* episode : episodes) {
            platform::Value item(episode->self());
            auto child = std::make_shared<CBFolder>(&node, item, CBFolderMetadataNull, node.folderLevel() + 1,
                                                    node.managedObjectContext());
            child->setIsLeaf(true);
            child->setTheCollectible(node.theCollectible());
            // Sequence number "3" and title "Pilot" give "3. Pilot".
            child->setFolderTitle(CBString::stringWithoutNewLine(episode->sequenceNumber() + ". " + episode->title()));
            child->setParsedSubFolders(true);
            child->setFolderItem(item);
            child->setFolderID(episode->uniqueIDValue());
            child->setTableViewTypeWhenSelected(kEpisodeListTableViewType);
            child->setIsCollectible(false);
            child->setNeverShowBadge(true);
            episodeFolders.push_back(std::move(child));
            // Filled in step with episodeFolders, so the root item and the child folder at one
            // index stand for the same episode.
            items.push_back(episode->as<platform::ManagedObject>());
        }
        node.setIsLeaf(true);
        node.setParsedSubFolders(true);
        node.setRootItems(items);
        node.setChildFolders(episodeFolders);
    }
    // Outside the branch, so that a disc without episodes also has the flag set, to false.
    node.setHasSubFolders(!episodes.empty());
}

}  // namespace trovex
