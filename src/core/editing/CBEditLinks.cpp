/*
 * Keeps a window's two link lists in step with what the user does to them, and decides what
 * dropped or clicked addresses lead to. The list functions share one path: they fetch the window's
 * proxies, wrap them as generic values for the array helpers, which write the "Rank" of the
 * objects, and hand the result back through setProxies. List changes under a key other than the
 * two link keys do nothing. The drop test only classifies, and the openers pass an accepted
 * address on to the application or the movie file opener.
 */
#include "core/editing/CBEditLinks.h"

#include <algorithm>
#include <cctype>

#include "core/document/CBApplicationDelegate.h"
#include "core/editing/CBEditItemWithOutlets.h"
#include "core/model/CBArray.h"
#include "core/model/CBImageFiles.h"
#include "core/support/CBDebugger.h"

namespace trovex {

namespace CBEditLinks {

using platform::Value;

namespace {

std::vector<Value> asValues(const CBEditItemWithOutlets::ProxyList& proxies) {
    std::vector<Value> values;
    values.reserve(proxies.size());
    for (const CBProxyPtr& proxy : proxies) values.emplace_back(platform::ObjectPtr(proxy));
    return values;
}

// Values that hold no CBProxyItem are left out, so the result can be shorter than the input.
CBEditItemWithOutlets::ProxyList asProxies(const std::vector<Value>& values) {
    CBEditItemWithOutlets::ProxyList proxies;
    for (const Value& value : values)
        if (auto proxy = std::dynamic_pointer_cast<CBProxyItem>(value.object())) proxies.push_back(proxy);
    return proxies;
}

bool isLinkList(std::string_view listKey) { return listKey == kOnlineLinks || listKey == kLocalLinks; }

// Returns -1 for a character that is no hex digit, which lets the caller test a pair before using
// it; 'B' is lowered to 'b' and gives 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// "+" is a blank and "%XX" the byte it names; a broken escape stays as written.
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The index then skips the two digits, and
            // the loop's own step skips the last of the three characters.
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

CBProxyPtr addLink(CBEditItemWithOutlets& window, const std::string& listKey, const CBLinkPanelValues& values) {
    if (!isLinkList(listKey)) return nullptr;
    // The count is the next free rank as long as the list is ranked from 0 without gaps: three
    // links hold 0 to 2 and the new one gets 3.
    const auto rank = static_cast<int64_t>(window.proxies(listKey).size());
    return window.addRow(listKey, {{"TypeID", Value(int64_t{values.linkTypeID})},
                                   {"URL", Value(values.linkURL)},
                                   {"Description", Value(values.linkDescription)},
                                   {"Rank", Value(rank)}});
}

CBLinkPanelValues valuesOf(const CBProxyPtr& link) {
    CBLinkPanelValues values;
    if (!link) return values;
    values.linkTypeID = static_cast<int32_t>(link->valueForKey("TypeID").integerValue());
    values.linkURL = link->valueForKey("URL").stringValue();
    values.linkDescription = link->valueForKey("Description").stringValue();
    return values;
}

void setValues(const CBProxyPtr& link, const CBLinkPanelValues& values) {
    if (!link) return;
    link->setValueForKey(Value(int64_t{values.linkTypeID}), "TypeID");
    link->setValueForKey(Value(values.linkURL), "URL");
    link->setValueForKey(Value(values.linkDescription), "Description");
}

void removeLinks(CBEditItemWithOutlets& window, const std::string& listKey, const std::set<int64_t>& rows) {
    if (!isLinkList(listKey)) return;
    // The row numbers refer to the list as it was before the removal, so this copy stays fixed
    // while removeRow shortens the window's own list.
    const CBEditItemWithOutlets::ProxyList listed = window.proxies(listKey);
    for (int64_t row : rows)
        if (row >= 0 && row < static_cast<int64_t>(listed.size()))
            window.removeRow(listKey, listed[static_cast<size_t>(row)]);
    // Fetched again because the copy above still holds the removed links, which must not be ranked
    // or put back.
    std::vector<Value> rest = asValues(window.proxies(listKey));
    CBArray::reassignRankToObjectsAtKeyPath(rest, "Rank", 0);
    window.setProxies(listKey, asProxies(rest));
}

bool moveRow(CBEditItemWithOutlets& window, const std::string& listKey, int64_t row, bool up) {
    if (!isLinkList(listKey)) return false;
    std::vector<Value> values = asValues(window.proxies(listKey));
    // Ranks as listed first, so a list whose stored ranks have gaps moves by its order.
    CBArray::reassignRankToObjectsAtKeyPath(values, "Rank", 0);
    const bool moved = CBMutableArray::moveItemInMutableArray(values, row, up, "Rank", 0);
    // Set even when nothing moved, since the renumbering above may have changed ranks.
    window.setProxies(listKey, asProxies(values));
    return moved;
}

void reorderRows(CBEditItemWithOutlets& window, const std::string& listKey, const std::set<int64_t>& rows,
                 int64_t row) {
    if (!isLinkList(listKey) || rows.empty()) return;
    std::vector<Value> values = asValues(window.proxies(listKey));
    CBMutableArray::reorderItemsInMutableArray(values, rows, row, "Rank", 0);
    window.setProxies(listKey, asProxies(values));
}

Drop dropOnLinkTable(const std::string& listKey, const std::vector<std::string>& urls, bool rowsOfTable) {
    // Without addresses the drag can still carry rows of the table itself; this answer does not
    // depend on the list key.
    if (urls.empty()) return rowsOfTable ? Drop::Rows : Drop::Refused;
    auto isFile = [](const std::string& url) {
        std::string lower = url.substr(0, 7);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower == "file://" || (!url.empty() && url.front() == '/');
    };
    if (listKey == kOnlineLinks) {
        // A page on the web; a file, or anything on this machine, is no online link.
        const std::string& url = urls.front();
        const bool local = url.find("://localhost") != std::string::npos;
        return !isFile(url) && !local && CBImageFiles::isWebAddress(url) ? Drop::WebAddress : Drop::Refused;
    }
    // Several files at once are refused here, while the online list looks at the first address and
    // ignores the others.
    if (listKey == kLocalLinks) return urls.size() == 1 && isFile(urls.front()) ? Drop::File : Drop::Refused;
    return Drop::Refused;
}

bool openOnlineLink(const std::string& url) {
    if (!CBImageFiles::isWebAddress(url)) {
        if (!url.empty()) CB_DEBUG("Not a web page: " + url);
        return false;
    }
    CBApplicationDelegate::openWebPage(url);
    return true;
}

bool openLocalLink(const std::string& url) {
    if (url.empty()) return false;
    // Text starting with "file:" goes on unchanged, so its escapes are not replaced here. A plain
    // path is unescaped first: "/My+Films/a%20b.mov" becomes "/My Films/a b.mov".
    CBEditItemWithOutlets::openEpisodeMovieFile(url.starts_with("file:") ? url : unescaped(url));
    return true;
}

}  // namespace CBEditLinks

}  // namespace trovex
