// What differs between the shipped launcher and a test: the carried data, the
// network settings and where events go. Nothing else is passed around; the
// home folder comes from HOME and child programs from PATH.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace tessarine {

class Keyring;

struct CarriedData {
  std::string_view plugin_main_js;
  std::string_view plugin_manifest_json;
  std::string_view plugin_styles_css;
  std::string_view defaults_json;
  std::string_view engine;    // the engine executable, byte for byte
  std::string engine_sha256;  // sha256_hex(engine), worked out when it was built
};

struct HttpSettings {
  std::string trusted_roots_pem;  // the only roots a server certificate may chain to
  std::chrono::milliseconds time_limit{25'000};
  long max_redirects = 10;
};

// Takes an event name and its payload; may be called from any thread and
// must not wait for the page.
using EventSink = std::function<void(std::string_view name, const Json& payload)>;

struct Context {
  CarriedData carried;
  HttpSettings http;
  EventSink emit;  // empty: events go nowhere
  std::chrono::milliseconds progress_pause{140};
  // Where the Canvas token is kept; null means no keyring backend.
  std::shared_ptr<Keyring> keyring;
};

}  // namespace tessarine
