// What the fuzz targets share: a scratch folder on a memory disk where a
// target puts the bytes as the file its reader opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tessarine::fuzz {

// A folder of this process's own, made once (inside $TESSARINE_FUZZ_SCRATCH
// when that is set).
const std::filesystem::path& scratch_folder();

// Replaces the file with exactly these bytes (a plain write: the reader is
// under test, not the atomic write).
void put_file(const std::filesystem::path& path, std::string_view bytes);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tessarine::fuzz
