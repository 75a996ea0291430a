// A page's own origin: which addresses belong to it and how its embedded
// files are answered. Free of GTK so it can be checked on its own.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/embedded.hpp"

namespace tessarine {

// Registered secure and CORS-enabled, never local: a local scheme breaks
// module loading and would grant the page file access it has no use for.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kEntryUri = "app://localhost/index.html";

struct PageFile {
  std::string_view content_type;
  std::string_view body;
};

// True only for addresses on the page's own origin, so that look-alikes such
// as "app://localhost.example/" or "app://user@localhost/" are refused.
bool is_app_uri(std::string_view uri);

// The file an address of the origin names ("/" is the entry document), or
// nothing when the address is off the origin or names no embedded file.
std::optional<PageFile> page_file_for(std::string_view uri, std::span<const EmbeddedFile> files);

// By extension; the three the page uses carry their charset.
std::string_view content_type_for(std::string_view name);

}  // namespace tessarine
