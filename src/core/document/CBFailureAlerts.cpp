/*
 * Turns failures of saving, restoring, backing up and reading settings into warning alerts with
 * one OK button. Each function builds its text through warning(), which makes the cause a proper
 * sentence, and then often appends what the failure means for the person. Alerts that may come
 * from any thread go through showFromAnyThread(); the others run at once on the calling thread.
 * The two writers of program-wide files share a different pattern: a flag per file silences
 * repeated failures until a write succeeds.
 */
#include "core/document/CBFailureAlerts.h"

#include <utility>

#include "core/document/CBDocument.h"
#include "core/support/CBDebugger.h"
#include "core/support/CBMessageService.h"
#include "platform/MainQueue.h"
#include "platform/Thread.h"
#include "platform/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreError.h"

namespace trovex::CBFailureAlerts {

namespace {

// The text as one sentence with a capital letter and one full stop.
std::string sentenceOf(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    // Gives text[0] below a character to look at when the cause was empty or held only full stops
    // and spaces.
    if (text.empty()) text = "the reason is unknown";
    // Changes only the letters a to z, so a text that opens with a quoted file name stays as it
    // is. "disk full. " comes out as "Disk full."
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text + ".";
}

CBAlert warning(const char* headline, const std::string& text) {
    CBAlert alert;
    alert.message = headline;
    alert.informativeText = sentenceOf(text);
    alert.buttons = {"OK"};
    alert.style = CBAlertStyle::Warning;
    return alert;
}

void alert(const char* headline, const std::string& text) {
    CBMessageService::shared().runAlert(warning(headline, text));
}

// Prefers the cause worded for the user; the message, which the log lines use, stands in when no
// reason was given.
std::string reasonOf(const CBDocumentError& error) { return error.reason.empty() ? error.message : error.reason; }

}  // namespace

void showSaveFailure(const CBDocumentError& error) {
    CB_DEBUG("Save error: " + error.message);
    tellSaveFailure(error);
}

void showSaveFailure(const platform::StoreError& error) {
    CB_DEBUG("Save error: " + error.message);
    tellSaveFailure(error);
}

void tellSaveFailure(const CBDocumentError& error) { alert(kSaveFailedHeadline, reasonOf(error)); }

void tellSaveFailure(const platform::StoreError& error) {
    // Starts in lower case because sentenceOf() raises the first letter and adds the closing full
    // stop.
    alert(kSaveFailedHeadline,
          "its changes could not be saved: " + (error.reason.empty() ? error.message : error.reason));
}

bool saveDocument(CBDocument& document) {
    CBDocumentError error;
    // The error is filled in only on failure, so it is read only after a false answer.
    if (document.saveDocument(&error)) return true;
    showSaveFailure(error);
    return false;
}

bool saveMainContext(CBDocument& document) {
    auto context = document.managedObjectContext();
    platform::StoreError error;
    // A document without a main context has nothing to save here and counts as saved, so callers
    // get true and no alert is shown.
    if (!context || context->save(&error)) return true;
    showSaveFailure(error);
    return false;
}

void showRestoreFailure(const std::string& filename, const CBDocumentError& error) {
    CB_DEBUG("Restoring " + filename + " failed: " + error.message);
    // The last sentence has no full stop of its own, as sentenceOf() ends the whole text with one.
    alert(kRestoreFailedHeadline,
          "\"" + filename + "\" was not restored: " + reasonOf(error) + ". The collection is as it was before");
}

namespace {

// Shown at once when asked for from the main thread; otherwise in a later turn of the main thread.
void showFromAnyThread(const CBAlert& told, SettingsFailureTold when = SettingsFailureTold::Now) {
    // Now takes effect only on the main thread; from any other thread the alert is queued just as
    // with Later.
    if (when == SettingsFailureTold::Now && platform::isMainThread()) {
        CBMessageService::shared().runAlert(told);
        return;
    }
    // The lambda holds its own copy of the alert, since the caller's one is gone by the time the
    // main queue gets to it.
    platform::MainQueue::async([told] { CBMessageService::shared().runAlert(told); });
}

}  // namespace

void tellSettingsSaveFailure(const std::string& reason, SettingsFailureTold when) {
    CBAlert told = warning(kSettingsSaveFailedHeadline, reason);
    // Added after warning() has closed the cause with a full stop, hence the leading space. Passed
    // in as part of the cause, it would leave the cause without its own full stop.
    told.informativeText +=
        " The settings are kept while the collection is open and written with the next change. Until then, a movie "
        "removed here can come back with the next sync.";
    showFromAnyThread(told, when);
}

void tellSettingsNotWrittenElsewhere(const std::string& packagePath, SettingsFailureTold when) {
    CBAlert told =
        warning(kSettingsSaveFailedHeadline,
                "\"" + packagePath +
                    "\" is no longer the collection that was opened: it was moved, renamed, removed or replaced "
                    "while it was open");
    // Unlike tellSettingsSaveFailure(), this promises no later write: the changed settings are
    // given up so that whatever now stands at the path keeps its own.
    told.informativeText +=
        " Its settings were not written there, so that whatever is there now keeps its own. The settings changed "
        "since the collection was opened, and the movies removed since the last sync, are not kept: a movie removed "
        "here can come back with the next sync.";
    showFromAnyThread(told, when);
}

void tellBackupFailure(const std::string& collection, const std::string& reason) {
    CBAlert told = warning(kBackupFailedHeadline,
                           "No backup copy of \"" + collection + "\" was kept when it was opened: " + reason);
    // Nothing here remembers what has been told. The text's promise not to repeat itself at each
    // opening has to be kept by the caller, who decides when to call.
    told.informativeText +=
        " The collection itself is unchanged, and the copies kept before are still in the Backups menu. This is not "
        "told again at each opening of this collection until a backup of it has been made again, or fails for another "
        "reason.";
    showFromAnyThread(told);
}

void tellSyncRecordLeftInSource(const std::string& file, const std::string& reason) {
    CBAlert told = warning(kSyncRecordLeftHeadline,
                           "The copy took over the record of what this computer was sending to KWO Cloud, but \"" +
                               file + "\" could not be removed from the collection it was copied from: " + reason);
    told.informativeText +=
        " Nothing is lost: the copy goes on with it. If the collection it was copied from is opened and synchronised "
        "again, "
        "it may warn once more that a change made on another computer may be missing from a movie, a warning the "
        "copy's sync gives already. Removing that file from the collection it was copied from avoids it.";
    showFromAnyThread(told);
}

void tellSettingsUnreadable(const std::string& file, const std::string& why, const std::string& aside,
                            const std::string& asideFailure) {
    // Built from whole sentences, since the cause sits in brackets in the middle. sentenceOf()
    // then only takes off the final full stop and puts it back.
    std::string text = "\"" + file + "\" could not be read (" + why + "). ";
    // An empty asideFailure means the file was moved aside. Only then is the aside name shown;
    // otherwise the reason for the failed move takes its place.
    text += asideFailure.empty()
                ? "It was kept as \"" + aside + "\", and the collection goes on with fresh settings."
                : "It could not be kept aside (" + asideFailure + "), and the collection goes on with fresh settings.";
    text +=
        " The collection's own settings are back to their defaults, the movies removed since the last sync are no "
        "longer remembered (they can come back with the next sync), and the collection has a new sync identity.";
    CBAlert told = warning(kSettingsUnreadableHeadline, text);
    CBMessageService::shared().runAlert(told);
}

void tellSettingsLeftUnread(const std::string& file, const std::string& why) {
    std::string text = "\"" + file + "\" could not be read (" + why + "). ";
    text +=
        "It is left as it is, and nothing is written over it while the collection is open. Until it can be read, "
        "the collection goes on with the program's settings: settings changed for this collection are not kept, "
        "no automatic backup is made, steps for collections of older versions wait, and the collection is not "
        "synced. Open the collection again once the file can be read.";
    // The file stays in place in this case, so the text speaks of the program's settings instead
    // of fresh ones and lists what waits until the file can be read.
    CBMessageService::shared().runAlert(warning(kSettingsUnreadableHeadline, text));
}

namespace {

// Whether the failure of each program file has been told since its last successful write.
bool& programSettingsFailureTold() {
    // Lives as long as the program and has no lock, so it belongs to the main thread. It starts as
    // false, so the first failure is told.
    static bool told = false;
    return told;
}

bool& fieldNamesFailureTold() {
    static bool told = false;
    return told;
}

}  // namespace

bool synchronizeProgramSettings(ProgramFileWrite when) {
    const platform::UserDefaults::Status written = platform::UserDefaults::standard().synchronize();
    if (written.ok) {
        // Success arms the alert again: with the outcomes failed, failed, written, failed, the
        // first and the last failure are told and the second is only logged.
        programSettingsFailureTold() = false;
        return true;
    }
    CB_DEBUG("The settings could not be written: " + written.error);
    // A file that could not be read at start is not written in that run; the person was told then.
    if (platform::UserDefaults::standard().isFileLeftUnread()) return false;
    // std::exchange sets the flag and hands back its former value in one step. It comes after the
    // unread-file check, so that case does not use up the one alert, and before the alert runs, so
    // the flag is already set while the panel is up. The answer is false either way, told or not.
    if (std::exchange(programSettingsFailureTold(), true)) return false;
    CBAlert told = warning(kProgramSettingsSaveFailedHeadline, written.error);
    told.informativeText += when == ProgramFileWrite::AtQuit
                                ? " The settings changed since they were last saved are lost."
                                : " The settings changed since they were last saved are used until the program "
                                  "quits, and written again with the next change.";
    CBMessageService::shared().runAlert(told);
    return false;
}

// Does not write the file itself: the caller reports each outcome, successes included, because
// only a reported success clears the flag.
void noteFieldNamesWrite(const std::optional<std::string>& failure, ProgramFileWrite when) {
    if (!failure) {
        fieldNamesFailureTold() = false;
        return;
    }
    // Has its own flag, so a failure already told for the program's settings does not hide one of
    // the field names.
    if (std::exchange(fieldNamesFailureTold(), true)) return;
    CBAlert told = warning(kFieldNamesSaveFailedHeadline, *failure);
    told.informativeText += when == ProgramFileWrite::AtQuit
                                ? " Fields renamed since the names were last saved have their former names at the "
                                  "next start."
                                : " The new names are used until the program quits, and written again with the next "
                                  "rename.";
    CBMessageService::shared().runAlert(told);
}

// No flag guards this alert or the next one, so each call shows a panel.
void tellSearchesUnreadable(const std::string& reason) {
    CBAlert told = warning(kSearchesUnreadableHeadline, reason);
    told.informativeText +=
        " They are not shown, and they are left as they are: searches made in this window are not kept until it "
        "opens again with the file readable.";
    CBMessageService::shared().runAlert(told);
}

// Concerns a failed write, where what was entered is lost at the next opening;
// tellSearchesUnreadable() concerns a failed read, where the stored searches stay untouched.
void tellSearchesSaveFailure(const std::string& reason) {
    CBAlert told = warning(kSearchesSaveFailedHeadline, reason);
    told.informativeText += " They will not be there when the add window opens again.";
    CBMessageService::shared().runAlert(told);
}

}  // namespace trovex::CBFailureAlerts
