#pragma once

#include <functional>
#include <memory>

#include "core/editing/CBEditView.h"

namespace trovex::CBEditing {

// Installs the editing subsystem into the document: its maker of pick-list proxies and the openEditSheet
// seam, which opens a movie edit window on a view that makeView supplies. removeSeams takes both out again.
void installSeams(std::function<std::shared_ptr<CBEditView>()> makeView);
void removeSeams();

}  // namespace trovex::CBEditing
