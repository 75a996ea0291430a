/*
 * Helpers over a Gumbo parse tree shared by the converters. They read children and attributes,
 * decide which elements stay out of the output, classify tags, and pull text, code lines, TeX
 * annotations, media sources, code languages and list starts out of elements. The walks here go
 * through for_each_below, and each callback returns false to keep the walk out of a node's
 * children. Every returned string_view points into the Gumbo tree, so it stays valid only while
 * that tree does.
 */
#include "sync/convert/html_tree.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/text.hpp"

namespace tessarine::html_tree {
namespace {

// The ASCII whitespace set used by HTML; vertical tab is not included.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

const GumboVector* children(const GumboNode* node) {
  // Template nodes share the element layout; text, comment and other leaf nodes give nullptr,
  // which every caller checks.
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
    return &node->v.element.children;
  }
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  return nullptr;
}

std::string_view attribute(const GumboNode* element, const char* name) {
  const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name);
  // A missing attribute and an empty one both give an empty view; has_attribute tells them apart.
  return found == nullptr ? std::string_view() : std::string_view(found->value);
}

bool has_attribute(const GumboNode* element, const char* name) {
  return gumbo_get_attribute(&element->v.element.attributes, name) != nullptr;
}

// Matches whole whitespace-separated tokens: "x hidden-readable" matches "hidden-readable", but
// "hidden-readable-x" does not.
bool has_class(const GumboNode* element, std::string_view name) {
  const std::string_view classes = attribute(element, "class");
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && is_space(classes[i])) ++i;
    std::size_t end = i;
    while (end < classes.size() && !is_space(classes[end])) ++end;
    if (classes.substr(i, end - i) == name) return true;
    i = end;
  }
  return false;
}

std::string tag_name(const GumboNode* element) {
  if (element->v.element.tag != GUMBO_TAG_UNKNOWN) {
    return gumbo_normalized_tagname(element->v.element.tag);
  }
  GumboStringPiece piece = element->v.element.original_tag;
  // Unknown tags, such as some MathML names, take their name from the source text, lowercased; an
  // element with no source text gives an empty name.
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data == nullptr ? "" : std::string_view(piece.data, piece.length));
  for (char& c : name) c = lower_ascii(c);
  return name;
}

// Takes an element only. It is dropped when its kind never shows, when it carries the hidden
// attribute, when it has one of these classes, or when its inline style contains display:none.
bool dropped(const GumboNode* element) {
  switch (element->v.element.tag) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_CANVAS:
    case GUMBO_TAG_MAP:
    case GUMBO_TAG_FRAMESET:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_META:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_DATALIST:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_APPLET:
      return true;
    default:
      break;
  }
  if (has_attribute(element, "hidden")) return true;
  // Canvas keeps text for screen readers only (the MathML beside an equation
  // image, "Links to an external site.") out of sight with these classes.
  if (has_class(element, "hidden-readable") || has_class(element, "screenreader-only")) {
    return true;
  }
  return style_has(element, "display:none");
}

bool style_has(const GumboNode* element, std::string_view declaration) {
  std::string style;
  for (char c : attribute(element, "style")) {
    // All whitespace is removed and the text lowercased, so "Display: NONE" matches
    // "display:none"; the declaration passed in must be lowercase and without spaces.
    if (!is_space(c)) style += lower_ascii(c);
  }
  return style.find(declaration) != std::string::npos;
}

bool hides_marker(const GumboNode* item) {
  // Both the longhand and the shorthand forms hide the marker.
  return style_has(item, "list-style-type:none") || style_has(item, "list-style:none");
}

bool is_heading(GumboTag tag) {
  // Relies on H1 to H6 being consecutive in Gumbo's tag enum.
  return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6;
}

// Containers treated as paragraphs. DL, DT and DD are also complex blocks for tables, so inside a
// table they count as complex.
bool is_paragraph_like(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_BODY:
      return true;
    default:
      return false;
  }
}

bool inside(const GumboNode* element, GumboTag tag) {
  // Only the direct parent is checked, not any further ancestor.
  const GumboNode* parent = element->parent;
  return parent != nullptr && parent->type == GUMBO_NODE_ELEMENT && parent->v.element.tag == tag;
}

// The byte length of whitespace at i: 1 for ASCII whitespace, 2 for a UTF-8 no-break space (C2
// A0), 0 otherwise; i must be inside the text.
std::size_t whitespace_length(std::string_view text, std::size_t i) {
  if (is_space(text[i])) return 1;
  if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') return 2;
  return 0;
}

// Raw text, not collapsed, with each line break given as a newline or a space; dropped elements
// and comments add nothing.
std::string text_content(const GumboNode* element, bool keep_lines) {
  std::string out;
  for_each_below(element, [&](const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        out += node->v.text.text;
        return false;
      case GUMBO_NODE_ELEMENT:
        if (node->v.element.tag == GUMBO_TAG_BR) {
          out += keep_lines ? '\n' : ' ';
          return false;
        }
        return !dropped(node);
      default:
        return false;
    }
  });
  return out;
}

std::vector<std::string> code_lines(const GumboNode* element) {
  // Starts with one empty line, so the first text has a line to join.
  std::vector<std::string> lines(1);
  bool space = false;
  for_each_below(element, [&](const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        for (const char* c = node->v.text.text; *c != '\0'; ++c) {
          // Runs of ASCII whitespace become one space, and a space at the start of a line is not
          // written.
          if (is_space(*c)) {
            space = true;
            continue;
          }
          if (space && !lines.back().empty()) lines.back() += ' ';
          space = false;
          lines.back() += *c;
        }
        return false;
      case GUMBO_NODE_ELEMENT:
        if (node->v.element.tag == GUMBO_TAG_BR) {
          lines.emplace_back();
          space = false;
          return false;
        }
        return !dropped(node);
      default:
        return false;
    }
  });
  for (std::string& line : lines) {
    std::string spaced;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // No-break spaces are turned into spaces only after collapsing, so indentation built from
      // them survives: "&nbsp;&nbsp;x" stays "  x".
      const bool nbsp = line[i] == '\xC2' && i + 1 < line.size() && line[i + 1] == '\xA0';
      spaced += nbsp ? ' ' : line[i];
      if (nbsp) ++i;
    }
    line = std::move(spaced);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const auto first = std::find_if(lines.begin(), lines.end(), [](auto& l) { return !l.empty(); });
  lines.erase(lines.begin(), first);
  return lines;
}

// Whitespace runs, no-break spaces included, become one space, and leading and trailing whitespace
// is dropped: " a \xC2\xA0 b " gives "a b".
std::string collapse(std::string_view text) {
  std::string out;
  bool space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t ws = whitespace_length(text, i); ws > 0) {
      space = true;
      i += ws;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += text[i++];
  }
  return out;
}

const GumboNode* tex_annotation(const GumboNode* math) {
  const GumboNode* found = nullptr;
  for_each_below(math, [&](const GumboNode* node) {
    // After the first match, every node is refused, so the walk ends early.
    if (found != nullptr || node->type != GUMBO_NODE_ELEMENT) return false;
    // Compared by name through tag_name, since Gumbo may not know this tag.
    if (tag_name(node) == "annotation") {
      std::string encoding;
      for (char c : attribute(node, "encoding")) encoding += lower_ascii(c);
      // The encoding is compared case-insensitively; an annotation with any other encoding is
      // passed over without searching below it.
      if (encoding == "application/x-tex" || encoding == "tex") found = node;
      return false;
    }
    return true;
  });
  return found;
}

// Direct <source> children only, in document order, and only those with a non-empty src. dropped()
// excludes source elements, so they are read here directly.
std::vector<std::string_view> source_children(const GumboNode* element) {
  std::vector<std::string_view> sources;
  const GumboVector* kids = children(element);
  for (unsigned i = 0; kids != nullptr && i < kids->length; ++i) {
    const auto* child = static_cast<const GumboNode*>(kids->data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_SOURCE) {
      if (const auto src = attribute(child, "src"); !src.empty()) sources.push_back(src);
    }
  }
  return sources;
}

std::string_view source_child(const GumboNode* element) {
  const auto sources = source_children(element);
  return sources.empty() ? std::string_view{} : sources.front();
}

std::string code_language(const GumboNode* pre) {
  // The pre's own classes are tried first, then those of each direct <code> child.
  std::vector<const GumboNode*> candidates{pre};
  const GumboVector* kids = children(pre);
  for (unsigned i = 0; kids != nullptr && i < kids->length; ++i) {
    const auto* child = static_cast<const GumboNode*>(kids->data[i]);
    if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_CODE) {
      candidates.push_back(child);
    }
  }
  for (const GumboNode* node : candidates) {
    const std::string_view classes = attribute(node, "class");
    std::size_t i = 0;
    while (i < classes.size()) {
      while (i < classes.size() && is_space(classes[i])) ++i;
      std::size_t end = i;
      while (end < classes.size() && !is_space(classes[end])) ++end;
      std::string_view name = classes.substr(i, end - i);
      i = end;
      // Only the first class with a language- or lang- prefix that leaves at least one allowed
      // character wins; a prefix that leaves nothing moves the search on.
      if (name.starts_with("language-")) {
        name.remove_prefix(9);
      } else if (name.starts_with("lang-")) {
        name.remove_prefix(5);
      } else {
        continue;
      }
      std::string language;
      for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '_' || c == '#' ||
                        c == '.';
        // Keeps letters, digits and + - _ # ., so "language-c++" gives "c++".
        if (ok) language += c;
      }
      if (!language.empty()) return language;
    }
  }
  return {};
}

long long list_start(const GumboNode* list) {
  const std::string_view text = attribute(list, "start");
  std::string_view digits = text;
  while (!digits.empty() && is_space(digits.front())) digits.remove_prefix(1);
  long long value = 1;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Out of range: a negative value gives 0, otherwise 999999999. A missing or non-numeric value
  // gives 1; "12abc" gives 12; anything else is clamped to 0 through 999999999.
  if (ec == std::errc::result_out_of_range) return digits.starts_with('-') ? 0 : 999999999;
  if (ec != std::errc() || ptr == digits.data()) return 1;
  return std::clamp(value, 0LL, 999999999LL);
}

}  // namespace tessarine::html_tree
