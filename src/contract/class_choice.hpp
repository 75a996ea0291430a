// Which of the student's classes the sync takes. With no choice made, every
// active class comes in and no concluded one does. The launcher saves only
// where the student's switches depart from that, in canvas_config.json:
//
//   "leave_out": ["1234", ...]   active classes switched off
//   "bring_in":  ["5678", ...]   concluded classes switched on
//
// Each id is a Canvas class id as a string of decimal digits. Strings, not
// numbers: ids of a sharded school carry the shard in their upper digits and
// pass 2^53, which the page's JavaScript numbers would round to another
// class. A hand-written whole number reads as its digits too; any other entry
// is ignored, never the whole settings. Keeping departures only means a class
// that concludes stops coming in, as every concluded class does, unless the
// student brought it in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace tessarine::contract {

inline constexpr std::string_view kLeaveOutKey = "leave_out";
inline constexpr std::string_view kBringInKey = "bring_in";

struct ClassChoice {
  std::vector<std::string> leave_out;  // each id once, in the order saved
  std::vector<std::string> bring_in;
};

// A class id as the choice keeps it: decimal digits without leading zeros,
// from a string of digits or a whole number, at most 18 digits (every Canvas
// id fits, and so does the engine's 64-bit number). Nothing for anything else.
std::optional<std::string> class_id_of(const Json& value);

// The choice in a canvas_config.json object; a missing or malformed key is
// an empty list.
ClassChoice read_class_choice(const Json& canvas_config);

// Sets both keys, each where it stands or added at the end; a list that is
// empty and not in the object yet is not added.
void write_class_choice(Json& canvas_config, const ClassChoice& choice);

// Whether the class is synced. Left out wins over brought in: not syncing a
// class never touches its folder.
bool class_is_on(const ClassChoice& choice, std::string_view id, bool concluded);

// Records the student's switch for the class as it stands now.
void choose_class(ClassChoice& choice, std::string_view id, bool concluded, bool on);

}  // namespace tessarine::contract
