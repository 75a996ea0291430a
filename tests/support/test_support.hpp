// What the launcher's tests share: a temporary HOME per case and a Context
// over the real carried files.
#pragma once

#include "support/launcher_context.hpp"
#include "support/temp_home.hpp"
