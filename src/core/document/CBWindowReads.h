#pragma once

#include <memory>
#include <vector>

namespace trovex {

namespace platform {
class ManagedObjectContext;
}

class CBDocument;

// What a window reads into its document's main context while it is up, given back once it has closed. The
// objects it read (their rows, or the relationship lists of faults) are turned back into faults: whoever holds one
// keeps the same object, read again from the store when next used. Once no window is open any more the context also
// lets go of the objects nothing holds, and the heap's free pages go back to the system. What was read when the
// window opened stays as it is (the main window's rows and details, a window under this one), and so does every
// object with an unsaved change. Main thread only.
class CBWindowReads {
public:
    // How many turned objects are read again together when one of them is used.
    static constexpr size_t kFaultBatchSize = 64;

    // The window is opening over document (null: none): notes what its context has read now. Once noted, later
    // calls change nothing until the window has closed.
    void windowOpening(CBDocument* document);
    bool isNoted() const { return noted_; }
    // The window has closed: what it read since it opened is given back on the main queue's next turn, when
    // the code that closed it has done with it. Whether a window is still open is asked then.
    void windowClosed(bool (*windowStillOpen)());

private:
    bool noted_ = false;
    std::weak_ptr<platform::ManagedObjectContext> context_;
    // Sorted; only compared, never followed (an object may have gone since).
    std::vector<const void*> readAtOpening_;
};

}  // namespace trovex
