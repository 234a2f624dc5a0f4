#include "core/media/CBAddFilesItem.h"

#include <utility>

namespace trovex {

CBAddFilesItem::CBAddFilesItem(std::string title, std::string filename)
    : title(std::move(title)), filename(std::move(filename)) {}

CBAddFilesItem::CBAddFilesItem(std::string title, std::string filename, std::vector<Ptr> children)
    : title(std::move(title)), filename(std::move(filename)), children(std::move(children)), isFolder_(true) {}

std::string CBAddFilesItem::path() const {
    size_t slash = filename.rfind('/');
    return slash == std::string::npos ? std::string() : filename.substr(0, slash);
}

std::string CBAddFilesItem::lastComponent() const {
    size_t slash = filename.rfind('/');
    return slash == std::string::npos ? filename : filename.substr(slash + 1);
}

std::string CBAddFilesItem::description() const {
    return "checked: " + std::to_string(isChecked ? 1 : 0) + ", title: " + title + ", filename: " + filename;
}

}  // namespace trovex
