// The classes the engine saw at its last sync, for the launcher to show as
// switches: the file canvas_classes.json in the engine-data folder, written
// by the engine after it reads the course lists and read by the launcher.
//
//   {"classes": [{"id": "1234", "name": "Biology 101", "term": "Fall 2026",
//                 "concluded": false}, ...]}
//
// Ids are strings of digits, as the class choice keeps them (class_choice.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine::contract {

inline constexpr std::string_view kSeenClassesFile = "canvas_classes.json";

struct SeenClass {
  std::string id;
  std::string name;
  std::string term;  // empty when Canvas names none
  bool concluded = false;
};

// The file's text, pretty-printed: active classes and concluded ones in the
// order given.
std::string seen_classes_text(const std::vector<SeenClass>& classes);

// The classes a file holds: nothing when it isn't the engine's list at all
// (no JSON object with a "classes" array); an entry without a usable id is
// left out, a missing name or term reads as empty, a missing "concluded" as
// false. Leading U+FEFF characters are skipped.
std::optional<std::vector<SeenClass>> read_seen_classes(std::string_view text);

}  // namespace tessarine::contract
