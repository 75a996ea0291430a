/*
 * Turns the list of classes the engine saw into canvas_classes.json text and reads that text back.
 * Reading is strict about the outer shape but lenient about each entry. A missing object or array
 * rejects the whole file, while a bad entry is only skipped. Ids go through class_id_of, the same
 * normalization the class choice stores.
 */
#include "contract/seen_classes.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "contract/class_choice.hpp"

namespace tessarine::contract {
namespace {

constexpr std::string_view kClassesKey = "classes";

}  // namespace

std::string seen_classes_text(const std::vector<SeenClass>& classes) {
  Json list = Json::array();
  for (const auto& seen : classes) {
    Json entry = Json::object();
    entry["id"] = seen.id;
    entry["name"] = seen.name;
    entry["term"] = seen.term;
    entry["concluded"] = seen.concluded;
    list.push_back(std::move(entry));
  }
  Json document = Json::object();
  document[std::string(kClassesKey)] = std::move(list);
  return to_pretty_json(document);
}

std::optional<std::vector<SeenClass>> read_seen_classes(std::string_view text) {
  const auto parsed = parse_json_lenient(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto found = parsed->find(kClassesKey);
  if (found == parsed->end() || !found->is_array()) return std::nullopt;
  std::vector<SeenClass> classes;
  // Entries that aren't objects, or whose id is missing or unusable, are skipped rather than
  // failing the read.
  for (const Json& entry : *found) {
    if (!entry.is_object()) continue;
    const auto id_member = entry.find("id");
    if (id_member == entry.end()) continue;
    auto id = class_id_of(*id_member);
    if (!id) continue;
    // When an id repeats after normalizing, only its first entry is kept, so "0042" following "42"
    // is dropped.
    if (std::ranges::find(classes, *id, &SeenClass::id) != classes.end()) continue;
    SeenClass seen;
    seen.id = std::move(*id);
    seen.name = string_member(entry, "name");
    seen.term = string_member(entry, "term");
    const auto concluded = entry.find("concluded");
    // Anything but a JSON true, such as the string "true", reads as not concluded.
    seen.concluded = concluded != entry.end() && concluded->is_boolean() && concluded->get<bool>();
    classes.push_back(std::move(seen));
  }
  return classes;
}

}  // namespace tessarine::contract
