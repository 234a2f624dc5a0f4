// Every test program runs with a private home and XDG folders, so no test can read or change
// the settings, collections or logs of the person running the tests.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

struct PrivateHome {
    std::string root;

    PrivateHome() {
        std::string templ = (std::filesystem::temp_directory_path() / "trovex-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) return;
        root = templ;
        auto sub = [&](const char* name) {
            auto p = std::filesystem::path(root) / name;
            std::filesystem::create_directories(p);
            return p.string();
        };
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", sub(".config").c_str(), 1);
        setenv("XDG_DATA_HOME", sub(".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", sub(".cache").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", sub("Documents").c_str(), 1);
        setenv("XDG_DESKTOP_DIR", sub("Desktop").c_str(), 1);
    }

    ~PrivateHome() {
        if (root.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Constructed before main(); the order against other translation units' statics does not matter
// because nothing reads these folders during static initialisation.
PrivateHome privateHome;

}  // namespace
