#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace trovex {
class CBDocument;
class CBRegistries;
}  // namespace trovex

namespace trovex::ui {

class CBMultipleImagesWindow;

// The two image tools of the main window: automatic marking of custom covers (the "autoMarkCustomImages:"
// command) and the image viewer of the details pane (the showImagePopup seam). mainWindow answers the window
// they open on, document the open database; registries name the image fields. Installed once at start-up;
// uninstall takes both out.
namespace CBImageTools {

void install(std::function<QWidget*()> mainWindow, std::function<CBDocument*()> document,
             const CBRegistries& registries);
void uninstall();

// The viewer, made on first use and kept (tests look at it); null before.
CBMultipleImagesWindow* imageViewer();
// Runs the viewer modally on the main window's current item with the file at path chosen.
void showImagePopup(const std::string& path);

}  // namespace CBImageTools

}  // namespace trovex::ui
