#pragma once

#include <memory>

namespace trovex {
class CBDocument;
}

namespace trovex::ui {

class CBAddAutomaticallyMovie;

// The on-line database's windows at start-up: the add window behind the document's seams and the main
// window's "Add Automatically…" command and "addItem" toolbar item.
namespace CBAddWindows {

void install();
void uninstall();
// The document's add window, made on first use and kept while the document is open.
std::shared_ptr<CBAddAutomaticallyMovie> addWindowFor(CBDocument& document);
// The add window of the document, when it has one.
std::shared_ptr<CBAddAutomaticallyMovie> existingAddWindowFor(const CBDocument& document);

}  // namespace CBAddWindows

}  // namespace trovex::ui
