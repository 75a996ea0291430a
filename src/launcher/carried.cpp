/*
 * Builds the launcher's Context from the files compiled into the program, and lets test-only
 * replacements stand in for some of them. carried_data looks each carried file up by name.
 * product_context adds the first embedded root certificates file and the system keyring.
 * load_replacements reads every replacement file before apply_replacements copies the pieces in.
 * The views that apply_replacements sets point into the ReplacedPieces, which must therefore live
 * as long as the Context.
 */
#include "launcher/carried.hpp"

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "keyring/keyring.hpp"
#include "launcher/carried_files.hpp"

namespace tessarine {

CarriedData carried_data() {
  const auto payload = embedded_payload();
  return CarriedData{
      .plugin_main_js = find_embedded(payload, "plugin/main.js"),
      .plugin_manifest_json = find_embedded(payload, "plugin/manifest.json"),
      .plugin_styles_css = find_embedded(payload, "plugin/styles.css"),
      .defaults_json = find_embedded(payload, "defaults.json"),
      .engine = find_embedded(embedded_engine(), "TessarineEngine"),
      .engine_sha256 = std::string(embedded_engine_sha256()),
  };
}

// Only the first embedded roots file is used; an empty view comes back when none is carried.
std::string_view builtin_root_certificates() {
  const auto roots = embedded_roots();
  return roots.empty() ? std::string_view() : roots.front().data;
}

Context product_context(EventSink emit) {
  Context context;
  context.carried = carried_data();
  context.http.trusted_roots_pem = std::string(builtin_root_certificates());
  context.emit = std::move(emit);
  context.keyring = system_keyring();
  return context;
}

namespace {

Result<std::string> read_replacement(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail("Couldn't read " + path + ": " + error_text(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

Result<ReplacedPieces> load_replacements(const CarriedReplacements& replacements) {
  ReplacedPieces pieces;
  if (replacements.api_base) {
    // The replacement document holds apiBase alone; no other member of the carried defaults
    // survives.
    pieces.defaults_json = to_pretty_json(Json{{"apiBase", *replacements.api_base}});
  }
  if (replacements.ca_file) {
    // The first replacement that can't be read fails the whole load, so no half-replaced set is
    // returned.
    auto pem = TRY(read_replacement(*replacements.ca_file));
    pieces.trusted_roots_pem = std::move(pem);
  }
  if (replacements.engine_file) {
    auto engine = TRY(read_replacement(*replacements.engine_file));
    pieces.engine = std::move(engine);
  }
  return pieces;
}

void apply_replacements(Context& context, const ReplacedPieces& pieces) {
  if (pieces.defaults_json) context.carried.defaults_json = *pieces.defaults_json;
  if (pieces.trusted_roots_pem) context.http.trusted_roots_pem = *pieces.trusted_roots_pem;
  if (pieces.engine) {
    context.carried.engine = *pieces.engine;
    // The digest is worked out again so that ensure_engine's marker check compares against the
    // replacement rather than the build's engine.
    context.carried.engine_sha256 = sha256_hex(*pieces.engine);
  }
}

}  // namespace tessarine
