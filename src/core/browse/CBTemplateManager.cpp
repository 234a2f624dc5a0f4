/*
 * Builds the catalogue of templates and style variants from XML info files on disk and turns it
 * into menu entries and current choices. A scan reads the style files of a folder, uses the
 * template file name inside each to find or load its template, and hands the variant to that
 * template, which owns it. A refresh scans the folders in turn, sorts the templates by name and
 * picks the preview and details variants named in the user defaults. Lookups keep the last match,
 * so folder and sort order decide between several candidates.
 */
#include "core/browse/CBTemplateManager.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>

#include "core/support/CBDebugger.h"
#include "core/support/CBResources.h"
#include "platform/Paths.h"
#include "platform/Predicate.h"
#include "platform/TextFolding.h"
#include "platform/UserDefaults.h"
#include "platform/xml/XmlDocument.h"

namespace trovex {

namespace {

namespace fs = std::filesystem;
using platform::xml::XmlDocument;

// The text of the last node at path; nullopt when there is none.
std::optional<std::string> lastText(const XmlDocument& document, std::string_view path) {
    std::vector<platform::xml::XmlNode> nodes = document.xpath(path);
    if (nodes.empty()) return std::nullopt;
    return nodes.back().text();
}

// A missing element and an empty one both give an empty text here. Where the difference matters,
// as for the descriptions that make an item valid, lastText is used instead.
std::string textOrEmpty(const XmlDocument& document, std::string_view path) {
    return lastText(document, path).value_or("");
}

void console(const std::string& line) { std::cerr << line << std::endl; }

std::optional<std::string> stringDefault(const char* key) {
    return platform::UserDefaults::standard().stringForKey(key);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Variants

std::unique_ptr<CBTemplateSubItem> CBTemplateSubItem::itemWithXMLDocument(const XmlDocument& document) {
    std::optional<std::string> name = lastText(document, "stylesheet_info/description[@language='en']");
    if (!name) return nullptr;
    auto item = std::make_unique<CBTemplateSubItem>();
    item->defaultDescription_ = *name;
    item->cssFile_ = textOrEmpty(document, "stylesheet_info/filename");
    item->CTIFile_ = textOrEmpty(document, "stylesheet_info/templatefilename");
    return item;
}

CBTemplateMenuItem CBTemplateSubItem::menuItemWithTarget(bool checked) const {
    CBTemplateMenuItem item;
    item.title = defaultDescription_;
    item.action = "didSelectTemplate:";
    item.checked = checked;
    // The handle comes from the parent, so a menu entry keeps its whole template alive even after
    // a refresh has dropped it from the list. A variant not yet filed under a template gives an
    // entry without an object.
    item.representedObject = parent_ ? parent_->shared(this) : nullptr;
    return item;
}

std::string CBTemplateSubItem::description() const { return "Style: " + defaultDescription_ + " CSS: " + cssFile_; }

// ---------------------------------------------------------------------------------------------------------------
// Templates

std::shared_ptr<CBTemplateItem> CBTemplateItem::itemWithXMLDocument(const XmlDocument& document) {
    std::optional<std::string> name = lastText(document, "template_info/description[@language='en']");
    if (!name) return nullptr;
    auto item = std::make_shared<CBTemplateItem>();
    item->defaultDescription_ = *name;
    item->xslFile_ = textOrEmpty(document, "template_info/filename");
    item->itemType_ = textOrEmpty(document, "template_info/template_type");
    // Only the exact text "yes" turns a flag on; "Yes", "true" or a missing element leaves it off.
    item->supportThumbnails_ = textOrEmpty(document, "template_info/supports_thumbnails") == "yes";
    item->supportImages_ = textOrEmpty(document, "template_info/supports_images") == "yes";
    return item;
}

std::shared_ptr<const CBTemplateSubItem> CBTemplateItem::shared(const CBTemplateSubItem* variant) const {
    if (!variant) return nullptr;
    // The handle points at the variant but shares ownership of the template, which holds the
    // variant in its own list. This template must already be held by a std::shared_ptr, or
    // shared_from_this throws, and the variant must be one of its own, which is not checked.
    return std::shared_ptr<const CBTemplateSubItem>(shared_from_this(), variant);
}

std::shared_ptr<const CBTemplateSubItem> CBTemplateItem::itemWithDescription(std::string_view pattern) const {
    // The pattern goes in as an argument and not as part of the format, so quotes in a name cannot
    // change the predicate. With variants "Blue" and "Blue Large" in that order, "blue*" matches
    // both and gives "Blue Large". If the predicate does not parse, the result is null.
    std::optional<platform::Predicate> like =
        platform::Predicate::parse("SELF LIKE[c] %@", {platform::Value(std::string(pattern))});
    const CBTemplateSubItem* found = nullptr;
    for (const auto& variant : subItems_)
        if (like && like->evaluate(platform::Value(variant->defaultDescription()))) found = variant.get();
    return shared(found);
}

std::shared_ptr<const CBTemplateSubItem> CBTemplateItem::itemWithCTIFile(std::string_view path) const {
    const CBTemplateSubItem* found = nullptr;
    for (const auto& variant : subItems_)
        if (variant->CTIFile() == path) found = variant.get();
    return shared(found);
}

void CBTemplateItem::addSubItem(std::unique_ptr<CBTemplateSubItem> variant) {
    // A plain pointer is enough, since the template owns the variant; a shared one would form a
    // cycle that is never released.
    variant->setParent(this);
    subItems_.push_back(std::move(variant));
}

CBTemplateMenuItem CBTemplateItem::menuItemWithTarget(std::string_view currentTemplate,
                                                      std::string_view currentVariant) const {
    CBTemplateMenuItem item;
    item.title = defaultDescription_;
    bool current = defaultDescription_ == currentTemplate;
    item.checked = current;
    // Variants of different templates may share a name, so the tick needs the template to match
    // too: with "Blue" under two templates, only the one under the current template is ticked.
    for (const auto& variant : subItems_)
        item.submenu.push_back(variant->menuItemWithTarget(current && variant->defaultDescription() == currentVariant));
    return item;
}

std::string CBTemplateItem::description() const {
    std::string variants;
    for (const auto& variant : subItems_) variants += (variants.empty() ? "" : "\n") + variant->description();
    return "Style: " + defaultDescription_ + " XSL: " + xslFile_ + " Type: " + type_ + "\n" + variants;
}

// ---------------------------------------------------------------------------------------------------------------
// The catalogue

CBTemplateManager::CBTemplateManager() { refreshTemplates(); }

// The first call runs a full scan in the constructor, so the resource path and the user defaults
// must be ready by then.
CBTemplateManager& CBTemplateManager::sharedManager() {
    static CBTemplateManager manager;
    return manager;
}

std::vector<std::string> CBTemplateManager::templateFolders() {
    // The user's folder comes last on purpose of order: among templates of equal name its entries
    // end up behind the built-in ones and win the lookups.
    std::vector<std::string> folders{CBResources::resourcePath("Templates")};
    std::optional<std::string> user = stringDefault("kPreferencesUserTemplateFolder");
    if (user && !user->empty()) folders.push_back(platform::Paths::expandTilde(*user));
    return folders;
}

void CBTemplateManager::scanFolder(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    // The listing is sorted, so the order of variants and of equal names does not hang on the file system.
    std::vector<fs::path> styles;
    // An error while opening or advancing ends the walk without throwing, and the style files
    // collected so far are still used. A failed is_regular_file only skips its entry, because the
    // next successful increment clears ec.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".csi" && it->is_regular_file(ec)) styles.push_back(it->path());
    }
    std::sort(styles.begin(), styles.end());
    // Maps a template info file name to its template for this scan only, so the same name in two
    // folders gives two separate templates.
    std::map<std::string, std::shared_ptr<CBTemplateItem>> table;
    std::vector<std::shared_ptr<CBTemplateItem>> found;
    for (const fs::path& style : styles) {
        CB_DEBUG("Trying to parse: " + style.string());
        platform::xml::XmlParseResult parsed = XmlDocument::parseFile(style.string());
        if (!parsed) {
            CB_DEBUG("XML Error: " + parsed.error);
            continue;
        }
        std::unique_ptr<CBTemplateSubItem> variant = CBTemplateSubItem::itemWithXMLDocument(*parsed.document);
        if (!variant) continue;
        if (variant->CTIFile().empty()) {
            console("Ignoring template " + style.string() + " for not having templatefilename");
            continue;
        }
        // The info file is read once for all its styles: if a.csi and b.csi both name list.cti,
        // a.csi loads the template and b.csi only adds a second variant to it.
        if (auto known = table.find(variant->CTIFile()); known != table.end()) {
            known->second->addSubItem(std::move(variant));
            continue;
        }
        // Style files are found at any depth, but the info file name is resolved against the
        // scanned folder, not against the subfolder the style file lies in.
        fs::path info = fs::path(folder) / variant->CTIFile();
        CB_DEBUG("Trying to parse cti: " + info.string());
        // A template that fails here or below is not entered in the table, so the next style file
        // naming it tries to load it again.
        if (!fs::exists(info, ec)) continue;
        platform::xml::XmlParseResult infoDocument = XmlDocument::parseFile(info.string());
        if (!infoDocument) continue;
        std::shared_ptr<CBTemplateItem> item = CBTemplateItem::itemWithXMLDocument(*infoDocument.document);
        if (!item || (item->itemType() != "view" && item->itemType() != "preview")) {
            console("Ignoring template " + style.string() + " for not having parent");
            continue;
        }
        item->setBasePath(folder);
        // The table entry has to be made before the variant is moved away, because its key is read
        // from the variant.
        table[variant->CTIFile()] = item;
        item->addSubItem(std::move(variant));
        found.push_back(item);
    }
    templates_.insert(templates_.end(), found.begin(), found.end());
}

void CBTemplateManager::refreshTemplates() {
    std::string previewName = stringDefault("kPreferencesDefaultPreviewTemplate").value_or("");
    std::string previewVariant = stringDefault("kPreferencesDefaultPreviewTemplateVariant").value_or("");
    std::string detailsName = stringDefault("kPreferencesDefaultDetailTemplate").value_or("");
    std::string detailsVariant = stringDefault("kPreferencesDefaultDetailTemplateVariant").value_or("");
    // Pointers taken from the list end here, while variants handed out as shared handles stay
    // valid together with their old templates.
    templates_.clear();
    for (const std::string& folder : templateFolders()) scanFolder(folder);
    // The sort is stable so that equal names keep the folder order. Names compare by character
    // code, so "Zebra" comes before "apple".
    std::stable_sort(templates_.begin(), templates_.end(),
                     [](const auto& a, const auto& b) { return a->defaultDescription() < b->defaultDescription(); });

    // When no template matches, the earlier preview variant stays; when one matches but has no
    // such variant, the preview becomes null.
    if (const CBTemplateItem* preview = lastTemplateContaining(previewName))
        previewTemplate_ = preview->itemWithDescription(previewVariant);

    // The details template needs the exact name, unlike the preview, which goes by a folded part
    // of it. With "List" and "List Large" in the catalogue, the stored name "List" gives "List"
    // here but "List Large" for the preview.
    const CBTemplateItem* details = nullptr;
    for (const auto& item : templates_)
        if (item->defaultDescription() == detailsName) details = item.get();
    if (details) detailsTemplate_ = details->itemWithDescription(detailsVariant);
}

const CBTemplateItem* CBTemplateManager::lastTemplateContaining(std::string_view name) const {
    std::string wanted = platform::TextFolding::prepared(name, true, true);
    const CBTemplateItem* found = nullptr;
    for (const auto& item : templates_)
        if (platform::TextFolding::prepared(item->defaultDescription(), true, true).find(wanted) != std::string::npos)
            found = item.get();
    return found;
}

std::shared_ptr<const CBTemplateSubItem> CBTemplateManager::templateNamed(std::string_view templateName,
                                                                          std::string_view variantName) const {
    const CBTemplateItem* found = lastTemplateContaining(templateName);
    return found ? found->itemWithDescription(variantName) : nullptr;
}

void CBTemplateManager::addTemplatesToMenu(std::vector<CBTemplateMenuItem>& menu, std::string_view type,
                                           std::string_view currentTemplate, std::string_view currentVariant) const {
    for (const auto& item : templates_)
        if (item->itemType() == type) menu.push_back(item->menuItemWithTarget(currentTemplate, currentVariant));
}

void CBTemplateManager::storeChoice(const CBTemplateSubItem& variant, const char* templateKey, const char* variantKey) {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    // Without a parent only the variant name is written, and the template name stored earlier
    // stays as it was.
    if (variant.parent())
        (void)defaults.setObject(platform::Value(variant.parent()->defaultDescription()), templateKey);
    (void)defaults.setObject(platform::Value(variant.defaultDescription()), variantKey);
}

std::vector<CBTemplateMenuItem> CBTemplateManager::templatesMenuWithType(std::string_view type,
                                                                         std::string_view currentTemplate,
                                                                         std::string_view currentVariant) const {
    std::vector<CBTemplateMenuItem> menu;
    addTemplatesToMenu(menu, type, currentTemplate, currentVariant);
    return menu;
}

}  // namespace trovex
