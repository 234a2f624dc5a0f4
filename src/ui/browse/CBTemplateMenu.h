#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/browse/CBTemplateManager.h"

class QMenu;

namespace trovex::ui::CBTemplateMenu {

using Choose = std::function<void(const std::shared_ptr<const CBTemplateSubItem>& variant)>;
using Other = std::function<void(const std::string& action)>;

// Adds the entries to the menu: a template as a submenu of its variants, a variant as a checkable item that
// calls choose, any other entry as an item that calls other with its action (disabled when there is none).
// A variant without its template is shown disabled.
void fill(QMenu* menu, const std::vector<CBTemplateMenuItem>& entries, const Choose& choose,
          const Other& other = nullptr);

}  // namespace trovex::ui::CBTemplateMenu
