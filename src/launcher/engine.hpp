// Installing the carried engine into the settings folder and starting Cerebrine.
#pragma once

#include <filesystem>

#include "base/result.hpp"
#include "launcher/context.hpp"

namespace tessarine {

// Makes settings/engine/TessarineEngine match the carried engine and be runnable.
Result<std::filesystem::path> ensure_engine(const Context& context,
                                            const std::filesystem::path& settings_folder);

// Starts the engine with "brain" and the saved vault; does not wait.
Result<void> open_brain(const Context& context);

}  // namespace tessarine
