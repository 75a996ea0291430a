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

// Yields the value of an expression giving a std::expected, or returns its
// failure from the enclosing function: one line per propagation. A GNU
// statement expression, which GCC and Clang both accept (__extension__
// keeps -Wpedantic quiet about it).
#define TRY(expression)                                                       \
  __extension__({                                                             \
    auto try_result_ = (expression);                                          \
    if (!try_result_) return std::unexpected(std::move(try_result_.error())); \
    std::move(try_result_).value();                                           \
  })
