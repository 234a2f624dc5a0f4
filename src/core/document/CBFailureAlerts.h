#pragma once

#include <optional>
#include <string>

#include "core/document/CBDocumentError.h"

namespace trovex {

class CBDocument;
namespace platform {
struct StoreError;
}

// The alerts that tell the person a change to the collection did not happen, with the system's reason (the
// debug log gets the full account too). One place, so every window says it the same way.
namespace CBFailureAlerts {

inline constexpr const char* kSaveFailedHeadline = "The collection could not be saved.";
inline constexpr const char* kRestoreFailedHeadline = "The backup could not be restored.";
inline constexpr const char* kSettingsSaveFailedHeadline = "The collection's settings could not be saved.";
inline constexpr const char* kSearchesSaveFailedHeadline = "The add window's searches could not be saved.";
inline constexpr const char* kProgramSettingsSaveFailedHeadline = "The program's settings could not be saved.";
inline constexpr const char* kFieldNamesSaveFailedHeadline = "The field names could not be saved.";
inline constexpr const char* kBackupFailedHeadline = "The automatic backup could not be made.";
inline constexpr const char* kSettingsUnreadableHeadline = "The collection's settings could not be read.";

// A failed save keeps its changes pending, so the next save tries them again.
void showSaveFailure(const CBDocumentError& error);
void showSaveFailure(const platform::StoreError& error);
// The same alert without the log line, for a caller that has written its own account of the failure there.
void tellSaveFailure(const CBDocumentError& error);
void tellSaveFailure(const platform::StoreError& error);
// Saves the document; a failure is shown as above. Answers whether the changes were saved.
bool saveDocument(CBDocument& document);
// Saves the document's main context alone (no preferences); a failure is shown as above.
bool saveMainContext(CBDocument& document);

// A restore refused before anything changed (RestoreFailed); the collection stays open as it was.
void showRestoreFailure(const std::string& filename, const CBDocumentError& error);

// The document's preferences file (its settings, the phones' export records, the movies removed since the last
// sync) could not be written; the caller has logged it. From any thread: off the main thread, or with
// SettingsFailureTold::Later where a panel must not run (a document going away), it is shown in a later turn of
// the main thread.
enum class SettingsFailureTold { Now, Later };
void tellSettingsSaveFailure(const std::string& reason, SettingsFailureTold when = SettingsFailureTold::Now);

// The automatic backup of the collection named collection was not kept when it was opened (the caller has logged
// it): reason says why. From any thread; off the main thread it is shown in a later turn of the main thread.
void tellBackupFailure(const std::string& collection, const std::string& reason);

// Save As moved the sync's record of a request it was sending to the cloud into the copy, but the record file could
// not be removed from the collection it was copied from (reason; the caller has logged it). From any thread; off the main
// thread it is shown in a later turn of the main thread.
void tellSyncRecordLeftInSource(const std::string& file, const std::string& reason);
inline constexpr const char* kSyncRecordLeftHeadline =
    "The collection it was copied from still holds a record of the sync.";

// The collection's settings file could not be read (why), so the collection goes on with fresh settings; the file
// was kept as aside, or could not be moved aside (asideFailure says why). Main thread.
void tellSettingsUnreadable(const std::string& file, const std::string& why, const std::string& aside,
                            const std::string& asideFailure);

// The collection's settings file could not be read (why: a disk error, no permission), so it was left as it is and
// the collection goes on without its own settings, writing nothing over them (CBDocument::preferencesLeftUnread).
// Main thread.
void tellSettingsLeftUnread(const std::string& file, const std::string& why);

// The collection's package is no longer at packagePath (moved, renamed, removed or replaced while open), so its settings
// were not written there; from any thread, as tellSettingsSaveFailure.
void tellSettingsNotWrittenElsewhere(const std::string& packagePath, SettingsFailureTold when);

// The add window's saved searches or queue could not be written (the caller has logged it), so they will not be
// there at its next opening.
void tellSearchesSaveFailure(const std::string& reason);
// The add window's saved searches or queue could not be read (reason), so they are not shown, are left as they are
// and are not written over while the window is open.
void tellSearchesUnreadable(const std::string& reason);
inline constexpr const char* kSearchesUnreadableHeadline = "The add window's searches could not be read.";

// Files of the whole program that hold what the person set: a failed write is told once, until a write of the
// same file succeeds again. AtQuit: no later write will come, so what was not written is lost.
enum class ProgramFileWrite { WhileRunning, AtQuit };
// Writes the program's settings (the user defaults) to their file now; a failure is logged and told. Answers
// whether they were written. Main thread.
bool synchronizeProgramSettings(ProgramFileWrite when = ProgramFileWrite::WhileRunning);
// The outcome of a write of the field-names file: nullopt when it was written, else why not. Main thread.
void noteFieldNamesWrite(const std::optional<std::string>& failure,
                         ProgramFileWrite when = ProgramFileWrite::WhileRunning);

}  // namespace CBFailureAlerts

}  // namespace trovex
