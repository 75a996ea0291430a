// The Context of the shipped launcher: the files it carries and the built-in
// root certificates.
#pragma once

#include "launcher/context.hpp"

namespace tessarine {

// The carried plugin bundle, defaults document and engine.
CarriedData carried_data();

// Mozilla's root set as Debian's ca-certificates shipped it at build time.
std::string_view builtin_root_certificates();

Context product_context(EventSink emit);

}  // namespace tessarine
