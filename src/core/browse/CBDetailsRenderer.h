#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/browse/CBDetailsView.h"

namespace trovex {

namespace platform::xml {
class XsltStylesheet;
}

class CBCollectible;
class CBTemplateSubItem;

// Turns an item into its details or preview page: the item's template input document, transformed by the
// variant's stylesheet (read from the variant's file, not from the document's instruction), with the
// quick-search term marked. Every value is bounded on its way to the page (CBShownText), so that no value makes
// a page slow to make or to show. Loaded stylesheets are kept, one per file, for the next item. Main thread.
class CBDetailsRenderer {
public:
    CBDetailsRenderer();
    ~CBDetailsRenderer();

    // The page of the item with the variant; searchTerm (may be empty) is marked with the class
    // "searchresult". nullopt, with the reason in error, without an open database, when the variant has no
    // template, or when the stylesheet cannot be loaded or fails.
    std::optional<CBDetailsPage> render(CBCollectible& item, const CBTemplateSubItem& variant,
                                        std::string_view searchTerm, std::string* error = nullptr);
    // A template input document made elsewhere (the add window's preview), transformed by the variant.
    std::optional<CBDetailsPage> renderDocument(const std::string& document, const CBTemplateSubItem& variant,
                                                std::string* error = nullptr);
    // The page shown without a selection: empty, in the variant's style.
    static CBDetailsPage emptyPage(const CBTemplateSubItem& variant);
    // The page shown in place of an item's page that could not be made: says so, naming the item, the template
    // and the reason, in the variant's style. It has no links.
    static CBDetailsPage failurePage(const CBTemplateSubItem& variant, std::string_view itemTitle,
                                     std::string_view reason);
    // The term marked once per element, never inside an element holding an address or an image.
    static std::string highlight(std::string_view html, std::string_view term);

    // Forgets the loaded stylesheets (a template file changed).
    void clear();

private:
    const platform::xml::XsltStylesheet* stylesheet(const CBTemplateSubItem& variant, std::string* error);
    std::map<std::string, std::unique_ptr<platform::xml::XsltStylesheet>> stylesheets_;
};

}  // namespace trovex
