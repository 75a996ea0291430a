/*
 * Decides whether a table can become a Markdown pipe table, and otherwise writes it as reduced
 * HTML lines. is_simple walks the table once and rejects it on any complex block, any real row or
 * column span, or a second paragraph in one cell or caption. serialize runs a Writer, which walks
 * the tree with its own heap stack instead of recursion. It writes kept tags with a few checked
 * attributes, unwraps every other element, turns embedded media into links and passes every
 * address through the caller's Resolve. Its buffer is then split into trimmed, non-blank lines.
 */
#include "sync/convert/html_table.hpp"

#include <charconv>
#include <unordered_map>

#include "base/text.hpp"
#include "sync/convert/html_tree.hpp"

namespace tessarine::html_table {
namespace {

namespace tree = html_tree;

// Captions count as cells, so they are held to the same one-paragraph limit as td and th.
bool is_cell(GumboTag tag) {
  return tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH || tag == GUMBO_TAG_CAPTION;
}

// Blocks a pipe-table cell cannot hold; any one of them below the table makes it not simple.
bool is_complex_block(GumboTag tag) {
  if (tree::is_heading(tag)) return true;
  switch (tag) {
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_HR:
      return true;
    default:
      return false;
  }
}

// True only when the attribute parses as an integer above 1. For example, "2" and "3x" (which
// parses as 3) count; missing, "1", "0" and "abc" do not.
bool spans(const GumboNode* cell, const char* name) {
  const std::string_view text = tree::attribute(cell, name);
  int value = 1;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr != text.data() && value > 1;
}

// Text or inline elements straight inside: the element is a paragraph.
bool holds_inline(const GumboNode* element) {
  const GumboVector* kids = tree::children(element);
  for (unsigned i = 0; kids != nullptr && i < kids->length; ++i) {
    const auto* child = static_cast<const GumboNode*>(kids->data[i]);
    // Any text straight inside counts, even a single character.
    if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_CDATA) return true;
    // Comments and dropped elements, such as scripts or hidden spans, do not make the element a
    // paragraph.
    if (child->type != GUMBO_NODE_ELEMENT || tree::dropped(child)) continue;
    const GumboTag tag = child->v.element.tag;
    if (tag == GUMBO_TAG_BR || tag == GUMBO_TAG_WBR) continue;
    // Anything that is not a block or a cell, such as span, a or img, is inline content.
    if (!tree::is_paragraph_like(tag) && !is_complex_block(tag) && !is_cell(tag)) return true;
  }
  return false;
}

// Starts at the node itself, so a cell is its own owner; the walk stops at the first non-element
// ancestor (the document).
const GumboNode* owning_cell(const GumboNode* node) {
  for (; node != nullptr && node->type == GUMBO_NODE_ELEMENT; node = node->parent) {
    if (is_cell(node->v.element.tag)) return node;
  }
  return nullptr;
}

void escape_into(std::string& out, std::string_view text, bool attribute) {
  append_xml_escaped(out, text, attribute);
}

// Tags written out with their start and end; any other element is unwrapped, so its children are
// still written but its own tag and attributes are not.
bool kept(GumboTag tag) {
  if (tree::is_heading(tag)) return true;
  switch (tag) {
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_P:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_U:
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_A:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_HR:
      return true;
    default:
      return false;
  }
}

// Written without a closing tag, and their children are never visited.
bool is_void(GumboTag tag) {
  return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_HR;
}

// Elements that begin a line of their own in the output.
bool starts_line(GumboTag tag) {
  return tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_CAPTION || tag == GUMBO_TAG_THEAD ||
         tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_TFOOT || tag == GUMBO_TAG_TR;
}

// Builds the HTML of one table in out_, then hands it back split into lines.
class Writer {
 public:
  explicit Writer(const Resolve& resolve) : resolve_(resolve) {}

  std::vector<std::string> run(const GumboNode* table) {
    struct Step {
      const GumboNode* node;
      unsigned next;
      std::string close;
      bool pre;
    };
    std::vector<Step> stack;
    // The table is always kept and has children, so the result of open is not needed here.
    open(table, stack.emplace_back(Step{table, 0, {}, false}).close);
    while (!stack.empty()) {
      Step& step = stack.back();
      const GumboVector* kids = tree::children(step.node);
      // Children are done: undo the pre depth, move the table's end tag to a line of its own, and
      // write the saved closing tag.
      if (kids == nullptr || step.next >= kids->length) {
        if (step.node->v.element.tag == GUMBO_TAG_PRE) --pre_;
        if (step.node->v.element.tag == GUMBO_TAG_TABLE) new_line();
        out_ += step.close;
        stack.pop_back();
        continue;
      }
      // The index advances before any descent, so when the parent is resumed it continues with the
      // next sibling.
      const auto* child = static_cast<const GumboNode*>(kids->data[step.next++]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
          child->type == GUMBO_NODE_CDATA) {
        text(child->v.text.text);
        continue;
      }
      // Comments and dropped elements are skipped together with everything below them.
      if (child->type != GUMBO_NODE_ELEMENT || tree::dropped(child)) continue;
      std::string close;
      // False means open has written everything the element will produce, as with void tags, media
      // and unresolved images, so it is not pushed.
      if (!open(child, close)) continue;
      stack.push_back(Step{child, 0, std::move(close), false});
    }
    return lines();
  }

 private:
  // Writes the start of the element; false when its children are left out.
  bool open(const GumboNode* element, std::string& close) {
    const GumboTag tag = element->v.element.tag;
    switch (tag) {
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_VIDEO:
      case GUMBO_TAG_AUDIO:
      case GUMBO_TAG_EMBED:
      case GUMBO_TAG_OBJECT: {
        // object names its address in data and the other media tags use src; if that is empty, the
        // first <source> child with a src is used.
        std::string_view src = tree::attribute(element, tag == GUMBO_TAG_OBJECT ? "data" : "src");
        if (src.empty()) src = tree::source_child(element);
        const std::string url = resolve_(src, {}, false);
        // When the address cannot be resolved, the media element and all its content vanish.
        if (url.empty()) return false;
        const std::string title = tree::collapse(tree::attribute(element, "title"));
        out_ += "<a href=\"";
        escape_into(out_, url, true);
        out_ += "\">";
        escape_into(out_, title.empty() ? url : title, false);
        out_ += "</a>";
        space_ = false;
        return false;
      }
      default:
        break;
    }
    // Unwrapped elements still have their children visited.
    if (!kept(tag)) return true;
    if (starts_line(tag)) new_line();
    const std::string name = gumbo_normalized_tagname(tag);
    out_ += '<' + name;
    if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
      for (const char* span : {"rowspan", "colspan"}) {
        const std::string_view value = tree::attribute(element, span);
        // Only all-digit spans are copied, which is why the value is written without escaping; a
        // non-numeric span is dropped.
        if (!value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos) {
          out_ += ' ';
          out_ += span;
          out_ += "=\"";
          out_ += value;
          out_ += '"';
        }
      }
    }
    if (tag == GUMBO_TAG_A) {
      const std::string url = resolve_(tree::attribute(element, "href"),
                                       tree::attribute(element, "data-api-endpoint"), false);
      // When the href cannot be resolved, the <a> stays without an address and its text is kept.
      if (!url.empty()) attribute("href", url);
    }
    if (tag == GUMBO_TAG_IMG) {
      const std::string url = resolve_(tree::attribute(element, "src"),
                                       tree::attribute(element, "data-api-endpoint"), true);
      if (url.empty()) {
        // Takes back the "<img" already written (the tag name plus '<'), so the alt text stands in
        // its place.
        out_.resize(out_.size() - name.size() - 1);
        text(tree::attribute(element, "alt"));
        return false;
      }
      attribute("src", url);
      const std::string alt = tree::collapse(tree::attribute(element, "alt"));
      if (!alt.empty()) attribute("alt", alt);
    }
    if (tag == GUMBO_TAG_OL) {
      const std::string_view start = tree::attribute(element, "start");
      if (!start.empty() && start.find_first_not_of("0123456789") == std::string_view::npos) {
        attribute("start", start);
      }
    }
    out_ += '>';
    // A space pending before a line break is not written.
    if (tag == GUMBO_TAG_BR) space_ = false;
    if (is_void(tag)) return false;
    if (tag == GUMBO_TAG_PRE) ++pre_;
    close = "</" + name + ">";
    return true;
  }

  void attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    escape_into(out_, value, true);
    out_ += '"';
  }

  // Inside pre, newlines become &#10; so the preformatted text never breaks the output line and
  // never produces a blank line; carriage returns are dropped.
  void text(std::string_view text) {
    if (pre_ > 0) {
      for (char c : text) {
        if (c == '\n') {
          out_ += "&#10;";
        } else if (c != '\r') {
          escape_into(out_, std::string_view(&c, 1), false);
        }
      }
      return;
    }
    std::size_t i = 0;
    while (i < text.size()) {
      // Outside pre, a run of whitespace, including no-break spaces, becomes one space, written
      // only before the next visible character and never at the start of a line.
      if (const std::size_t ws = tree::whitespace_length(text, i); ws > 0) {
        space_ = true;
        i += ws;
        continue;
      }
      if (space_ && !out_.empty() && out_.back() != '\n') out_ += ' ';
      space_ = false;
      escape_into(out_, text.substr(i, 1), false);
      ++i;
    }
  }

  // Never doubles a newline, and it clears any pending space so that space does not open the next
  // line.
  void new_line() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    space_ = false;
  }

  // Splits on newlines, trims spaces at both ends and drops lines that are empty or only spaces.
  // For example, "<table>\n<tr><td>a</td></tr>\n</table>" gives three lines.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < out_.size()) {
      std::size_t end = out_.find('\n', start);
      if (end == std::string::npos) end = out_.size();
      std::string line = out_.substr(start, end - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      std::size_t first = line.find_first_not_of(' ');
      if (first != std::string::npos) out.push_back(line.substr(first));
      start = end + 1;
    }
    return out;
  }

  // Held by reference, so the Resolve must outlive the Writer; serialize keeps it alive for the
  // whole run.
  const Resolve& resolve_;
  std::string out_;
  // Whitespace has been seen but not yet written.
  bool space_ = false;
  // Depth of open pre elements; nesting is counted, so the inner end does not end pre handling.
  int pre_ = 0;
};

}  // namespace

bool is_simple(const GumboNode* table) {
  bool simple = true;
  std::unordered_map<const GumboNode*, int> paragraphs;
  tree::for_each_below(table, [&](const GumboNode* node) {
    // Once the table is found to be complex, every later node is refused, so the walk goes no
    // deeper.
    if (!simple || node->type != GUMBO_NODE_ELEMENT || tree::dropped(node)) return false;
    const GumboTag tag = node->v.element.tag;
    if (is_complex_block(tag) || ((tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) &&
                                  (spans(node, "rowspan") || spans(node, "colspan")))) {
      simple = false;
      return false;
    }
    // Counts paragraph-holding elements per owning cell. In <td><p>a</p><p>b</p></td>, the td
    // holds no inline content, the first p counts 1 and the second counts 2, so the table is not
    // simple. Text outside any cell is not counted.
    if ((is_cell(tag) || tree::is_paragraph_like(tag)) && holds_inline(node)) {
      if (const GumboNode* cell = owning_cell(node); cell && ++paragraphs[cell] > 1) simple = false;
    }
    return true;
  });
  return simple;
}

std::vector<std::string> serialize(const GumboNode* table, const Resolve& resolve) {
  return Writer(resolve).run(table);
}

}  // namespace tessarine::html_table
