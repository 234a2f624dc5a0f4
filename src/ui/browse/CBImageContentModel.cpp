/*
 * Holds the rows the image views show and resolves each row's picture on demand. New content
 * resets the model and empties the picture cache; drawing a row then calls picture, which fills
 * that row's slot once. Titles go through objectAt, so a folder row has none.
 */
#include "ui/browse/CBImageContentModel.h"

#include <QFileInfo>

#include "core/browse/CBFolderRow.h"
#include "core/support/CBResources.h"

namespace trovex::ui {

namespace {

const char* const kFolderIcon = "GenericFolderIcon-16x16.png";

// A null object counts as a folder, so an object that fails this test can be dereferenced.
bool isFolder(const platform::ObjectPtr& object) {
    return !object || dynamic_cast<const CBFolderRow*>(object.get()) != nullptr;
}

}  // namespace

CBImageContentModel::CBImageContentModel(QObject* parent) : QAbstractListModel(parent) {}

void CBImageContentModel::setContent(Content content) {
    beginResetModel();
    content_ = std::move(content);
    // One empty slot per row: picture checks its row against content_ alone, so the two vectors
    // must keep the same length.
    pictures_.assign(content_.size(), std::nullopt);
    endResetModel();
}

platform::ObjectPtr CBImageContentModel::objectAt(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= content_.size()) return nullptr;
    return isFolder(content_[static_cast<size_t>(row)]) ? nullptr : content_[static_cast<size_t>(row)];
}

const CBImageContentModel::Picture& CBImageContentModel::picture(int row) const {
    static const Picture none;
    if (row < 0 || static_cast<size_t>(row) >= content_.size()) return none;
    std::optional<Picture>& cached = pictures_[static_cast<size_t>(row)];
    if (cached) return *cached;
    Picture picture;
    const platform::ObjectPtr& object = content_[static_cast<size_t>(row)];
    if (isFolder(object)) {
        picture.folder = true;
        picture.key = "DefaultImage";
        picture.path = CBResources::resourcePath(kFolderIcon);
    } else {
        picture.key = object->valueForKey("imageUID").stringValue();
        picture.path = object->valueForKey("imageRepresentation").stringValue();
        // A relative path is looked up among the resources; an empty one stays empty.
        if (!picture.path.empty() && !QFileInfo(QString::fromStdString(picture.path)).isAbsolute())
            picture.path = CBResources::resourcePath(picture.path);
    }
    // The returned reference points into pictures_, so it holds only until the next setContent.
    cached = std::move(picture);
    return *cached;
}

int CBImageContentModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(content_.size());
}

QVariant CBImageContentModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    platform::ObjectPtr object = objectAt(index.row());
    if (!object) return {};
    return QString::fromStdString(object->valueForKey("Title").stringValue());
}

}  // namespace trovex::ui
