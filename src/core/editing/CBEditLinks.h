#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/editing/CBLinkPanelValues.h"
#include "core/editing/CBProxyItem.h"

namespace trovex {

class CBEditItemWithOutlets;

// The local and online links of a single edit: rows added from the link panels, edited, removed, moved and
// reordered (ranks count from 0 in list order), drops on the link tables, and the openers. Main thread.
namespace CBEditLinks {

constexpr const char* kOnlineLinks = "onlineLinkProxy";
constexpr const char* kLocalLinks = "localLinkProxy";
// The link types of a dropped file (a movie file) and a dropped address (a web page).
constexpr int32_t kMovieFileType = 2;
constexpr int32_t kWebAddressType = 4;

// A new link from the panel's values, ranked after the links listed; null outside a single edit.
CBProxyPtr addLink(CBEditItemWithOutlets& window, const std::string& listKey, const CBLinkPanelValues& values);
// The panel's values of a listed link, and the edited values written back to its rows.
CBLinkPanelValues valuesOf(const CBProxyPtr& link);
void setValues(const CBProxyPtr& link, const CBLinkPanelValues& values);
// Removes the links at these rows (their rows leave the store) and renumbers the rest from 0.
void removeLinks(CBEditItemWithOutlets& window, const std::string& listKey, const std::set<int64_t>& rows);
// The row one place up or down (ranks exchanged); false when nothing moved.
bool moveRow(CBEditItemWithOutlets& window, const std::string& listKey, int64_t row, bool up);
// The rows dropped above row, renumbered from 0.
void reorderRows(CBEditItemWithOutlets& window, const std::string& listKey, const std::set<int64_t>& rows, int64_t row);

// What a drop on a link table becomes: rows of the table moved, a web address an online link, one file a local
// link; anything else is refused.
enum class Drop { Refused, Rows, WebAddress, File };
// urls: the dropped addresses as texts ("file:///…" for files); rowsOfTable: the drag holds rows of this table.
Drop dropOnLinkTable(const std::string& listKey, const std::vector<std::string>& urls, bool rowsOfTable);

// Opens a link: an online link only as an http(s) page; a local link's path ("+" a blank, percent escapes
// replaced) only through the file opener's rules. false when it was not opened.
bool openOnlineLink(const std::string& url);
bool openLocalLink(const std::string& url);

}  // namespace CBEditLinks

}  // namespace trovex
