/*
 * Works out folder paths from the environment, the password database and the XDG user-dirs.dirs
 * file, as plain text and without checking that a folder exists. The lookups build on each other:
 * the documents and desktop folders need the config home to find that file, and the defaults other
 * than /tmp start from homeFolder(). Values are read afresh at each call, so a changed variable
 * shows in the next answer.
 */
#include "platform/Paths.h"

#include "platform/Uuid.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace trovex::platform::Paths {

namespace {

// An empty variable counts as unset, which also means that absoluteEnv has a first character to
// look at.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<std::string> absoluteEnv(const char* name) {
    auto v = env(name);
    if (!v || v->front() != '/') return std::nullopt;
    return v;
}

// The last character stays, so the root does not become empty text: "/a//" gives "/a" and "//"
// gives "/".
std::string stripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Reads one entry of user-dirs.dirs: lines like XDG_DESKTOP_DIR="$HOME/Desktop".
std::optional<std::string> userDirFromFile(std::string_view key) {
    std::ifstream in(configHome() + "/user-dirs.dirs");
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string_view l(line);
        l.remove_prefix(start);
        // The "=" must follow the key at once, so a longer name that begins with key is passed
        // over.
        if (l.substr(0, key.size()) != key || l.size() <= key.size() || l[key.size()] != '=') continue;
        std::string_view value = l.substr(key.size() + 1);
        // A file with CRLF line ends leaves a "\r" here, which would hide the closing quote from
        // the next step.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.remove_suffix(1);
        // Two characters at least, so that a lone quote is not taken for both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        std::string result;
        if (value.substr(0, 5) == "$HOME") {
            result = homeFolder() + std::string(value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            result = std::string(value);
        } else {
            return std::nullopt;  // relative paths are not allowed in this file
        }
        result = stripTrailingSlashes(result);
        // A user folder that is the home folder itself means "not set".
        if (result == stripTrailingSlashes(homeFolder())) return std::nullopt;
        return result;
    }
    return std::nullopt;
}

std::string userDir(const char* key, const char* fallbackName) {
    if (auto v = absoluteEnv(key)) return stripTrailingSlashes(*v);
    if (auto v = userDirFromFile(key)) return *v;
    return stripTrailingSlashes(homeFolder()) + "/" + fallbackName;
}

}  // namespace

std::string homeFolder() {
    if (auto h = env("HOME")) return *h;
    // getpwuid answers storage that a later call may overwrite; returning a string copies the path
    // out of it.
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

std::string expandTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    if (path.size() > 1 && path[1] != '/') return std::string(path);  // "~user" is left alone
    std::string home = stripTrailingSlashes(homeFolder());
    // With the root as home, "~/x" becomes "/x" and not "//x".
    if (home == "/" && path.size() > 1) return std::string(path.substr(1));
    return home + std::string(path.substr(1));
}

std::string documentsFolder() { return userDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string desktopFolder() { return userDir("XDG_DESKTOP_DIR", "Desktop"); }

std::string dataHome() {
    if (auto v = absoluteEnv("XDG_DATA_HOME")) return stripTrailingSlashes(*v);
    return stripTrailingSlashes(homeFolder()) + "/.local/share";
}

std::string configHome() {
    if (auto v = absoluteEnv("XDG_CONFIG_HOME")) return stripTrailingSlashes(*v);
    return stripTrailingSlashes(homeFolder()) + "/.config";
}

std::string temporaryFolder() {
    if (auto v = absoluteEnv("TMPDIR")) return stripTrailingSlashes(*v);
    return "/tmp";
}

std::string temporaryFilePath() { return temporaryFolder() + "/" + newUUIDString(); }

}  // namespace trovex::platform::Paths
