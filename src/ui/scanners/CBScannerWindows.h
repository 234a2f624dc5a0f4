#pragma once

namespace trovex::ui::CBScannerWindows {

// Fills the scanner seams: the wand sees every key first, Find Scanner runs its dialog, the pairing and webcam
// windows open from their buttons and menu items, the phone link connects at launch, and every barcode from the
// phone goes to the open document's intake.
void install();
void uninstall();

}  // namespace trovex::ui::CBScannerWindows
