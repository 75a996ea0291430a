#include "launcher/bundle.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <shared_mutex>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace tessarine {
namespace {

constexpr std::string_view kPluginId = "tessarine";
constexpr std::string_view kCarriedFallbackVersion = "0.0.0";

// Each cache file is replaced atomically, but a release is three files: a
// load that ran between two of an update's renames could hand a vault the new
// main.js beside the old manifest. Loads share this lock; a cache write holds
// it alone for all three files. The same holds across processes through an
// advisory lock on the settings folder itself (no lock file is needed, and a
// launcher that dies releases it), taken after this one.
std::shared_mutex& plugin_cache_lock() {
  static std::shared_mutex lock;
  return lock;
}

fs::path cache_folder(const fs::path& settings_folder) {
  return settings_folder / "plugin-cache";
}

// A missing, unreadable, empty or oversized file is absent.
std::optional<std::string> read_cached(const fs::path& path) {
  auto bytes = read_file(path, kMaxPluginFileBytes);
  if (!bytes || bytes->empty()) return std::nullopt;
  return std::move(*bytes);
}

// Digits only after one optional "+"; anything else, or a value beyond 64
// bits, reads as 0.
std::uint64_t parse_version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

}  // namespace

PluginBundle carried_bundle(const CarriedData& carried) {
  return PluginBundle{
      .version = manifest_string_field(carried.plugin_manifest_json, "version")
                     .value_or(std::string(kCarriedFallbackVersion)),
      .main_js = std::string(carried.plugin_main_js),
      .manifest_json = std::string(carried.plugin_manifest_json),
      .styles_css = std::string(carried.plugin_styles_css),
  };
}

PluginBundle load_plugin_bundle(const CarriedData& carried, const fs::path& settings_folder) {
  PluginBundle carried_release = carried_bundle(carried);
  const fs::path folder = cache_folder(settings_folder);

  std::optional<std::string> main_js;
  std::optional<std::string> manifest_json;
  std::optional<std::string> styles_css;
  {
    std::shared_lock guard(plugin_cache_lock());
    const FileHandle across_processes = lock_folder(settings_folder, LockMode::shared);
    main_js = read_cached(folder / "main.js");
    manifest_json = read_cached(folder / "manifest.json");
    styles_css = read_cached(folder / "styles.css");
  }
  if (!main_js || !manifest_json || !styles_css) return carried_release;

  auto version = manifest_string_field(*manifest_json, "version");
  if (!version || !is_newer_version(*version, carried_release.version)) return carried_release;
  if (manifest_string_field(*manifest_json, "id") != kPluginId) return carried_release;

  return PluginBundle{
      .version = std::move(*version),
      .main_js = std::move(*main_js),
      .manifest_json = std::move(*manifest_json),
      .styles_css = std::move(*styles_css),
  };
}

Result<void> write_plugin_cache(const fs::path& settings_folder, const PluginBundle& bundle) {
  const fs::path folder = cache_folder(settings_folder);
  if (auto made = create_folders_or_fail(folder); !made) return made;

  std::unique_lock guard(plugin_cache_lock());
  const FileHandle across_processes = lock_folder(settings_folder, LockMode::exclusive);
  // The manifest carries the version that makes the cache count, so the old
  // one goes first and the new one last: a write that fails or is cut short
  // part-way leaves a cache that doesn't count, never one release's main.js
  // beside another's manifest.
  const fs::path manifest = folder / "manifest.json";
  if (::unlink(manifest.c_str()) != 0 && errno != ENOENT) {
    return fail("Couldn't write " + manifest.string() + ": " + error_text(last_system_error()));
  }
  if (auto written = write_atomic(folder / "main.js", bundle.main_js); !written) return written;
  if (auto written = write_atomic(folder / "styles.css", bundle.styles_css); !written) {
    return written;
  }
  return write_atomic(manifest, bundle.manifest_json);
}

std::optional<std::string> manifest_string_field(std::string_view bytes, std::string_view key) {
  const auto document = parse_json(bytes);
  if (!document || !document->is_object()) return std::nullopt;
  const auto member = document->find(key);
  if (member == document->end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

PluginVersion parse_plugin_version(std::string_view text) {
  std::string_view rest = trim_unicode(text);
  std::uint64_t pieces[3] = {0, 0, 0};
  for (auto& piece : pieces) {
    const auto dot = rest.find('.');
    piece = parse_version_piece(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return PluginVersion{.major = pieces[0], .minor = pieces[1], .patch = pieces[2]};
}

bool is_newer_version(std::string_view a, std::string_view b) {
  return parse_plugin_version(a) > parse_plugin_version(b);
}

}  // namespace tessarine
