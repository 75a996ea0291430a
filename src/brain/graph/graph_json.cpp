/*
 * Writes the graph as JSON by appending straight into one string. graph_json emits the counts,
 * then each node with its fields and position, then each edge as a pair of ids. Every text goes
 * through append_json_string, so the output stays valid whatever bytes a name holds, and numbers
 * go through to_chars, which ignores the locale.
 */
#include "brain/graph/graph_json.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace tessarine::brain {
namespace {

void append_number(std::string& out, double value) {
  // Three decimals are far below what the page can show.
  value = std::round(value * 1000) / 1000;
  // -0 compares equal to 0, so this catches it; NaN and infinities become 0 too, since JSON has no
  // form for them.
  if (value == 0 || !std::isfinite(value)) value = 0;  // no "-0"
  char buffer[32];
  // to_chars without a format writes the shortest text that reads back as the same double.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_count(std::string& out, std::size_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A byte that is not UTF-8 becomes its own code point of the last private
// use plane, U+10FF80 to U+10FFFF, so two names that differ only there
// stay two ids.
void append_invalid_byte(std::string& out, unsigned char byte) {
  append_utf8(out, static_cast<char32_t>(0x10FF00 + byte));
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x80) {
      // A valid UTF-8 sequence is copied whole; on an invalid byte only that byte is replaced, and
      // the byte after it is examined afresh.
      if (const auto decoded = decode_utf8_at(text, at)) {
        out.append(text.substr(at, decoded->length));
        at += decoded->length;
      } else {
        append_invalid_byte(out, c);
        ++at;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
    ++at;
  }
  out += '"';
}

std::string graph_json(const Graph& graph, const std::vector<Point3>& points,
                       std::string_view leading_members) {
  std::string out;
  // A rough size guess per node and edge, so the string seldom regrows.
  out.reserve(256 + leading_members.size() + graph.nodes.size() * 190 + graph.edges.size() * 80);
  out += '{';
  // leading_members is copied verbatim, so the result is valid only if the caller's members are
  // well formed.
  if (!leading_members.empty()) {
    out += leading_members;
    out += ',';
  }
  out += "\"notes\":";
  append_count(out, graph.notes);
  out += ",\"attachments\":";
  append_count(out, graph.attachments);
  out += ",\"ghosts\":";
  append_count(out, graph.ghosts);
  out += ",\"links\":";
  append_count(out, graph.edges.size());
  out += ",\"nodes\":[";
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const Node& node = graph.nodes[i];
    if (i > 0) out += ',';
    out += "{\"id\":";
    append_json_string(out, node.id);
    out += ",\"kind\":";
    append_json_string(out, kind_name(node.kind));
    out += ",\"name\":";
    append_json_string(out, node.name);
    out += ",\"folder\":";
    append_json_string(out, node.folder);
    out += ",\"tags\":[";
    for (std::size_t t = 0; t < node.tags.size(); ++t) {
      if (t > 0) out += ',';
      append_json_string(out, node.tags[t]);
    }
    out += ']';
    if (!node.due.empty()) {
      out += ",\"due\":";
      append_json_string(out, node.due);
    }
    if (!node.deadline.empty()) {
      out += ",\"deadline\":";
      append_json_string(out, node.deadline);
    }
    if (!node.events.empty()) {
      out += ",\"events\":[";
      for (std::size_t e = 0; e < node.events.size(); ++e) {
        if (e > 0) out += ',';
        out += '[';
        append_json_string(out, node.events[e].first);
        out += ',';
        append_json_string(out, node.events[e].second);
        out += ']';
      }
      out += ']';
    }
    // created is written for every note even when empty, while due, deadline and events appear
    // only when present.
    if (node.kind == NodeKind::note) {
      out += ",\"created\":";
      append_json_string(out, node.created);
    }
    // Nodes beyond the points given sit at the origin.
    const Point3 p = i < points.size() ? points[i] : Point3{};
    out += ",\"x\":";
    append_number(out, p.x);
    out += ",\"y\":";
    append_number(out, p.y);
    out += ",\"z\":";
    append_number(out, p.z);
    out += '}';
  }
  out += "],\"edges\":[";
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    if (e > 0) out += ',';
    out += '[';
    // Edges name their ends by id rather than by node number.
    append_json_string(out, graph.nodes[graph.edges[e].first].id);
    out += ',';
    append_json_string(out, graph.nodes[graph.edges[e].second].id);
    out += ']';
  }
  out += "]}\n";
  return out;
}

}  // namespace tessarine::brain
