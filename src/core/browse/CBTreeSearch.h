#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Object.h"

namespace trovex {

// Finding the main list's rows for the objects a selection names. Each object is looked for by identity first:
// among the top-level rows, then depth first below the folder rows (a level's rows before the rows below them).
// A selection by title then finds a folder row still missing by the title of its folder: the list makes its
// folder rows anew at each build, so a folder kept to select over a rebuild (the folder shown before an edit) is
// otherwise never found again. Item rows never match by title, so a movie is never taken for another movie of the
// same title. Main thread only.
namespace CBTreeSearch {

using IndexPath = std::vector<size_t>;

enum class Match {
    Identity,
    // Identity, then the titles of folder rows.
    FolderTitle,
};

// The list as the search reads it.
struct Rows {
    // The rows below the folder row at the path (the top level for an empty path), in the list's order; a folder
    // row's rows may be made as the search first reaches them.
    std::function<std::vector<const platform::Object*>(const IndexPath& folderRow)> rowsBelow;
    // The top-level row showing this very object, when the list can answer it at once (a list of 100,000 rows
    // keeps an index of them, and an import selects each new item as it comes); without it the rows are read.
    std::function<std::optional<size_t>(const platform::Object*)> topLevelRowOf;
};

// Whether any of the objects is a folder row: only those can be found by title where identity fails.
bool holdsFolderRows(const std::vector<platform::ObjectPtr>& objects);
// Whether both are folder rows whose folders have the same title, as have the folder rows they are shown below,
// as far up as both were shown below one (the same title in two parent folders is two folders).
bool isSameFolderTitle(const platform::Object& row, const platform::Object& wanted);

// Each object's row, in the order of the objects; nullopt where the list has none (and for a null object).
std::vector<std::optional<IndexPath>> indexPathsOfObjects(const std::vector<const platform::Object*>& objects,
                                                          const Rows& rows, Match match);

}  // namespace CBTreeSearch

}  // namespace trovex
