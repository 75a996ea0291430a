// SHA-256 (FIPS 180-4) as 64 lower-case hexadecimal digits.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessarine {

std::string sha256_hex(std::string_view bytes);

// The same of a file's bytes, read in pieces (a downloaded video need not
// fit in memory); nothing when the file can't be read.
std::optional<std::string> sha256_hex_of_file(const std::filesystem::path& file);

}  // namespace tessarine
