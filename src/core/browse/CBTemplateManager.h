#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovex {

namespace platform::xml {
class XmlDocument;
}

class CBTemplateItem;
class CBTemplateSubItem;

// One entry of a template menu: a template (no action, its variants as submenu) or a variant (action
// "didSelectTemplate:", the variant as represented object). The window builds its menus from these.
struct CBTemplateMenuItem {
    std::string title;
    std::string action;  // "" for a template entry
    bool checked = false;
    std::shared_ptr<const CBTemplateSubItem> representedObject;
    std::vector<CBTemplateMenuItem> submenu;
};

// One style variant of a template: a CSS file described by a style info file ("csi").
class CBTemplateSubItem {
public:
    // nullptr when the description is missing.
    static std::unique_ptr<CBTemplateSubItem> itemWithXMLDocument(const platform::xml::XmlDocument& document);

    // Its template; null until the catalogue files the variant.
    CBTemplateItem* parent() const { return parent_; }
    void setParent(CBTemplateItem* parent) { parent_ = parent; }
    const std::string& cssFile() const { return cssFile_; }
    const std::string& defaultDescription() const { return defaultDescription_; }
    const std::string& CTIFile() const { return CTIFile_; }
    bool isInternal() const { return false; }

    CBTemplateMenuItem menuItemWithTarget(bool checked) const;
    // "Style: <name> CSS: <css file>".
    std::string description() const;

private:
    CBTemplateItem* parent_ = nullptr;
    std::string cssFile_;
    std::string defaultDescription_;
    std::string CTIFile_;
};

// One template: an XSLT stylesheet described by a template info file ("cti"), with its style variants. Held
// through std::shared_ptr; a variant handed out keeps its template alive.
class CBTemplateItem : public std::enable_shared_from_this<CBTemplateItem> {
public:
    // nullptr when the description is missing.
    static std::shared_ptr<CBTemplateItem> itemWithXMLDocument(const platform::xml::XmlDocument& document);

    const std::string& defaultDescription() const { return defaultDescription_; }
    const std::string& templateDescription() const { return defaultDescription_; }
    const std::string& xslFile() const { return xslFile_; }
    const std::string& type() const { return type_; }
    const std::string& itemType() const { return itemType_; }
    bool supportThumbnails() const { return supportThumbnails_; }
    bool supportImages() const { return supportImages_; }
    bool isInternal() const { return false; }
    // The scanned folder; the XSL, CSS and info file names are relative to it.
    const std::string& basePath() const { return basePath_; }
    void setBasePath(std::string path) { basePath_ = std::move(path); }
    const std::vector<std::unique_ptr<CBTemplateSubItem>>& subItems() const { return subItems_; }

    // The variant as a shared handle that keeps this template alive.
    std::shared_ptr<const CBTemplateSubItem> shared(const CBTemplateSubItem* variant) const;
    // The last variant whose name matches with a case-insensitive LIKE ("*" and "?" are wildcards).
    std::shared_ptr<const CBTemplateSubItem> itemWithDescription(std::string_view pattern) const;
    // The last variant of that style info file name.
    std::shared_ptr<const CBTemplateSubItem> itemWithCTIFile(std::string_view path) const;
    // Appends the variant and makes this its parent.
    void addSubItem(std::unique_ptr<CBTemplateSubItem> variant);

    CBTemplateMenuItem menuItemWithTarget(std::string_view currentTemplate, std::string_view currentVariant) const;
    // "Style: <name> XSL: <xsl file> Type: <type>\n<variants>".
    std::string description() const;

private:
    std::string defaultDescription_;
    std::string xslFile_;
    std::string type_;
    std::string itemType_;
    bool supportThumbnails_ = false;
    bool supportImages_ = false;
    std::string basePath_;
    std::vector<std::unique_ptr<CBTemplateSubItem>> subItems_;
};

// The template catalogue: the templates of the resources' "Templates" folder and of the user's template
// folder (kPreferencesUserTemplateFolder), sorted by name, and the current details and preview variants.
// Main thread only.
class CBTemplateManager {
public:
    // Scans now (refreshTemplates).
    CBTemplateManager();
    // The shared catalogue, made and scanned on first use.
    static CBTemplateManager& sharedManager();

    // Scans both folders and chooses the current variants from the user defaults.
    void refreshTemplates();

    const std::vector<std::shared_ptr<CBTemplateItem>>& templates() const { return templates_; }
    const std::shared_ptr<const CBTemplateSubItem>& detailsTemplate() const { return detailsTemplate_; }
    void setDetailsTemplate(std::shared_ptr<const CBTemplateSubItem> variant) { detailsTemplate_ = std::move(variant); }
    const std::shared_ptr<const CBTemplateSubItem>& previewTemplate() const { return previewTemplate_; }
    void setPreviewTemplate(std::shared_ptr<const CBTemplateSubItem> variant) { previewTemplate_ = std::move(variant); }

    // (template:variant:) The variant of that name of the last template whose name contains templateName,
    // without regard to case and diacritics; null when no template matches.
    std::shared_ptr<const CBTemplateSubItem> templateNamed(std::string_view templateName,
                                                           std::string_view variantName) const;
    // One entry per template of the type ("view" or "preview"), ticks from the current names.
    void addTemplatesToMenu(std::vector<CBTemplateMenuItem>& menu, std::string_view type,
                            std::string_view currentTemplate, std::string_view currentVariant) const;
    std::vector<CBTemplateMenuItem> templatesMenuWithType(std::string_view type, std::string_view currentTemplate,
                                                          std::string_view currentVariant) const;

    // Stores a chosen variant's template and variant names under the two user-default keys.
    static void storeChoice(const CBTemplateSubItem& variant, const char* templateKey, const char* variantKey);

    // The folders scanned: the resources' "Templates", then the user's folder with "~" expanded (when set).
    static std::vector<std::string> templateFolders();

private:
    void scanFolder(const std::string& folder);
    // The last template (in sorted order) whose name contains name without regard to case and diacritics.
    const CBTemplateItem* lastTemplateContaining(std::string_view name) const;

    std::vector<std::shared_ptr<CBTemplateItem>> templates_;
    std::shared_ptr<const CBTemplateSubItem> detailsTemplate_;
    std::shared_ptr<const CBTemplateSubItem> previewTemplate_;
};

}  // namespace trovex
