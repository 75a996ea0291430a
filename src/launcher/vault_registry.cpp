/*
 * Reads Obsidian's vault registry with a streaming reader instead of a document tree.
 * parse_vault_registry checks UTF-8 and the JSON limits, strips byte order marks, then drives
 * RegistryReader through Json::sax_parse. The reader tracks nesting depth and which member the
 * next value belongs to, and gathers path, ts and open for each entry object under the top-level
 * "vaults" object. Entries sit in slots indexed by vault id, which keeps file order and gives one
 * entry per id. A parse error, or a top value or "vaults" that is not an object, gives no entries.
 */
#include "launcher/vault_registry.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/json.hpp"
#include "base/text.hpp"

namespace tessarine {
namespace {

// Streams the registry instead of building a document: an ordered object of
// thousands of vaults costs quadratic time to build, and only three members
// of each entry matter. The outcome is what the document would give: a
// repeated member keeps its first position and its last value.
class RegistryReader {
 public:
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  std::vector<RegistryEntry> take_entries() && {
    std::vector<RegistryEntry> entries;
    // A later "vaults" that is not an object clears vaults_is_object_ and every slot, so the last
    // "vaults" member decides the outcome.
    if (!top_is_object_ || !vaults_is_object_) return entries;
    entries.reserve(slots_.size());
    for (auto& slot : slots_) {
      // An empty slot is an id whose value was not an object, or whose object had no string
      // "path". It is skipped.
      if (slot) entries.push_back(std::move(*slot));
    }
    return entries;
  }

  bool null() { return scalar(Scalar{}); }
  bool boolean(bool value) { return scalar(Scalar{.is_bool = true, .flag = value}); }
  bool number_integer(Json::number_integer_t value) {
    // Negative numbers read as 0; "-0" is the only non-negative one here.
    return scalar(Scalar{.is_count = value == 0});
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    return scalar(Scalar{.is_count = true, .count = value});
  }
  // These carry no flags. A "ts" of 1.5 therefore reads as 0, and a null or float "path" clears
  // the path.
  bool number_float(Json::number_float_t, const string_t&) { return scalar(Scalar{}); }
  bool binary(binary_t&) { return scalar(Scalar{}); }
  bool string(string_t& value) { return scalar(Scalar{.text = &value}); }

  bool start_object(std::size_t) {
    value_starts(true);
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) {
    value_starts(false);
    ++depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool end_object() {
    // depth_ still counts this object here, because it drops only below. An entry object opened at
    // depth 2 closes at depth 3.
    if (depth_ == kEntryDepth && in_entry_) {
      slots_[slot_] =
          path_ ? std::optional<RegistryEntry>(RegistryEntry{std::move(*path_), ts_, open_})
                : std::nullopt;
      in_entry_ = false;
    } else if (depth_ == kVaultsDepth && in_vaults_) {
      in_vaults_ = false;
    }
    --depth_;
    return true;
  }

  bool key(string_t& name) {
    pending_ = Pending::none;
    if (depth_ == 1) {
      if (name == "vaults") pending_ = Pending::vaults;
    } else if (depth_ == kVaultsDepth && in_vaults_) {
      // A repeated id keeps its first slot index while its later value overwrites that slot. For
      // ids a, b, a the result is [second a, b].
      const auto [found, added] = ids_.try_emplace(std::move(name), slots_.size());
      if (added) slots_.emplace_back();
      slot_ = found->second;
      pending_ = Pending::entry;
    } else if (depth_ == kEntryDepth && in_entry_) {
      // Other keys leave nothing pending, so their values, nested containers included, are passed
      // over.
      if (name == "path") pending_ = Pending::path;
      if (name == "ts") pending_ = Pending::ts;
      if (name == "open") pending_ = Pending::open;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    // Returning false stops sax_parse, which then returns false, so parse_vault_registry gives no
    // entries.
    top_is_object_ = false;
    return false;
  }

 private:
  // Key events at depth 1 are top-level members, at 2 vault ids, and at 3 entry fields.
  static constexpr int kVaultsDepth = 2;
  static constexpr int kEntryDepth = 3;

  enum class Pending { none, vaults, entry, path, ts, open };

  struct Scalar {
    bool is_bool = false;
    bool flag = false;
    bool is_count = false;
    std::uint64_t count = 0;
    string_t* text = nullptr;
  };

  // A container is starting as the value of whatever member is pending.
  void value_starts(bool is_object) {
    const Pending pending = std::exchange(pending_, Pending::none);
    if (depth_ == 0) {
      top_is_object_ = is_object;
    } else if (pending == Pending::vaults) {
      start_vaults(is_object);
    } else if (pending == Pending::entry) {
      if (is_object) {
        in_entry_ = true;
        // Each occurrence starts from defaults, so a repeated id does not inherit fields from its
        // earlier object.
        path_.reset();
        ts_ = 0;
        open_ = false;
      } else {
        // A non-object value empties the id's slot but keeps its position. A later object under
        // the same id fills it again.
        slots_[slot_].reset();
      }
    } else {
      // A container given as the value of "path", "ts" or "open" resets that field as null would.
      field(pending, Scalar{});
    }
  }

  bool scalar(Scalar value) {
    const Pending pending = std::exchange(pending_, Pending::none);
    if (depth_ == 0) {
      top_is_object_ = false;
    } else if (pending == Pending::vaults) {
      start_vaults(false);
    } else if (pending == Pending::entry) {
      slots_[slot_].reset();
    } else {
      field(pending, value);
    }
    return true;
  }

  void start_vaults(bool is_object) {
    // A second "vaults" object replaces whatever the first gathered, matching a document's last
    // value. Ids restart too.
    slots_.clear();
    ids_.clear();
    vaults_is_object_ = is_object;
    in_vaults_ = is_object;
  }

  void field(Pending pending, const Scalar& value) {
    switch (pending) {
      case Pending::path:
        if (value.text) {
          path_ = std::move(*value.text);
        } else {
          path_.reset();
        }
        break;
      case Pending::ts:
        ts_ = value.is_count ? value.count : 0;
        break;
      case Pending::open:
        // Only a literal true counts as open.
        open_ = value.is_bool && value.flag;
        break;
      default:
        break;
    }
  }

  int depth_ = 0;
  Pending pending_ = Pending::none;
  bool top_is_object_ = false;
  bool vaults_is_object_ = false;
  bool in_vaults_ = false;
  bool in_entry_ = false;

  std::vector<std::optional<RegistryEntry>> slots_;
  std::unordered_map<std::string, std::size_t> ids_;
  std::size_t slot_ = 0;

  std::optional<std::string> path_;
  std::uint64_t ts_ = 0;
  bool open_ = false;
};

}  // namespace

std::vector<RegistryEntry> parse_vault_registry(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return {};
  const std::string_view text = skip_byte_order_marks(bytes);
  if (!within_json_limits(text)) return {};
  RegistryReader reader;
  // In strict mode the input must end after the one value, so trailing text fails the whole parse.
  if (!Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json,
                       /*strict=*/true)) {
    return {};
  }
  return std::move(reader).take_entries();
}

}  // namespace tessarine
