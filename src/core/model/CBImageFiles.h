#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/ImageFormat.h"

namespace trovex {
namespace platform {
class ManagedObject;
class ManagedObjectContext;
}  // namespace platform

// The file work shared by the covers of collectibles and box sets: where cover files go, how a stored
// value names a file, which files the program may remove, and writes and removals that undo can reverse.
//
// A stored cover value is either a bare file name (a file of the open database's image folder) or a path
// (a file elsewhere, normally in the folder the user chose for images).
namespace CBImageFiles {

// Where new cover files are written: the folder the user chose (user default kPreferencesSaveImageIn 2
// with a non-empty kPreferencesSaveImageFolder, tilde-expanded; values stored as full paths) or else the
// database's image folder (values stored as bare names).
struct Storage {
    std::string folder;
    bool internal = true;
};
// nullopt when the database's image folder is wanted but no database is open.
[[nodiscard]] std::optional<Storage> chooseStorage();

// Makes sure folder exists and is a folder, creating it with its parents when missing. On failure writes
// "Failed to create image folder!" or "Image path is not a directory!" to the console, puts a sentence
// for the user into error and answers false.
[[nodiscard]] bool prepareFolder(const std::string& folder, std::string* error = nullptr);

// The chosen storage with its folder made ready; nullopt (and a sentence for the user in error) when there is
// no folder, it cannot be made, or the open collection may write no picture (writeRefusal).
[[nodiscard]] std::optional<Storage> preparedStorage(std::string* error = nullptr);

// Why no picture file may be written for the open collection now (it is open read-only: nothing that names a new
// file could be saved); nullopt when it may.
[[nodiscard]] std::optional<std::string> writeRefusal();

// How the names of the open collection's own files in the folder the user chose begin ("<mark>-"); empty when
// the collection keeps no mark. With make, a collection that has none yet is given one (for a file it writes).
std::string ownNamePrefix(bool make = true);

// The name a new picture file called name takes in folder. The database's own folder (internal) takes it as it
// is. The folder the user chose is shared by every collection, so there the name begins with the open
// collection's own mark, and when a file of that name is there already and is not the one the item names now
// (currentValue, which the item may replace), the first free "<stem>-2<ext>", "<stem>-3<ext>", … is taken: a
// picture another collection names is never written over. nullopt, with a sentence for the user in error, when
// every such name is taken.
[[nodiscard]] std::optional<std::string> nameForNewPicture(const std::string& folder, const std::string& name,
                                                           bool internal, std::string_view currentValue,
                                                           std::string* error = nullptr);

// The name part made of a title: lower-cased, cut to its first 25 characters, each run of characters other
// than ASCII letters, digits, "_" and "-" replaced by one "_".
std::string fileNamePart(std::string_view text);

// The file name extension for cover data of that format ("jpg" for JPEG and anything unknown).
std::string extensionFor(platform::ImageFormat format);

// The full path a stored value names: a bare name inside the database's image folder, any other value
// tilde-expanded. nullopt for an empty value, and for a bare name while no database is open.
std::optional<std::string> resolveStoredValue(std::string_view value);

// True when path lies inside folder, judged on whole path components of both (tilde-expanded, "." and
// ".." resolved as written): "/images-old/a.jpg" is not inside "/images". The folder itself is not inside.
bool isInsideFolder(std::string_view path, std::string_view folder);

// The real path of path (tilde-expanded, every link resolved) when it lies inside folder (its links resolved
// too), so that no link inside the folder leads out of it; nullopt when it lies elsewhere. The file need not
// exist.
[[nodiscard]] std::optional<std::string> resolvedInsideFolder(std::string_view path, std::string_view folder);

// Whether a stored value names a file of an image folder the program writes into: a bare name (the database's
// own folder), or a path inside the folder the user chose for images.
bool isInImageFolder(std::string_view value);

// Whether the program may remove (or write over) the file of a stored value: a bare name (a file of the
// database's image folder) always; a path inside the folder the user chose only when its name begins with the
// open collection's own mark. That folder is shared by every collection: a file there without the mark may be
// named by another collection, a copy made by Save As, or was written before marks were given, and stays.
// Files elsewhere belong to the user and are never removed.
bool canDeleteCurrentCoverAtPath(std::string_view value);

// The format of data that decodes as an image (PNG or JPEG). Anything else answers nullopt and puts a
// sentence for the user into error ("The cover is not an image.", a damaged or unsupported image).
[[nodiscard]] std::optional<platform::ImageFormat> checkImageData(std::span<const uint8_t> data,
                                                                  std::string* error = nullptr);
// Checks the image in a file ahead of its use, on any thread (decoding a large cover takes tens of
// milliseconds): the next checkImageData of the very same bytes answers this verdict without decoding again.
// Only the last few verdicts are kept, each answered once; an empty or unreadable file is not checked.
void checkFileAhead(const std::string& path);

// The whole file; nullopt when it is no regular file or cannot be read to its end, with the reason in error
// ("Input/output error"). Never a part of the file.
[[nodiscard]] std::optional<std::vector<uint8_t>> readFile(const std::string& path, std::string* error = nullptr);

// A cover is a picture of a box, not a poster for print: a cover file larger than this is refused unread.
inline constexpr uintmax_t kMaxCoverFileBytes = uintmax_t{64} * 1024 * 1024;
// The bytes of a cover file that something from outside names (a dropped file, a location in an imported file):
// a regular file of at most kMaxCoverFileBytes whose first bytes say JPEG or PNG, read only once that is known.
// nullopt, with the reason for the user in error ("is not a JPEG or PNG picture."), otherwise.
[[nodiscard]] std::optional<std::vector<uint8_t>> readCoverFile(const std::string& path, std::string* error = nullptr);
// Writes the file atomically; an empty answer means success, else the reason. The file is whole under its name at
// once and reaches the disk on a thread of its own (a file it replaces is flushed before its rename); a save that
// names it waits for that (pictureNotOnDisk).
[[nodiscard]] std::string writeFile(const std::string& path, std::span<const uint8_t> data);

// Whether a picture the program wrote (writeFile, copyToUniqueName) still waits for the disk, or did not reach it.
// Cheap; while false, pictureNotOnDisk answers nullopt at once.
bool anyPictureAwaitingDisk();
// For the file a stored value names (resolveStoredValue): waits until every write of it the program handed to the
// disk so far is there, and answers why the last one did not get there (an input/output error on its flush), or
// nullopt when it did or the program never wrote it. A failure holds until the file is written again and that reaches
// the disk; a picture undo could not write back (a full disk) is written again here first. Any thread. Asked by the saves of the items that name pictures (CBItem::validateForUpdate).
[[nodiscard]] std::optional<std::string> pictureNotOnDisk(std::string_view value);
// The collection went on in a copy whose image folder is toFolder (Save As): a picture of fromFolder that undo could
// not write back is missing from the copy too (nothing held it to copy); the copy's saves that would name it write it
// there, as the collection's would have.
void followPicturesNotWritten(const std::string& fromFolder, const std::string& toFolder);

// Registers with the undo manager of context an action that gives the file at path the contents `before` (nullopt: no
// file), and whose own undo gives it `after` again, so undo and redo can follow each other any number of times.
// Contents are written at once. A file that is to go stays until the next save of context is done, as the store saved
// last may name it: a program that ends first, or a save that fails, leaves it there; writing it again (a redo) keeps
// it. A file of the database's image folder is kept by its name and found, when undo runs or the save is done, in the
// image folder of the collection open then: after Save As the copy's, never the collection it was saved from. A file
// of the folder the person chose is only removed or written over while its name carries the open collection's mark
// (after Save As neither keeps it); one that is gone is written back. With beforeHeld, the file was one whose
// removal was held when it was written over: the undo gives it its bytes back and it goes at the next save again.
void registerFileRestore(platform::ManagedObjectContext* context, const std::string& path,
                         std::optional<std::vector<uint8_t>> before, std::optional<std::vector<uint8_t>> after,
                         bool beforeHeld = false);

// Writes data as the file name in directory and registers the undo of its contents with the undo manager of
// context (target is the object the undo belongs to). The file's full path; nullopt, with a sentence for the
// user in error, when the write failed, in which case the old file is whole (the write is atomic).
[[nodiscard]] std::optional<std::string> writeCoverFile(std::span<const uint8_t> data, const std::string& directory,
                                                        const std::string& name,
                                                        platform::ManagedObjectContext* context, std::string* error);

// A file name not yet taken in folder for a copy of name: "<stem>-copy<.ext>", then "<stem>-copy-2<.ext>"
// and on. The file is copied without ever replacing an existing one; nullopt, with the reason in error, when no
// copy could be made, and then nothing of the copy is left behind.
// A name that does not yet begin with prefix gets it in front.
[[nodiscard]] std::optional<std::string> copyToUniqueName(const std::string& folder, const std::string& name,
                                                          std::string* error = nullptr, std::string_view prefix = {});

// Removes the files once the deletion of owner has been saved, not before: a deletion that is undone
// before the save, or a save that fails, leaves them alone. Registers with the owner's undo manager (in
// the step of the deletion) an action that writes removed files back, so undoing the saved deletion brings
// back the object and its files together; a redo of that undo removes them again at the save after it, as for
// registerFileRestore. Call it while the object is being deleted.
// The files are those of the collection the save goes into, as for registerFileRestore: a save into a Save As copy
// removes the copy's files; the collection it was saved from keeps every file its store names, and a file of the
// folder the person chose that both name stays.
void removeFilesAfterDeletionIsSaved(platform::ManagedObject& owner, const std::vector<std::string>& paths);

// The same for files a change of the owner replaced (a cover saved under another name): they are removed at the
// first save of its context after which replaced(owner) still holds; a change undone before that save leaves
// them. Undoing the change after the save writes them back, as for a deletion. Call it as the change is made.
void removeFilesAfterReplacementIsSaved(platform::ManagedObject& owner, const std::vector<std::string>& paths,
                                        std::function<bool(const platform::ManagedObject&)> replaced);

// The attribute an image kind sets (1 "FrontCover", 2 "BackCover", 3 "PreviewArt", 4 "MoviePoster", 5 to 7
// "Backdrop"); nullptr for kinds without one.
const char* attributeForKind(int64_t kind);

// True for an http or https address (the only ones covers are downloaded from).
bool isWebAddress(std::string_view url);

// Writes a line to the console (the messages of the cover operations that the user's system log gets).
void systemLog(const std::string& text);

}  // namespace CBImageFiles
}  // namespace trovex
