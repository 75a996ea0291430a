// The table of twelve: each command name bound to its module function.
#pragma once

#include <vector>

#include "bridge/bridge.hpp"
#include "launcher/context.hpp"

namespace tessarine {

// The context is shared by every command for the life of the bridge.
std::vector<CommandSpec> launcher_commands(std::shared_ptr<const Context> context);

}  // namespace tessarine
