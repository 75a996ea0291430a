// Cerebrine's page as the engine carries it: ui/brain/index.html and
// style.css beside the bundle esbuild makes of main.js and what it imports.
#pragma once

#include <span>

#include "base/embedded.hpp"

namespace tessarine {

// "index.html", "style.css", "brain.js"
std::span<const EmbeddedFile> embedded_brain_page();

// The same page drawing one object per node, for the frame-rate benchmark
// of the automation build only; never carried by the engine.
std::span<const EmbeddedFile> embedded_brain_plain_page();

}  // namespace tessarine
