#pragma once

#include "core/document/CBMovieDocument.h"

namespace trovex::ui {

class CBApplicationShellQt;

// A movie database with its windows: its loading panel is the application's, its main window the
// shell's main window, and it brings back the list font its preferences name.
class CBWindowedMovieDocument : public CBMovieDocument {
public:
    CBWindowedMovieDocument(CBApplication& application, CBApplicationShellQt& shell);

protected:
    void showLoadingPanel(bool migrating) override;
    void hideLoadingPanel() override;
    bool applicationHasFinishedLaunching() const override;
    void blockAutoSync() override;
    void unblockAutoSync() override;
    void makeWindowControllers() override;
    void awakeFromNib() override;

private:
    CBApplicationShellQt& shell_;
};

}  // namespace trovex::ui
