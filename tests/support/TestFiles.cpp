#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace trovex::testsupport {

namespace fs = std::filesystem;

namespace {

std::vector<std::string>& foldersOfThisCase() {
    static std::vector<std::string> folders;
    return folders;
}

// Built at first use, because standInForFolders is called from a static initialiser of another
// source file, which may run before this file's own. Unlike the list above, it is not emptied
// between cases.
std::vector<FolderStandIn>& standIns() {
    static std::vector<FolderStandIn> folders;
    return folders;
}

// Each case counts its folders from the first.
class ForgetTheFoldersOfTheCaseBefore : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { foldersOfThisCase().clear(); }
};

[[maybe_unused]] const bool forgettingFolders = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ForgetTheFoldersOfTheCaseBefore);
    return true;
}();

}  // namespace

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder from " + pattern);
    path_ = buffer.data();
    // Folders made outside a case (before the first) are no case's.
    if (!::testing::UnitTest::GetInstance()->current_test_info()) return;
    std::vector<std::string>& made = foldersOfThisCase();
    if (made.size() < standIns().size()) {
        standsFor_ = standIns()[made.size()].parent;
        own_ = standIns()[made.size()].own;
    }
    made.push_back(path_);
}

std::vector<std::string> temporaryFoldersOfThisCase() { return foldersOfThisCase(); }

void standInForFolders(std::vector<FolderStandIn> folders) { standIns() = std::move(folders); }

TemporaryFolder::~TemporaryFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    // Permissions are added to a folder before the iterator steps into it. Symbolic links are left
    // alone, since the change would follow them out of this folder. Files need nothing, as
    // removing them takes rights on their folder only.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ec);
}

std::string TemporaryFolder::file(std::string_view name) const {
    const std::string_view first = name.substr(0, name.find('/'));
    if (!standsFor_.empty() && !own_.contains(std::string(first))) return standsFor_ + "/" + std::string(name);
    return path_ + "/" + std::string(name);
}

namespace {

// Process id 0 means the calling thread. Version 3 of the interface splits each set into two
// 32-bit halves, hence the array.
bool capabilities(bool set, __user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

}  // namespace

PermissionsApply::PermissionsApply() {
    if (::geteuid() != 0) return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data)) throw std::runtime_error("cannot read the thread's capabilities");
    saved_[0] = data[0].effective;
    saved_[1] = data[1].effective;
    // Just the effective set shrinks. The permitted set goes back as it was read; without it the
    // destructor could not raise the capabilities again.
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (!capabilities(true, data)) throw std::runtime_error("cannot lower the thread's capabilities");
    lowered_ = true;
}

PermissionsApply::~PermissionsApply() {
    if (!lowered_) return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data)) return;
    data[0].effective = saved_[0];
    data[1].effective = saved_[1];
    (void)capabilities(true, data);
}

OwnGroupsOnly::OwnGroupsOnly() {
    if (::geteuid() != 0) return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data)) throw std::runtime_error("cannot read the thread's capabilities");
    // Both capabilities switched off here lie in the lower half, so only that is saved.
    saved_ = data[0].effective;
    data[0].effective &= ~((1u << CAP_CHOWN) | (1u << CAP_FSETID));
    if (!capabilities(true, data)) throw std::runtime_error("cannot lower the thread's capabilities");
    lowered_ = true;
}

OwnGroupsOnly::~OwnGroupsOnly() {
    if (!lowered_) return;
    __user_cap_data_struct data[2] = {};
    if (!capabilities(false, data)) return;
    data[0].effective = saved_;
    (void)capabilities(true, data);
}

UmaskScope::UmaskScope(unsigned mask) : before_(::umask(static_cast<mode_t>(mask))) {}

UmaskScope::~UmaskScope() { ::umask(static_cast<mode_t>(before_)); }

void damageStoreFile(const std::string& path) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(36);  // the header's count of free pages
    // Big-endian, so the header now claims 7 free pages.
    const char count[4] = {0, 0, 0, 7};
    file.write(count, sizeof count);
    ASSERT_TRUE(file.flush()) << path;
}

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string sqliteQuery(const std::string& path, const std::string& sql) {
    auto quoted = [](const std::string& text) {
        std::string out = "'";
        // A quote inside the text closes the shell string, adds an escaped quote and opens it
        // again: it's becomes 'it'\''s'.
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::string out;
    FILE* pipe = popen(("sqlite3 -readonly " + quoted(path) + " " + quoted(sql) + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "sqlite3 could not be run";
        return out;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << "sqlite3 failed on " << path << ": " << out;
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result is taken after a flush, since a failed write may show only when the buffer goes out.
bool writeFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out.flush());
}

void expectGoldenFile(const std::string& path, const std::string& actual) {
    if (std::getenv("TROVEX_UPDATE_GOLDEN")) {
        ASSERT_TRUE(writeFile(path, actual)) << path;
        return;
    }
    std::string expected = readFile(path);
    // readFile answers a missing file with an empty text, so an empty golden file is refused too.
    ASSERT_FALSE(expected.empty()) << "missing golden file " << path;
    EXPECT_EQ(actual, expected) << "differs from " << path;
}

}  // namespace trovex::testsupport
