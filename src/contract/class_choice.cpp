/*
 * Reads, writes and applies the per-class sync switches kept in canvas_config.json. Every id
 * passes through class_id_of, so the lists that are read hold only normalized ids, each once.
 * class_is_on combines the lists with the class's concluded state. choose_class keeps an entry
 * only where the switch departs from that default.
 */
#include "contract/class_choice.hpp"

#include <algorithm>
#include <cstdint>

namespace tessarine::contract {
namespace {

constexpr std::size_t kMaxIdDigits = 18;

std::optional<std::string> id_of_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  if (!std::ranges::all_of(digits, [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return std::nullopt;
  }
  // Leading zeros are stripped before the length check, so "00042" becomes "42" and passes; an id
  // of only zeros is refused.
  const auto first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return std::nullopt;  // Canvas has no class 0
  digits.remove_prefix(first);
  // 18 digits stay below 10^18, which is under the largest signed 64-bit value of about 9.22 ×
  // 10^18.
  if (digits.size() > kMaxIdDigits) return std::nullopt;
  return std::string(digits);
}

std::vector<std::string> read_ids(const Json& config, std::string_view key) {
  std::vector<std::string> ids;
  if (!config.is_object()) return ids;
  const auto found = config.find(key);
  if (found == config.end() || !found->is_array()) return ids;
  for (const Json& entry : *found) {
    auto id = class_id_of(entry);
    // Duplicates are judged after normalizing, so "042" and 42 count as one entry, kept where it
    // first appears; unusable entries are skipped.
    if (id && std::ranges::find(ids, *id) == ids.end()) ids.push_back(std::move(*id));
  }
  return ids;
}

void write_ids(Json& config, std::string_view key, const std::vector<std::string>& ids) {
  const std::string name(key);
  // An absent key stays absent when there is nothing to save, while a key already present is
  // overwritten, even with an empty list.
  if (ids.empty() && !config.contains(name)) return;
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  config[name] = std::move(list);
}

bool holds(const std::vector<std::string>& ids, std::string_view id) {
  return std::ranges::find(ids, id) != ids.end();
}

void drop(std::vector<std::string>& ids, std::string_view id) {
  std::erase(ids, id);
}

}  // namespace

std::optional<std::string> class_id_of(const Json& value) {
  if (value.is_string()) return id_of_digits(value.get_ref<const std::string&>());
  // Unsigned numbers are printed in full and then length-checked, so one longer than 18 digits is
  // refused rather than wrapped.
  if (value.is_number_unsigned()) return id_of_digits(std::to_string(value.get<std::uint64_t>()));
  // Zero and negative whole numbers fall through to nothing.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number > 0) return id_of_digits(std::to_string(number));
  }
  return std::nullopt;
}

ClassChoice read_class_choice(const Json& canvas_config) {
  return {.leave_out = read_ids(canvas_config, kLeaveOutKey),
          .bring_in = read_ids(canvas_config, kBringInKey)};
}

void write_class_choice(Json& canvas_config, const ClassChoice& choice) {
  // A config that isn't an object is replaced by an empty one so that both keys can be set.
  if (!canvas_config.is_object()) canvas_config = Json::object();
  write_ids(canvas_config, kLeaveOutKey, choice.leave_out);
  write_ids(canvas_config, kBringInKey, choice.bring_in);
}

// Because leave_out is tested first, it wins when an id sits in both lists.
bool class_is_on(const ClassChoice& choice, std::string_view id, bool concluded) {
  if (holds(choice.leave_out, id)) return false;
  if (holds(choice.bring_in, id)) return true;
  return !concluded;
}

void choose_class(ClassChoice& choice, std::string_view id, bool concluded, bool on) {
  drop(choice.leave_out, id);
  drop(choice.bring_in, id);
  // Nothing is stored for an active class switched on or a concluded one switched off. Otherwise
  // the id is removed from both lists first and then appended to the one list that departs from
  // the default, so it never appears twice.
  if (on == !concluded) return;  // the default needs no entry
  (on ? choice.bring_in : choice.leave_out).emplace_back(id);
}

}  // namespace tessarine::contract
