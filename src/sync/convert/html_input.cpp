/*
 * Rewrites HTML text before Gumbo parses it. Bad UTF-8 is repaired first, then one pass over the
 * tags counts open elements by lower-case name and drops any start tag met while the total open
 * count is at the limit. Comments, doctypes, processing instructions and the content of raw-text
 * elements are copied untouched and never counted. An end tag lowers a count only when a start of
 * that name was counted. The result is parsed with error recording off and kept alongside its
 * tree.
 */
#include "sync/convert/html_input.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "base/text.hpp"

namespace tessarine {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements that never stay open, or that the parser closes by itself when
// the next of their kind starts.
bool never_nests(std::string_view name) {
  return one_of(
      name, {"area",  "base",  "br",    "col",      "embed",    "hr",    "img",      "input",
             "link",  "meta",  "param", "source",   "track",    "wbr",   "keygen",   "p",
             "li",    "dt",    "dd",    "option",   "optgroup", "tr",    "td",       "th",
             "tbody", "thead", "tfoot", "colgroup", "caption",  "rb",    "rp",       "rt",
             "rtc",   "html",  "head",  "body",     "frame",    "image", "basefont", "bgsound"});
}

// Elements whose content is text up to their own end tag.
bool raw_text(std::string_view name) {
  return one_of(name,
                {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
}

// Start tags that leave SVG or MathML content for HTML again, where a
// trailing "/" closes nothing.
bool breaks_out_of_foreign(std::string_view name) {
  return one_of(name, {"b",     "big",     "blockquote", "body", "br",     "center", "code", "dd",
                       "div",   "dl",      "dt",         "em",   "embed",  "font",   "h1",   "h2",
                       "h3",    "h4",      "h5",         "h6",   "head",   "hr",     "i",    "img",
                       "li",    "listing", "menu",       "meta", "nobr",   "ol",     "p",    "pre",
                       "ruby",  "s",       "small",      "span", "strong", "strike", "sub",  "sup",
                       "table", "tt",      "u",          "ul",   "var"});
}

// Position just past the ">" ending the tag whose name ends at `i`, skipping
// quoted attribute values; npos when the input ends first.
std::size_t tag_end(std::string_view s, std::size_t i) {
  // Set when the last non-space character was '=', so a quote there starts a value whose '>' must
  // not end the tag; a quote elsewhere, as in <a b"c>, is an ordinary character.
  bool after_equals = false;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '>') return i + 1;
    if (after_equals && (c == '"' || c == '\'')) {
      const std::size_t close = s.find(c, i + 1);
      // An unclosed quoted value means the tag never ends.
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close + 1;
      after_equals = false;
      continue;
    }
    if (c == '=') {
      after_equals = true;
    } else if (!is_space(c)) {
      after_equals = false;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Start of "</name" (any case) at or after `i`, or the end of the input.
std::size_t find_end_tag(std::string_view s, std::size_t i, std::string_view name) {
  for (;;) {
    const std::size_t at = s.find("</", i);
    if (at == std::string_view::npos) return s.size();
    std::size_t k = 0;
    while (k < name.size() && at + 2 + k < s.size() && lower_ascii(s[at + 2 + k]) == name[k]) ++k;
    if (k == name.size()) return at;
    // Resume just past this "</" so the same spot is not found again.
    i = at + 2;
  }
}

}  // namespace

std::string prepare_html(std::string_view html, std::size_t max_open) {
  std::string repaired;
  if (!is_valid_utf8(html)) {
    repaired = repair_utf8(html);
    html = repaired;
  }
  std::string out;
  out.reserve(html.size());
  // Counts of counted open elements per lower-case name; `open` is their total, and the total is
  // what `max_open` bounds.
  std::unordered_map<std::string, std::size_t> open_by_name;
  std::size_t open = 0;
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t lt = html.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(html.substr(i));
      break;
    }
    out.append(html.substr(i, lt - i));
    i = lt;
    const std::string_view rest = html.substr(i);
    std::size_t skip_to = std::string_view::npos;
    if (rest.starts_with("<!--")) {
      const std::size_t close = rest.find("-->", 2);
      // An unclosed comment runs to the end of the input, which is then copied as it is.
      skip_to = close == std::string_view::npos ? html.size() : i + close + 3;
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      const std::size_t close = rest.find('>');
      skip_to = close == std::string_view::npos ? html.size() : i + close + 1;
    } else if (rest.size() > 2 && rest[1] == '/' && is_alpha(rest[2])) {
      std::size_t k = 2;
      std::string name;
      while (k < rest.size() && !is_space(rest[k]) && rest[k] != '/' && rest[k] != '>') {
        name += lower_ascii(rest[k++]);
      }
      const std::size_t close = rest.find('>', k);
      skip_to = close == std::string_view::npos ? html.size() : i + close + 1;
      // An end tag with no counted start, such as </p> (never counted) or one for an unopened
      // name, changes no count but is still copied.
      if (auto found = open_by_name.find(name); found != open_by_name.end() && found->second > 0) {
        --found->second;
        --open;
      }
    } else if (rest.size() > 1 && is_alpha(rest[1])) {
      std::size_t k = 1;
      std::string name;
      while (k < rest.size() && !is_space(rest[k]) && rest[k] != '/' && rest[k] != '>') {
        name += lower_ascii(rest[k++]);
      }
      const std::size_t end = tag_end(html, i + k);
      // A start tag without its closing '>' ends the pass: the rest is copied as text.
      if (end == std::string_view::npos) {
        out.append(rest);
        break;
      }
      // `end` is just past '>', so `end - 2` is the character before it: "<br/>" gives '/'.
      const bool self_closing = html[end - 2] == '/';
      // Everything after a plaintext tag is text to the parser, so the rest is copied without
      // further scanning.
      if (name == "plaintext") {
        out.append(rest);
        break;
      }
      if (raw_text(name)) {
        out.append(html.substr(i, end - i));
        i = end;
        // The content up to the matching end tag is copied unscanned, so a '<' inside a script is
        // not read as a tag; the end tag itself is handled by the next turn of the loop and, as
        // nothing was counted, lowers nothing.
        const std::size_t stop = find_end_tag(html, i, name);
        out.append(html.substr(i, stop - i));
        i = stop;
        continue;
      }
      // A trailing "/" closes an element only inside SVG or MathML.
      const bool in_foreign = open_by_name["svg"] + open_by_name["math"] > 0;
      // Inside <svg>, "<circle/>" closes itself and is not counted, while "<div/>" breaks out of
      // the foreign content and counts as open, as in HTML.
      const bool closes_itself = self_closing && in_foreign && !breaks_out_of_foreign(name);
      if (!never_nests(name) && !closes_itself) {
        // The limit is on the total across all names: with `max_open` at 512 and 512 open, any
        // 513th start tag is skipped.
        if (open >= max_open) {
          i = end;  // dropped: its content stays, one level up
          continue;
        }
        ++open_by_name[name];
        ++open;
      }
      skip_to = end;
    } else {
      // A '<' that starts no tag, comment or end tag, as in "a < b", is copied as a literal
      // character.
      out += '<';
      ++i;
      continue;
    }
    // Copies the tag or comment just classified, from '<' up to `skip_to`.
    out.append(html.substr(i, skip_to - i));
    i = skip_to;
  }
  return out;
}

ParsedHtml parse_html(std::string_view html) {
  ParsedHtml parsed;
  // The prepared text lives on the heap because the tree's positions point into it; moving a
  // ParsedHtml moves the pointer, not the bytes.
  parsed.input = std::make_unique<std::string>(prepare_html(html, kMaxOpenElements));
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  parsed.output = {gumbo_parse_with_options(&options, parsed.input->data(), parsed.input->size()),
                   [](GumboOutput* out) { gumbo_destroy_output(&kGumboDefaultOptions, out); }};
  return parsed;
}

}  // namespace tessarine
