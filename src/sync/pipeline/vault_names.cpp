/*
 * Turns names from Canvas into file and folder names for the vault, and keeps the names in one
 * folder apart. A name is cleaned first: forbidden and white-space characters become single
 * spaces. It is then trimmed of spaces and dots and cut to kMaxNameBytes without splitting a UTF-8
 * sequence, and becomes "Untitled <id>" when nothing is left. assign_names settles clashes,
 * keeping previous names where it can and adding " (id)" suffixes. The rest split paths and
 * extensions and build the "(Canvas)" name for a copy placed beside a student's edit.
 */
#include "sync/pipeline/vault_names.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace tessarine::sync {
namespace {

bool is_forbidden(char32_t ch) {
  // Control characters (C0, DEL, C1) and the line and paragraph separators
  // never reach a file name.
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0x2028 || ch == 0x2029) return true;
  switch (ch) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '#':
    case '^':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

// Besides the plain space, the next-line and no-break spaces and the other Unicode space
// characters listed here become single spaces in clean.
bool is_space(char32_t ch) {
  return ch == ' ' || ch == 0x85 || ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) ||
         ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_at_boundary(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string strip_spaces_and_dots(std::string text) {
  const auto keep = [](char ch) { return ch != ' ' && ch != '.'; };
  const auto first = std::find_if(text.begin(), text.end(), keep);
  const auto last = std::find_if(text.rbegin(), text.rend(), keep).base();
  // When every character is a space or a dot, both searches meet and the result is empty.
  if (first >= last) return {};
  return std::string(first, last);
}

// Forbidden and white-space characters to single spaces, trimmed.
std::string clean(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // A run of spaces or forbidden characters becomes one space, emitted only before the next kept
  // character, so leading and trailing runs vanish: "a  /b" becomes "a b".
  bool pending_space = false;
  for (std::size_t at = 0; at < name.size();) {
    const auto decoded = decode_utf8_at(name, at);
    // An undecodable byte is consumed alone as U+FFFD, which is neither forbidden nor a space, so
    // it is kept.
    const char32_t ch = decoded ? decoded->value : 0xFFFD;
    const std::size_t length = decoded ? decoded->length : 1;
    if (is_forbidden(ch) || is_space(ch)) {
      pending_space = true;
    } else {
      if (pending_space && !out.empty()) out += ' ';
      pending_space = false;
      if (!decoded) {
        append_utf8(out, 0xFFFD);  // a stray byte never reaches the file system
      } else {
        out.append(name.substr(at, length));
      }
    }
    at += length;
  }
  return out;
}

std::string finish(std::string cleaned, std::size_t limit, long long id) {
  std::string name = strip_spaces_and_dots(std::move(cleaned));
  // A cut can leave a dot or space at the end, so the name is trimmed again: "Notes. Week" cut at
  // 6 bytes gives "Notes.", then "Notes".
  name = strip_spaces_and_dots(cut_at_boundary(std::move(name), limit));
  if (name.empty()) return "Untitled " + std::to_string(id);
  return name;
}

// The suffix goes before the extension: "report.pdf" with " (7)" gives "report (7).pdf".
std::string with_suffix(const std::string& name, const std::string& suffix, bool keep_extension) {
  if (!keep_extension) return name + suffix;
  const NameParts parts = split_extension(name);
  return parts.stem + suffix + parts.extension;
}

}  // namespace

std::string safe_name(std::string_view name, long long id) {
  return finish(clean(name), kMaxNameBytes, id);
}

NameParts split_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name without a dot, with its only dot first (".gitignore") or with a dot at the end
  // ("name.") has no extension; "a.tar.gz" splits as "a.tar" and ".gz".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return {std::string(name), {}};
  }
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string safe_file_name(std::string_view display_name, long long id) {
  const NameParts parts = split_extension(display_name);
  // An extension keeps only what is safe in it, and never a space.
  std::string extension;
  if (!parts.extension.empty()) {
    // The extension is cleaned without its dot and loses every space, so ".p df" becomes ".pdf";
    // it is then cut to 16 bytes.
    const std::string cleaned = clean(std::string_view(parts.extension).substr(1));
    for (const char ch : cleaned) {
      if (ch != ' ') extension += ch;
    }
    extension = cut_at_boundary(extension, 16);
    if (!extension.empty()) extension.insert(0, ".");
  }
  // The stem gets what is left of kMaxNameBytes after the extension; "?.pdf" has an empty stem and
  // gives "Untitled 3.pdf" for id 3.
  const std::size_t room = kMaxNameBytes > extension.size() ? kMaxNameBytes - extension.size() : 1;
  std::string stem = clean(parts.stem);
  if (parts.extension.empty()) return finish(std::move(stem), kMaxNameBytes, id);
  return finish(std::move(stem), room, id) + extension;
}

std::map<std::string, std::string> assign_names(std::vector<NameRequest> requests,
                                                const std::set<std::string>& taken) {
  // Requests with a lower rank choose first, then those with a lower id, so the outcome does not
  // depend on input order.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const NameRequest& a, const NameRequest& b) {
                     if (a.rank != b.rank) return a.rank < b.rank;
                     return a.id < b.id;
                   });
  std::map<std::string, std::string> names;
  std::set<std::string> used = taken;
  // First the names that stay: given before, from the same Canvas name.
  for (const auto& request : requests) {
    if (request.previous.empty()) continue;
    const std::string suffixed =
        with_suffix(request.name, " (" + std::to_string(request.id) + ")", request.keep_extension);
    // A previous name is kept only if it is the plain name or the name with " (id)", so an item
    // renamed on Canvas gets a fresh name.
    if (request.previous != request.name && request.previous != suffixed) continue;
    // When two previous names clash under name_key, the first in sorted order keeps its name and
    // the other falls to the second pass.
    if (!used.insert(name_key(request.previous)).second) continue;
    names[request.key] = request.previous;
  }
  for (const auto& request : requests) {
    if (names.contains(request.key)) continue;
    std::string name = request.name;
    // For id 12 and "Notes.md" the tries are "Notes.md", "Notes (12).md", "Notes (12 2).md" and so
    // on, up to round 999.
    for (int round = 1; used.contains(name_key(name)) && round < 1000; ++round) {
      std::string suffix = " (" + std::to_string(request.id);
      if (round > 1) suffix += " " + std::to_string(round);
      name = with_suffix(request.name, suffix + ")", request.keep_extension);
    }
    used.insert(name_key(name));
    names[request.key] = std::move(name);
  }
  return names;
}

std::map<long long, std::string> distinct_names(std::vector<FolderEntry> entries,
                                                bool keep_extension) {
  std::vector<NameRequest> requests;
  for (auto& entry : entries) {
    NameRequest request;
    request.key = std::to_string(entry.id);
    request.id = entry.id;
    request.name = std::move(entry.name);
    request.keep_extension = keep_extension;
    requests.push_back(std::move(request));
  }
  std::map<long long, std::string> names;
  // There are no previous names and nothing taken; the decimal keys turn back into ids.
  for (auto& [key, name] : assign_names(std::move(requests), {})) {
    names[std::stoll(key)] = std::move(name);
  }
  return names;
}

std::string canvas_copy_name(std::string_view name) {
  const NameParts parts = split_extension(name);
  return parts.stem + " (Canvas)" + parts.extension;
}

std::string canvas_copy_path(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return canvas_copy_name(path);
  // Only the last part changes: "Week 1/essay.md" gives "Week 1/essay (Canvas).md".
  return std::string(path.substr(0, slash + 1)) + canvas_copy_name(path.substr(slash + 1));
}

PathParts split_path(std::string_view path) {
  const auto slash = path.rfind('/');
  // A path without a slash has an empty folder part.
  if (slash == std::string_view::npos) return {{}, std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

}  // namespace tessarine::sync
