/*
 * Packs a folder and the files and folders under it into a new zip archive, beneath one top entry.
 * zipFolder lists the entries and registers them with libzip; zip_close then does the real work,
 * reading the files, writing the archive and calling the progress and cancel callbacks. A failure
 * after the archive is opened discards it and removes the file at archivePath.
 */
#include "platform/net/ZipWriter.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace trovex::platform::net {

namespace fs = std::filesystem;

namespace {

struct Callbacks {
    const std::function<void(double)>* progress;
    const std::function<bool()>* cancel;
};

void onProgress(zip_t*, double done, void* state) {
    auto* callbacks = static_cast<Callbacks*>(state);
    if (*callbacks->progress) (*callbacks->progress)(done);
}

int onCancel(zip_t*, void* state) {
    auto* callbacks = static_cast<Callbacks*>(state);
    return *callbacks->cancel && (*callbacks->cancel)() ? 1 : 0;
}

bool failed(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

bool zipFolder(const std::string& folder, const std::string& archivePath, const std::function<void(double)>& progress,
               const std::function<bool()>& cancel, std::string* error) {
    std::error_code ec;
    const fs::path root = fs::path(folder).lexically_normal();
    if (!fs::is_directory(root, ec)) return failed(error, "no folder " + folder);
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(root, ec), end; it != end && !ec; it.increment(ec))
        if (it->is_directory() || it->is_regular_file()) entries.push_back(it->path());
    if (ec) return failed(error, "cannot read " + folder + ": " + ec.message());
    // Puts a folder before its contents and makes the entry order independent of the file
    // system's.
    std::sort(entries.begin(), entries.end());
    fs::remove(archivePath, ec);

    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, code);
        std::string text = zip_error_strerror(&why);
        zip_error_fini(&why);
        return failed(error, "cannot make " + archivePath + ": " + text);
    }
    const std::string top = root.filename().string();
    // text is a copy made before zip_discard frees the archive, and with it the message
    // zip_strerror points to.
    auto abandon = [&](const std::string& text) {
        zip_discard(archive);
        fs::remove(archivePath, ec);
        return failed(error, text);
    };
    if (zip_dir_add(archive, top.c_str(), ZIP_FL_ENC_UTF_8) < 0) return abandon(zip_strerror(archive));
    for (const fs::path& path : entries) {
        // For root /data/notes, the file /data/notes/a/b.txt is stored as notes/a/b.txt.
        const std::string name = top + "/" + path.lexically_relative(root).generic_string();
        if (fs::is_directory(path, ec)) {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return abandon(zip_strerror(archive));
            continue;
        }
        // The contents are read in zip_close, so the files must stay in place until then.
        zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
        if (!source) return abandon(zip_strerror(archive));
        // On success the archive owns the source; on failure it is still ours to free.
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            return abandon(zip_strerror(archive));
        }
    }
    // libzip keeps this address, so the struct must live until zip_close is done.
    Callbacks callbacks{&progress, &cancel};
    zip_register_progress_callback_with_state(archive, 0.01, &onProgress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(archive, &onCancel, nullptr, &callbacks);
    if (zip_close(archive) != 0) {
        // Asks again to tell a cancel from a write error, so cancel must keep saying yes once it
        // has.
        const bool cancelled = cancel && cancel();
        std::string text =
            cancelled ? "cancelled" : std::string("cannot write ") + archivePath + ": " + zip_strerror(archive);
        zip_discard(archive);
        fs::remove(archivePath, ec);
        return failed(error, text);
    }
    return true;
}

}  // namespace trovex::platform::net
