#include "core/document/CBDocumentPackage.h"

#include <filesystem>
#include <system_error>

#include "core/document/CBStoreStack.h"
#include "platform/store/SQLiteStore.h"

namespace trovex::CBDocumentPackage {

namespace fs = std::filesystem;

bool existsAt(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool sameLocation(const std::string& a, const std::string& b) {
    auto normal = [](const std::string& path) {
        std::error_code ec;
        fs::path p = fs::weakly_canonical(path, ec);
        std::string text = ec ? fs::path(path).lexically_normal().string() : p.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    };
    return normal(a) == normal(b);
}

namespace {

// Whether path is folder or lies inside it, both with their links resolved.
bool holds(const fs::path& folder, const std::string& path) {
    std::error_code ec;
    const fs::path inner = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto f = folder.begin(), p = inner.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == inner.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

bool createDirectory(const std::string& path, std::string* reason) {
    std::string why = "the path is too short";
    auto answer = [&](bool made) {
        if (!made && reason) *reason = why;
        return made;
    };
    if (path.size() < 2) return answer(false);
    // The first failure of making it says why; the checks after it do not.
    auto make = [&path, &why] {
        std::error_code ec;
        fs::create_directories(path, ec);
        if (ec) why = ec.message();
        std::error_code ignored;
        if (fs::is_directory(path, ignored)) return true;
        if (!ec) why = "something that is not a folder is in the way";
        return false;
    };
    if (make()) return answer(true);
    std::string parent = fs::path(path).parent_path().string();
    if (parent == path || !createDirectory(parent, &why)) return answer(false);
    return answer(make());
}

bool isFreeForPackage(const std::string& target) {
    if (!existsAt(target)) return true;
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(target, ec)) && fs::is_empty(target, ec);
}

void discard(const std::string& target, bool existedBefore) {
    std::error_code ignored;
    if (!existedBefore) {
        fs::remove_all(target, ignored);
        return;
    }
    for (const auto& entry : fs::directory_iterator(target, ignored)) fs::remove_all(entry.path(), ignored);
}

bool write(const std::string& target, const CBStoreStack* source, const std::string& storeName,
           const std::optional<std::string>& oldPackage, std::string* reason) {
    bool existed = existsAt(target);
    std::string why;
    if (!createDirectory(target, &why)) {
        *reason = "its folder could not be made: " + why;
        return false;
    }
    if (source && !source->copyStore((fs::path(target) / storeName).string(), &why)) {
        discard(target, existed);
        *reason = "the store could not be copied into it: " + why;
        return false;
    }
    // The other contents of the old package come along as copies; the old package keeps them.
    std::error_code ec;
    if (!oldPackage || !fs::is_directory(*oldPackage, ec)) return true;
    for (const auto& entry : fs::directory_iterator(*oldPackage, ec)) {
        std::string name = entry.path().filename().string();
        // A new package inside the old one must not be copied into itself.
        if (CBStoreStack::isStoreFile(name, storeName) || sameLocation(entry.path().string(), target)) continue;
        // A part of the package that is a link (an "Images" folder kept on another disk) is copied as what it
        // leads to: the link itself would leave the copy using the old package's files, or none when it is
        // relative. A link that leads nowhere brings nothing. Links inside such a part are copied as links.
        fs::path from = entry.path();
        std::error_code linkError;
        if (entry.is_symlink(linkError)) {
            from = fs::canonical(entry.path(), linkError);
            if (linkError) continue;
            if (holds(from, target)) {
                discard(target, existed);
                *reason = "\"" + name + "\" leads to " + from.string() + ", which holds the new place itself";
                return false;
            }
        }
        std::error_code copyError;
        fs::copy(from, fs::path(target) / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 copyError);
        if (copyError) {
            discard(target, existed);
            *reason = "\"" + name + "\" could not be copied into it: " + copyError.message();
            return false;
        }
    }
    return true;
}

void removeStoreSideFiles(const std::string& storePath) {
    for (const std::string& file : platform::SQLiteStore::filesOfStoreAt(storePath)) {
        if (file == storePath) continue;
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

bool replaceStoreFile(const std::string& storePath, const std::string& source,
                      const platform::SQLiteStore::ModelForVersion& models, std::string* reason) {
    std::string temporary = storePath + ".restoring";
    std::error_code ec;
    fs::remove(temporary, ec);
    ec.clear();
    fs::copy_file(source, temporary, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup " + source + " could not be copied into the database: " + ec.message();
        return false;
    }
    platform::StoreError storeError;
    if (!platform::SQLiteStore::checkStoreAt(temporary, models, &storeError)) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup " + source + " is not a sound store: " + storeError.message;
        return false;
    }
    fs::rename(temporary, storePath, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        *reason = "the backup could not take the place of " + storePath + ": " + ec.message();
        return false;
    }
    // A journal of the replaced store must never be applied to the new one.
    removeStoreSideFiles(storePath);
    return true;
}

}  // namespace trovex::CBDocumentPackage
