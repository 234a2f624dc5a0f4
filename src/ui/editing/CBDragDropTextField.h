#pragma once

#include <functional>

#include "ui/editing/CBClearableTextField.h"

namespace trovex::ui {

// A clearable text field that takes a dropped file: the last file of the drop goes to its delegate.
class CBDragDropTextField : public CBClearableTextField {
public:
    using DropDelegate = std::function<void(const QString& path, CBDragDropTextField* field)>;

    explicit CBDragDropTextField(QWidget* parent = nullptr);
    void setDelegate(DropDelegate delegate) { delegate_ = std::move(delegate); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DropDelegate delegate_;
};

}  // namespace trovex::ui
