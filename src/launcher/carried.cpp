#include "launcher/carried.hpp"

#include "base/embedded.hpp"
#include "base/keyring.hpp"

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

}  // namespace tessarine
