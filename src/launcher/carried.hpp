// The Context of the shipped launcher: the files it carries and the built-in
// root certificates.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

// The carried plugin bundle, defaults document and engine.
CarriedData carried_data();

// Mozilla's root set as Debian's ca-certificates shipped it at build time.
std::string_view builtin_root_certificates();

Context product_context(EventSink emit);

// Test-only replacements for the carried pieces, named by the hosts'
// --api-base, --ca-file and --engine options. The shipped launcher has none.
struct CarriedReplacements {
  std::optional<std::string> api_base;     // the defaults document becomes {"apiBase": ...}
  std::optional<std::string> ca_file;      // PEM file of the only trusted roots
  std::optional<std::string> engine_file;  // the engine to carry
};

// The replaced pieces, read once at start so a bad file stops a host before
// it answers anything.
struct ReplacedPieces {
  std::optional<std::string> defaults_json;
  std::optional<std::string> trusted_roots_pem;
  std::optional<std::string> engine;
};
Result<ReplacedPieces> load_replacements(const CarriedReplacements& replacements);

// Points the context at the pieces; they must outlive it.
void apply_replacements(Context& context, const ReplacedPieces& pieces);

}  // namespace tessarine
