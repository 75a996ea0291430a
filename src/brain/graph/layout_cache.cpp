// The file: "cerebrine-layout 1\n", the node count (8 bytes), then per node
// the id's length (4 bytes), the id and three doubles, all little-endian as
// the machine writes them; last the SHA-256 of everything before it, in hex.
#include "brain/graph/layout_cache.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/digest.hpp"
#include "base/files.hpp"

namespace tessarine::brain {
namespace {

// A file is read only if it starts with this mark.
constexpr std::string_view kMark = "cerebrine-layout 1\n";
// A SHA-256 digest in hex is 64 characters.
constexpr std::size_t kDigestLength = 64;
// Far above a vault of a million notes with long paths.
constexpr std::size_t kMaxCacheBytes = std::size_t{512} << 20;

// Writes the value's bytes in machine order; take reads them back the same way.
template <typename T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <typename T>
bool take(std::string_view& in, T& value) {
  // With too few bytes it fails and leaves both `in` and `value` untouched.
  if (in.size() < sizeof(T)) return false;
  std::memcpy(&value, in.data(), sizeof(T));
  in.remove_prefix(sizeof(T));
  return true;
}

}  // namespace

std::optional<KeptPositions> read_layout_cache(const std::filesystem::path& file) {
  const auto bytes = read_file(file, kMaxCacheBytes);
  // An unreadable, short, altered or malformed file yields nothing, never a partial map.
  if (!bytes || bytes->size() < kMark.size() + kDigestLength) return std::nullopt;
  const std::string_view whole(*bytes);
  const auto body = whole.substr(0, whole.size() - kDigestLength);
  // The digest over everything before the last 64 characters must equal those characters.
  if (!body.starts_with(kMark) || sha256_hex(body) != whole.substr(body.size())) {
    return std::nullopt;
  }
  std::string_view in = body.substr(kMark.size());
  std::uint64_t count = 0;
  // Each entry needs at least 28 bytes (a 4-byte length and three doubles), so a count larger than
  // the rest could hold is refused before reserve: 280 bytes left allow at most 10.
  if (!take(in, count) || count > in.size() / (sizeof(std::uint32_t) + 3 * sizeof(double))) {
    return std::nullopt;
  }
  KeptPositions kept;
  kept.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!take(in, length) || length > in.size()) return std::nullopt;
    std::string id(in.substr(0, length));
    in.remove_prefix(length);
    Point3 p;
    if (!take(in, p.x) || !take(in, p.y) || !take(in, p.z)) return std::nullopt;
    // One non-finite coordinate rejects the whole file.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    // With a repeated id the later entry wins.
    kept.insert_or_assign(std::move(id), p);
  }
  // Bytes left after the last entry reject the file.
  if (!in.empty()) return std::nullopt;
  return kept;
}

Result<void> write_layout_cache(const std::filesystem::path& file, const Graph& graph,
                                const std::vector<Point3>& points) {
  std::string out(kMark);
  out.reserve(kMark.size() + 8 + graph.nodes.size() * 64 + kDigestLength);
  // Only nodes that have a point are written.
  const std::size_t count = std::min(graph.nodes.size(), points.size());
  put<std::uint64_t>(out, count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& id = graph.nodes[i].id;
    put<std::uint32_t>(out, static_cast<std::uint32_t>(id.size()));
    out += id;
    put(out, points[i].x);
    put(out, points[i].y);
    put(out, points[i].z);
  }
  // The digest covers the mark, the count and the entries, the same span the reader checks.
  out += sha256_hex(out);
  TRY(create_folders_or_fail(file.parent_path()));
  return write_atomic(file, out);
}

// One entry per graph node in node order, empty where the id is absent from the kept map: the
// shape that mostly_kept and layout_graph_from take.
std::vector<std::optional<Point3>> kept_points(const Graph& graph, const KeptPositions& kept) {
  std::vector<std::optional<Point3>> out(graph.nodes.size());
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const auto found = kept.find(graph.nodes[i].id);
    if (found != kept.end()) out[i] = found->second;
  }
  return out;
}

}  // namespace tessarine::brain
