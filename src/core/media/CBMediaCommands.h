#pragma once

#include <functional>

namespace trovex {

class CBDocument;

// The main window's media-file commands. The windows are the window layer's: it installs how they open.
namespace CBMediaCommands {

// Opens the add-or-link files window on the document (the one open before is closed by the opener).
using AddFilesWindowOpener = std::function<void(CBDocument& document)>;
// Runs the move images window modally on the document.
using MoveImagesRunner = std::function<void(CBDocument& document)>;
// Opens the orphan images window on the document (the one open before is closed by the opener).
using OrphanImagesOpener = std::function<void(CBDocument& document)>;
// The database the commands act on; the application's main-window document unless given.
using DocumentProvider = std::function<CBDocument*()>;

// File > Add Link Files…: the window opens and kAddFilesScreenIsOpen turns YES, which the on-line link window
// reads to take its add-files mode.
void showAddLinkFilesWindow(CBDocument& document, const AddFilesWindowOpener& open);

// Registers "showAddLinkFilesWindow:", "moveImages:" and "removeOrphanImages:".
void installSeams(AddFilesWindowOpener open, MoveImagesRunner moveImages, OrphanImagesOpener orphanImages,
                  DocumentProvider mainDocument = {});
void removeSeams();

}  // namespace CBMediaCommands

}  // namespace trovex
