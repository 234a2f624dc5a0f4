/*
 * Passes the export's text on to one ExportFile, which holds the path and error text.
 */
#include "core/exchange/CBTxtExportWriter.h"

#include "platform/Paths.h"

#include <iostream>

namespace trovex {

CBTxtExportWriter::CBTxtExportWriter(std::string_view path, ExportFile::Mode mode) : mode_(mode) {
    file_.open(path, mode_);
}

void CBTxtExportWriter::setFileURL(std::string_view path) {
    // Opening the current file again would empty it, so the same path returns early.
    if (file_.isOpen() && platform::Paths::expandTilde(path) == file_.path()) return;
    file_.open(path, mode_);
    std::clog << "File set to " << file_.path() << std::endl;
}

void CBTxtExportWriter::writeString(std::string_view text) { file_.write(text); }

}  // namespace trovex
