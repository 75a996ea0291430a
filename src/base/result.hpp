// Failures travel as values: every fallible operation returns a Result whose
// error is the one sentence the user will read.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tessarine {

// Member order matters in every file the launcher rewrites and in every result
// it answers, so the ordered variant is the only JSON type used.
using Json = nlohmann::ordered_json;

struct CommandError {
  std::string message;
};

template <class T>
using Result = std::expected<T, CommandError>;

// Shorthand for `return fail("...")` inside a function returning Result<T>.
inline std::unexpected<CommandError> fail(std::string message) {
  return std::unexpected(CommandError{std::move(message)});
}

}  // namespace tessarine
