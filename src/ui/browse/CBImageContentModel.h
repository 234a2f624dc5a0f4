#pragma once

#include <QAbstractListModel>

#include <optional>
#include <string>
#include <vector>

#include "platform/Object.h"

namespace trovex::ui {

// The objects the three image views show, one row each: items, or nullptr (or a folder row) for a folder. Each
// row's picture is asked of its object on the main thread the first time the row is drawn and kept until the
// content changes; only the file's path goes on to be read elsewhere.
class CBImageContentModel : public QAbstractListModel {
public:
    using Content = std::vector<platform::ObjectPtr>;
    // A row's picture: the image-browser identity (changes with the cover) and the file to show.
    struct Picture {
        std::string key;
        std::string path;
        bool folder = false;
    };

    explicit CBImageContentModel(QObject* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return content_; }
    // The object of the row, nullptr beyond the end and for a folder.
    platform::ObjectPtr objectAt(int row) const;
    const Picture& picture(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    // The display role answers the item's title.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    Content content_;
    mutable std::vector<std::optional<Picture>> pictures_;
};

}  // namespace trovex::ui
