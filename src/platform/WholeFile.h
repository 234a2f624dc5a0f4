#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trovex::platform {

// Files read whole with every read checked: a read that fails (a disk error, a disk pulled out) is not the end
// of the file, so a file cut short is never taken for the whole of it. Each answers nullopt on failure and puts
// the system's reason ("Input/output error", "No such file or directory") into error.

[[nodiscard]] std::optional<std::string> readWholeFile(const std::string& path, std::string* error = nullptr);
[[nodiscard]] std::optional<std::vector<uint8_t>> readWholeFileBytes(const std::string& path,
                                                                     std::string* error = nullptr);

// The file's first count bytes, or all of a shorter file.
[[nodiscard]] std::optional<std::vector<uint8_t>> readFileStart(const std::string& path, size_t count,
                                                                std::string* error = nullptr);

// Whether the two files hold the same bytes, read side by side. nullopt when either cannot be read to its end;
// error then says which ("<path>: Input/output error").
[[nodiscard]] std::optional<bool> filesHoldSameBytes(const std::string& a, const std::string& b,
                                                     std::string* error = nullptr);

}  // namespace trovex::platform
