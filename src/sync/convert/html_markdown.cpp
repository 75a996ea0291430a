#include "sync/convert/html_markdown.hpp"

#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <unordered_set>

#include "base/text.hpp"
#include "sync/convert/html_input.hpp"
#include "sync/convert/html_links.hpp"
#include "sync/convert/html_table.hpp"
#include "sync/convert/html_tree.hpp"
#include "sync/convert/markdown_text.hpp"
#include "sync/convert/tex_delimiters.hpp"

namespace tessarine {
namespace {

using html_links::ItemKind;
using html_links::Origin;
namespace tree = html_tree;

constexpr std::size_t kMaxContainers = 16;
// A formula written over lines joined by <br>: longer ones stay text. The
// search for a formula's end reads the text again as each line joins, so a
// page has a budget of bytes for it, which no real page comes near.
constexpr unsigned kMaxMathLines = 200;
constexpr std::size_t kMathSearchBudget = std::size_t{1} << 24;
// A run of emphasis continued by the next is written again whole; past this
// length (which no real run of bold text comes near) the next starts anew.
constexpr std::size_t kMaxMergedEmphasis = 4096;

// White space between two pieces of inline content, weakest first.
enum class Gap { none, space, line, blank };

enum class Style { root, strong, em, strike, highlight, sup, sub, link };

struct Destination {
  bool wiki = false;
  std::string target;  // a vault path for a wikilink, else a link destination
  ItemKind kind = ItemKind::other;
  bool in_vault = false;  // the target is a path in the vault
};

// Emphasis markers open only before, and close only after, text that is not
// punctuation unless white space or punctuation is on their other side.
bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

char32_t code_point_at(std::string_view s, std::size_t i) {
  const auto decoded = decode_utf8_at(s, i);
  return decoded ? decoded->value : 0xFFFD;
}

bool is_punctuation(char32_t c) {
  if (c < 0x80) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
  }
  return (c >= 0xA1 && c <= 0xBF) || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
         (c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) ||
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20);
}

bool starts_with_punctuation(std::string_view s) {
  return !s.empty() && is_punctuation(code_point_at(s, 0));
}

bool ends_with_punctuation(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return is_punctuation(code_point_at(s, i));
}

// TeX from an equation image's alt text, which Canvas starts with "LaTeX:".
std::string_view without_latex_label(std::string_view text) {
  text = trim_ascii_space(text);
  if (text.size() >= 6 && equals_ignoring_ascii_case(text.substr(0, 6), "latex:")) {
    text = trim_ascii_space(text.substr(6));
  }
  return text;
}

bool is_emphasis(Style style) {
  return style == Style::strong || style == Style::em || style == Style::strike ||
         style == Style::highlight;
}

std::string_view marker(Style style) {
  switch (style) {
    case Style::strong:
      return "**";
    case Style::em:
      return "*";
    case Style::strike:
      return "~~";
    case Style::highlight:
      return "==";
    default:
      return "";
  }
}

// The same emphasis as inline HTML, which needs no flanking.
std::string html_emphasis(Style style, std::string_view inner) {
  const std::string_view tag = style == Style::strong   ? "strong"
                               : style == Style::em     ? "em"
                               : style == Style::strike ? "del"
                                                        : "mark";
  std::string out = "<" + std::string(tag) + ">";
  out += inner;
  out += "</" + std::string(tag) + ">";
  return out;
}

// Inline Markdown being built for one open element. White space at either
// end is held apart so that markers always touch their text and the space
// lands outside them.
struct Frame {
  Frame() = default;
  Frame(Style s, Destination l) : style(s), link(std::move(l)) {}

  Style style = Style::root;
  Destination link;
  std::string md;
  std::string plain;
  Gap lead = Gap::none;
  Gap pending = Gap::none;
  // Emphasis at the end of md whose closing marker follows punctuation: it
  // closes only if what comes next is not a word character or a marker.
  std::optional<std::pair<std::size_t, Style>> fragile_tail;

  // The emphasis added last, while nothing has followed it: a run of the
  // same emphasis right after it continues it, so that "<b>a</b><b>.</b>"
  // does not become "**a****.**", which shows its asterisks.
  struct Closed {
    std::unique_ptr<Frame> frame;
    std::size_t md_start = 0;
    std::size_t plain_start = 0;
    std::size_t md_end = 0;
  };
  std::optional<Closed> closed;

  void gap(Gap g) {
    Gap& slot = md.empty() ? lead : pending;
    slot = std::max(slot, g);
  }

  void add(std::string_view piece, std::string_view plain_piece) {
    if (piece.empty()) return;
    if (fragile_tail && pending == Gap::none &&
        (is_word_byte(piece[0]) || piece[0] == '*' || piece[0] == '~' || piece[0] == '=' ||
         piece[0] == '_')) {
      const auto [start, style] = *fragile_tail;
      const std::size_t m = marker(style).size();
      const std::string inner = md.substr(start + m, md.size() - start - 2 * m);
      md.resize(start);
      md += html_emphasis(style, inner);
    }
    fragile_tail.reset();
    if (!md.empty() && pending != Gap::none) {
      md += pending == Gap::space ? " " : pending == Gap::line ? "  \n" : "\n\n";
      plain += ' ';
    }
    pending = Gap::none;
    md += piece;
    plain += plain_piece;
  }

  char last() const { return md.empty() || pending != Gap::none ? ' ' : md.back(); }
};

struct Container {
  enum class Kind { quote, list, item };
  explicit Container(Kind k) : kind(k) {}
  Kind kind;
  bool ordered = false;
  long long number = 1;        // list: the next item's number; item: its own
  char mark = '-';             // list: its bullet, or the delimiter after numbers
  std::string marker;          // item: "- ", "3. "
  bool marker_used = false;    // item: its marker line is written
  bool emitted = false;        // some line was written inside it
  char previous_list = 0;      // mark of a list that just ended directly inside
  std::size_t last_width = 2;  // list: its last item's marker width
  bool has_item = false;       // list: an item with a marker was written in it
  bool continuation = false;   // item: no marker of its own, under the item before
};

enum class Mode { paragraph, heading, table, cell, caption };

enum class Leave {
  nothing,
  block,
  heading,
  quote,
  list,
  list_in_list,
  item,
  frame,
  table,
  cell,
  caption,
};

struct GfmTable {
  std::vector<std::vector<std::string>> rows;
  bool first_row_header = false;
  bool first_row_in_head = false;
  std::string caption;
  Mode saved_mode = Mode::paragraph;
};

class Converter {
 public:
  explicit Converter(const LinkTargets& targets)
      : targets_(targets), origin_(html_links::parse_origin(targets.canvas_base)) {
    frames_.push_back(Frame{});
  }

  Converted run(const GumboNode* root) {
    walk(root);
    flush_block();
    return Converted{std::move(out_), std::move(linked_files_)};
  }

 private:
  struct Step {
    const GumboNode* node;
    unsigned next_child;
    Leave leave;
  };

  void walk(const GumboNode* root) {
    std::vector<Step> stack;
    if (root->type != GUMBO_NODE_ELEMENT) return;
    stack.push_back({root, 0, enter(root)});
    while (!stack.empty()) {
      Step& step = stack.back();
      const GumboVector* children = tree::children(step.node);
      if (children != nullptr && step.next_child < children->length) {
        const auto* child = static_cast<const GumboNode*>(children->data[step.next_child++]);
        switch (child->type) {
          case GUMBO_NODE_TEXT:
          case GUMBO_NODE_CDATA:
          case GUMBO_NODE_WHITESPACE:
            step.next_child += text_node(child);
            break;
          case GUMBO_NODE_ELEMENT: {
            const Leave leave = enter(child);
            if (leave == Leave::nothing && skip_) {
              skip_ = false;
              break;
            }
            stack.push_back({child, skip_ ? kSkipChildren : 0u, leave});
            skip_ = false;
            break;
          }
          default:
            break;  // comments, templates
        }
        continue;
      }
      const Step done = step;
      stack.pop_back();
      leave(done);
    }
  }

  // For elements written whole when entered: their children are not walked.
  static constexpr unsigned kSkipChildren = ~0u;

  // ---- elements -------------------------------------------------------

  Leave enter(const GumboNode* node) {
    const GumboTag tag = node->v.element.tag;
    if (tree::dropped(node)) return skip();
    switch (tag) {
      case GUMBO_TAG_BR:
        line_break();
        return skip();
      case GUMBO_TAG_HR:
        if (in_table_mode()) return skip();
        flush_block();
        emit_block({"___"});
        return skip();
      case GUMBO_TAG_H1:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4:
      case GUMBO_TAG_H5:
      case GUMBO_TAG_H6:
        if (in_table_mode()) return block_in_cell();
        flush_block();
        if (mode_ == Mode::paragraph) {
          mode_ = Mode::heading;
          heading_level_ = 1 + static_cast<int>(tag - GUMBO_TAG_H1);
          return Leave::heading;
        }
        return Leave::block;
      case GUMBO_TAG_BLOCKQUOTE:
        if (in_table_mode()) return block_in_cell();
        flush_block();
        return push_quote() ? Leave::quote : Leave::block;
      case GUMBO_TAG_UL:
      case GUMBO_TAG_OL:
      case GUMBO_TAG_MENU:
      case GUMBO_TAG_DIR:
        if (in_table_mode()) return block_in_cell();
        flush_block();
        return push_list(node);
      case GUMBO_TAG_LI:
        if (in_table_mode()) return block_in_cell();
        flush_block();
        return push_item(node);
      case GUMBO_TAG_PRE:
      case GUMBO_TAG_LISTING:
      case GUMBO_TAG_XMP:
      case GUMBO_TAG_PLAINTEXT:
        code_block(node);
        return skip();
      case GUMBO_TAG_CODE:
      case GUMBO_TAG_KBD:
      case GUMBO_TAG_SAMP:
      case GUMBO_TAG_TT:
        code_inline(node);
        return skip();
      case GUMBO_TAG_TABLE:
        return table(node);
      case GUMBO_TAG_TR:
        if (table_) table_->rows.emplace_back();
        if (table_ && table_->rows.size() == 1) {
          table_->first_row_in_head = tree::inside(node, GUMBO_TAG_THEAD);
          table_->first_row_header = true;
        }
        return Leave::nothing;
      case GUMBO_TAG_TD:
      case GUMBO_TAG_TH:
        if (!table_ || mode_ != Mode::table) return Leave::nothing;
        if (table_->rows.empty()) table_->rows.emplace_back();
        if (table_->rows.size() == 1 && tag == GUMBO_TAG_TD) table_->first_row_header = false;
        (void)collect_inline();
        mode_ = Mode::cell;
        return Leave::cell;
      case GUMBO_TAG_CAPTION:
        if (!table_ || mode_ != Mode::table) return Leave::nothing;
        (void)collect_inline();
        mode_ = Mode::caption;
        return Leave::caption;
      case GUMBO_TAG_COLGROUP:
      case GUMBO_TAG_COL:
        return skip();
      case GUMBO_TAG_A:
        return link(node);
      case GUMBO_TAG_B:
      case GUMBO_TAG_STRONG:
        return push_style(Style::strong);
      case GUMBO_TAG_I:
      case GUMBO_TAG_EM:
      case GUMBO_TAG_CITE:
      case GUMBO_TAG_VAR:
      case GUMBO_TAG_DFN:
        return push_style(Style::em);
      case GUMBO_TAG_S:
      case GUMBO_TAG_STRIKE:
      case GUMBO_TAG_DEL:
        return push_style(Style::strike);
      case GUMBO_TAG_MARK:
        return push_style(Style::highlight);
      case GUMBO_TAG_SUP:
        return push_style(Style::sup);
      case GUMBO_TAG_SUB:
        return push_style(Style::sub);
      case GUMBO_TAG_IMG:
      case GUMBO_TAG_IMAGE:
        image(node);
        return skip();
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_VIDEO:
      case GUMBO_TAG_AUDIO:
      case GUMBO_TAG_EMBED:
      case GUMBO_TAG_OBJECT:
        embedded(node);
        return skip();
      case GUMBO_TAG_MATH:
        mathml(node);
        return skip();
      default:
        break;
    }
    if (tree::is_paragraph_like(tag)) {
      if (in_table_mode()) return block_in_cell();
      flush_block();
      return Leave::block;
    }
    return Leave::nothing;
  }

  void leave(const Step& step) {
    switch (step.leave) {
      case Leave::nothing:
        break;
      case Leave::block:
        if (in_table_mode()) {
          top().gap(Gap::space);
        } else {
          flush_block();
        }
        break;
      case Leave::heading:
        flush_block();
        mode_ = Mode::paragraph;
        break;
      case Leave::quote:
      case Leave::item:
        flush_block();
        pop_container();
        break;
      case Leave::list:
        flush_block();
        pop_container();
        break;
      case Leave::list_in_list:
        flush_block();
        pop_container();
        pop_container();
        break;
      case Leave::frame:
        pop_frame();
        break;
      case Leave::table:
        end_table();
        break;
      case Leave::cell:
        table_->rows.back().push_back(collect_inline());
        mode_ = Mode::table;
        break;
      case Leave::caption:
        table_->caption = collect_inline();
        mode_ = Mode::table;
        break;
    }
  }

  Leave skip() {
    skip_ = true;
    return Leave::nothing;
  }

  bool in_table_mode() const {
    return mode_ == Mode::table || mode_ == Mode::cell || mode_ == Mode::caption;
  }

  // A simple table's cells hold at most one paragraph; its edges are spaces.
  Leave block_in_cell() {
    top().gap(Gap::space);
    return Leave::block;
  }

  // ---- text -----------------------------------------------------------

  // Text, where TeX between MathJax's delimiters becomes math; a lone "\("
  // or "$$" stays text. A formula may go on over line breaks (MathJax reads
  // across <br>), so while a delimiter is open the text and line breaks
  // after it are taken in too, up to its closing one. Returns how many of
  // the node's next siblings it took.
  unsigned text_node(const GumboNode* node) {
    const std::string_view own = node->v.text.text;
    const GumboVector* siblings = node->parent == nullptr ? nullptr : tree::children(node->parent);
    if (siblings == nullptr || math_search_left_ < own.size() ||
        !tex_delimiters::find_spans(own).unclosed) {
      text(own);
      return 0;
    }
    std::string joined(own);
    const unsigned first = node->index_within_parent + 1;
    for (unsigned i = first; i < siblings->length && i - first < kMaxMathLines; ++i) {
      const auto* next = static_cast<const GumboNode*>(siblings->data[i]);
      if (next->type == GUMBO_NODE_ELEMENT && next->v.element.tag == GUMBO_TAG_BR) {
        joined += '\n';
        continue;
      }
      if (next->type != GUMBO_NODE_TEXT && next->type != GUMBO_NODE_WHITESPACE &&
          next->type != GUMBO_NODE_CDATA) {
        break;
      }
      joined += next->v.text.text;
      if (joined.size() > math_search_left_) break;
      math_search_left_ -= joined.size();
      if (!tex_delimiters::find_spans(joined).unclosed) {
        text(joined);
        return i + 1 - first;
      }
    }
    text(own);
    return 0;
  }

  void text(std::string_view s) {
    std::size_t done = 0;
    for (const auto& tex : tex_delimiters::find_spans(s).spans) {
      plain_text(s.substr(done, tex.start - done));
      const std::string latex = tree::collapse(s.substr(tex.body, tex.body_end - tex.body));
      add_atom(tex.display ? markdown::display_math(latex, in_cell())
                           : markdown::inline_math(latex, in_cell()),
               latex);
      done = tex.end;
    }
    plain_text(s.substr(done));
  }

  void plain_text(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
      const std::size_t ws = tree::whitespace_length(s, i);
      if (ws > 0) {
        top().gap(Gap::space);
        i += ws;
        continue;
      }
      std::size_t end = i;
      while (end < s.size() && tree::whitespace_length(s, end) == 0) ++end;
      append_text(s.substr(i, end - i), end < s.size() ? ' ' : '\0');
      i = end;
    }
  }

  void append_text(std::string_view run, char after = '\0') {
    std::string visible;
    for (char c : run) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte != 0x7F) visible += c;
    }
    if (visible.empty()) return;
    Frame& frame = top();
    std::string md;
    markdown::append_escaped(md, visible, frame.last(), after);
    frame.add(md, visible);
    ++block_other_;
  }

  void line_break() {
    switch (mode_) {
      case Mode::cell:
        top().add("<br>", " ");
        return;
      case Mode::paragraph: {
        Frame& frame = top();
        const Gap current = frame.md.empty() ? frame.lead : frame.pending;
        frame.gap(current >= Gap::line ? Gap::blank : Gap::line);
        return;
      }
      default:
        top().gap(Gap::space);
    }
  }

  // ---- inline styles and links -----------------------------------------

  Frame& top() { return frames_.back(); }

  Leave push_style(Style style) {
    for (const Frame& frame : frames_) {
      if (frame.style == style) return Leave::nothing;  // <b><b>x</b></b> is bold once
    }
    Frame& parent = top();
    if (parent.closed && parent.closed->frame->style == style && parent.pending == Gap::none &&
        parent.md.size() == parent.closed->md_end &&
        parent.closed->frame->md.size() < kMaxMergedEmphasis) {
      Frame::Closed closed = std::move(*parent.closed);
      parent.closed.reset();
      parent.md.resize(closed.md_start);
      parent.plain.resize(closed.plain_start);
      parent.fragile_tail.reset();
      closed.frame->lead = Gap::none;  // already written before it
      frames_.push_back(std::move(*closed.frame));
      return Leave::frame;
    }
    frames_.push_back(Frame(style, {}));
    return Leave::frame;
  }

  Leave link(const GumboNode* node) {
    for (const Frame& frame : frames_) {
      if (frame.style == Style::link) return Leave::nothing;
    }
    auto destination = destination_of(tree::attribute(node, "href"),
                                      tree::attribute(node, "data-api-endpoint"), false);
    if (!destination) return Leave::nothing;
    frames_.push_back(Frame(Style::link, std::move(*destination)));
    return Leave::frame;
  }

  // What a link or image points at: a vault path for the course's own files
  // and pages, else an absolute address.
  std::optional<Destination> destination_of(std::string_view href, std::string_view endpoint,
                                            bool for_image) {
    const std::string url = html_links::absolute_url(href, origin_, for_image);
    html_links::CanvasItem item;
    if (!endpoint.empty()) {
      item = html_links::canvas_item(html_links::absolute_url(endpoint, origin_), origin_);
      if (item.course_id != targets_.course_id) item = {};
    }
    if (item.kind == ItemKind::other) {
      item = html_links::canvas_item(url, origin_);
      if (item.course_id != targets_.course_id) item = {};
    }
    if (item.kind == ItemKind::other) {
      // A media player's address names no course: the file is taken for
      // this course's, as the editor only embeds the course's own uploads.
      if (const auto media = html_links::media_file_id(url, origin_)) {
        item = {ItemKind::file, targets_.course_id, *media, {}};
      }
    }
    std::optional<std::string> path;
    if (item.kind == ItemKind::file) {
      record_file(item.file_id);
      if (targets_.file_path) path = targets_.file_path(item.file_id);
    } else if (item.kind == ItemKind::page) {
      if (targets_.page_path) path = targets_.page_path(item.page_url);
    }
    if (path && markdown::wikilink_safe(*path)) return Destination{true, *path, item.kind, true};
    if (path && !path->empty()) {
      return Destination{false, markdown::path_destination(*path), item.kind, true};
    }
    if (!url.empty()) return Destination{false, markdown::link_destination(url), item.kind};
    if (item.kind != ItemKind::other && origin_) {
      // Only the API address was given: point at the item's page on Canvas.
      const std::string page =
          origin_->text + "/courses/" + std::to_string(item.course_id) +
          (item.kind == ItemKind::file ? "/files/" + std::to_string(item.file_id)
                                       : "/pages/" + item.page_url);
      return Destination{false, markdown::link_destination(page), item.kind};
    }
    return std::nullopt;
  }

  void record_file(long long id) {
    if (seen_files_.insert(id).second) linked_files_.push_back(id);
  }

  bool in_cell() const { return mode_ == Mode::cell || mode_ == Mode::caption; }

  std::string wikilink(const std::string& target, std::string_view alias, bool embed) const {
    std::string out = embed ? "![[" : "[[";
    out += target;
    const std::string shown = markdown::wikilink_alias(alias);
    if (!shown.empty() && shown != target) {
      out += in_cell() ? "\\|" : "|";
      out += shown;
    }
    out += "]]";
    return out;
  }

  // The frame's Markdown with its markers around it; a paragraph break
  // inside ends every marker, so each paragraph gets its own pair.
  std::string wrap(const Frame& frame) const {
    std::string out;
    std::size_t start = 0;
    while (start <= frame.md.size()) {
      std::size_t end = frame.md.find("\n\n", start);
      if (end == std::string::npos) end = frame.md.size();
      if (!out.empty()) out += "\n\n";
      out += wrap_piece(frame, std::string_view(frame.md).substr(start, end - start));
      start = end + 2;
    }
    return out;
  }

  std::string wrap_piece(const Frame& frame, std::string_view md) const {
    if (md.empty()) return {};
    const auto around = [&](std::string_view open, std::string_view close) {
      std::string out(open);
      out += md;
      out += close;
      return out;
    };
    switch (frame.style) {
      case Style::strong:
        return around("**", "**");
      case Style::em:
        return around("*", "*");
      case Style::strike:
        return around("~~", "~~");
      case Style::highlight:
        return around("==", "==");
      case Style::sup:
        return around("<sup>", "</sup>");
      case Style::sub:
        return around("<sub>", "</sub>");
      case Style::link:
        break;
      case Style::root:
        return std::string(md);
    }
    const bool has_image = md.find("![") != std::string_view::npos;
    if (frame.link.wiki) {
      if (!has_image) return wikilink(frame.link.target, frame.plain, false);
      if (md == "![[" + frame.link.target + "]]") return std::string(md);
      return std::string(md) + " " + wikilink(frame.link.target, "", false);
    }
    if (md.find("![[") != std::string_view::npos) {
      return std::string(md) + " <" + frame.link.target + ">";
    }
    return around("[", "](" + frame.link.target + ")");
  }

  void pop_frame() {
    Frame child = std::move(frames_.back());
    frames_.pop_back();
    Frame& parent = top();
    parent.gap(child.lead);
    std::string piece = wrap(child);
    const bool single = child.md.find("\n\n") == std::string::npos;
    if (is_emphasis(child.style) && single && !piece.empty()) {
      // After a word character, a marker before punctuation would not open.
      if (parent.last() != ' ' && is_word_byte(parent.last()) &&
          starts_with_punctuation(child.md)) {
        piece = html_emphasis(child.style, child.md);
      }
    }
    const bool markdown_form = piece.starts_with(marker(child.style));
    parent.add(piece, child.plain);
    if (!piece.empty()) parent.closed.reset();
    if (is_emphasis(child.style) && single && markdown_form && !piece.empty() &&
        ends_with_punctuation(child.md)) {
      parent.fragile_tail.emplace(parent.md.size() - piece.size(), child.style);
    }
    parent.gap(child.pending);
    if (is_emphasis(child.style) && single && !piece.empty()) {
      const std::size_t md_end = parent.md.size();
      const std::size_t plain_start = parent.plain.size() - child.plain.size();
      child.closed.reset();
      parent.closed = Frame::Closed{std::make_unique<Frame>(std::move(child)),
                                    md_end - piece.size(), plain_start, md_end};
    }
  }

  // Ends every open inline element into the root, takes the root's
  // Markdown, and opens the same elements again for what follows.
  std::string collect_inline() {
    std::vector<std::pair<Style, Destination>> open;
    for (std::size_t i = 1; i < frames_.size(); ++i) {
      open.emplace_back(frames_[i].style, frames_[i].link);
    }
    while (frames_.size() > 1) pop_frame();
    std::string md = std::move(frames_[0].md);
    frames_[0] = Frame{};
    for (auto& [style, destination] : open) {
      frames_.push_back(Frame(style, std::move(destination)));
    }
    return md;
  }

  // ---- atoms ------------------------------------------------------------

  void add_atom(const std::string& md, std::string_view plain) {
    top().add(md, plain);
    ++block_other_;
  }

  void code_inline(const GumboNode* node) {
    // Lines of code in one inline element, each ended by a <br>, stay lines:
    // a code block of their own, or in a table's cell one span per line.
    if (const auto lines = tree::code_lines(node); lines.size() > 1) {
      if (mode_ == Mode::paragraph) {
        flush_block();
        std::string code;
        for (const std::string& line : lines) code += line + "\n";
        code.pop_back();
        fenced_block(code, tree::code_language(node));
        return;
      }
      if (mode_ == Mode::cell) {
        std::string md;
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (i > 0) md += "<br>";
          if (!lines[i].empty()) md += markdown::code_span(lines[i], true);
        }
        add_atom(md, tree::collapse(tree::text_content(node, false)));
        return;
      }
    }
    const std::string raw = tree::text_content(node, false);
    std::string code;
    bool space = false;
    bool leading = false;
    std::size_t i = 0;
    while (i < raw.size()) {
      const std::size_t ws = tree::whitespace_length(raw, i);
      if (ws > 0) {
        if (code.empty()) leading = true;
        space = true;
        i += ws;
        continue;
      }
      if (space && !code.empty()) code += ' ';
      space = false;
      code += raw[i++];
    }
    if (leading) top().gap(Gap::space);
    if (!code.empty()) add_atom(markdown::code_span(code, in_cell()), code);
    if (space) top().gap(Gap::space);
  }

  void image(const GumboNode* node) {
    std::string_view alt = tree::attribute(node, "alt");
    // Canvas shows an equation image's TeX from data-equation-content; older
    // ones hold it only in alt ("LaTeX: " first, or not) and title.
    if (tree::has_class(node, "equation_image")) {
      for (const char* name : {"data-equation-content", "alt", "title"}) {
        if (math(without_latex_label(tree::attribute(node, name)))) return;
      }
      alt = without_latex_label(alt);
    }
    const auto destination = destination_of(tree::attribute(node, "src"),
                                            tree::attribute(node, "data-api-endpoint"), true);
    const std::string shown = tree::collapse(alt);
    if (!destination) {
      if (!shown.empty()) append_text(shown);
      return;
    }
    if (destination->wiki) {
      add_atom("![[" + destination->target + "]]", shown);
      return;
    }
    std::string md = "![";
    markdown::append_escaped(md, shown, ' ');
    md += "](" + destination->target + ")";
    add_atom(md, shown);
  }

  bool math(std::string_view latex) {
    const std::string md = markdown::inline_math(latex, in_cell());
    if (md.empty()) return false;
    top().add(md, latex);
    ++block_math_;
    last_math_ = md;
    return true;
  }

  // MathML shows as its TeX where it carries some (an annotation, else its
  // alttext); else as the text of its symbols.
  void mathml(const GumboNode* node) {
    std::string latex;
    if (const GumboNode* tex = tree::tex_annotation(node)) latex = tree::text_content(tex, false);
    if (tree::collapse(latex).empty()) latex = tree::attribute(node, "alttext");
    if (tree::attribute(node, "display") == "block") {
      const std::string md = markdown::display_math(latex, in_cell());
      if (!md.empty()) {
        add_atom(md, latex);
        return;
      }
    } else if (math(latex)) {
      return;
    }
    text(tree::text_content(node, false));
  }

  void embedded(const GumboNode* node) {
    const std::string_view src =
        tree::attribute(node, node->v.element.tag == GUMBO_TAG_OBJECT ? "data" : "src");
    std::optional<Destination> destination;
    if (!src.empty()) {
      destination = destination_of(src, tree::attribute(node, "data-api-endpoint"), false);
    } else {
      // Of several sources (a teacher's own disk first, say), the first that
      // is a file of the course wins; else the first that leads anywhere.
      for (const std::string_view source : tree::source_children(node)) {
        auto found = destination_of(source, {}, false);
        if (!found) continue;
        const bool course_file = found->kind == ItemKind::file && found->in_vault;
        if (!destination || course_file) destination = std::move(found);
        if (course_file) break;
      }
    }
    if (!destination) return;
    const std::string title = tree::collapse(tree::attribute(node, "title"));
    // A course's own video, audio or document plays from the vault.
    if (destination->kind == ItemKind::file && destination->in_vault) {
      add_atom(destination->wiki ? "![[" + destination->target + "]]"
                                 : "![](" + destination->target + ")",
               title);
      return;
    }
    if (destination->wiki) {
      add_atom(wikilink(destination->target, title, false), title);
      return;
    }
    // Only an absolute address may stand alone between angle brackets.
    if (title.empty() && !destination->in_vault) {
      add_atom("<" + destination->target + ">", destination->target);
      return;
    }
    const std::string shown = title.empty() ? destination->target : title;
    std::string md = "[";
    markdown::append_escaped(md, shown, ' ');
    md += "](" + destination->target + ")";
    add_atom(md, shown);
  }

  void code_block(const GumboNode* node) {
    if (in_table_mode()) {
      code_inline(node);
      return;
    }
    flush_block();
    std::string code = tree::text_content(node, true);
    std::erase(code, '\r');
    while (!code.empty() && code.back() == '\n') code.pop_back();
    fenced_block(code, tree::code_language(node));
  }

  void fenced_block(const std::string& code, const std::string& language) {
    if (code.find_first_not_of(" \t\n") == std::string::npos) return;
    const std::string fence = std::max(markdown::code_fence(code), std::string("```"));
    std::vector<std::string> lines{fence + language};
    std::size_t start = 0;
    while (start <= code.size()) {
      std::size_t end = code.find('\n', start);
      if (end == std::string::npos) end = code.size();
      lines.emplace_back(code.substr(start, end - start));
      start = end + 1;
    }
    lines.push_back(fence);
    emit_block(lines);
  }

  // ---- tables -----------------------------------------------------------

  Leave table(const GumboNode* node) {
    if (in_table_mode()) {  // only inside a table already judged simple: cannot happen
      return skip();
    }
    flush_block();
    if (!html_table::is_simple(node)) {
      const auto html = html_table::serialize(
          node, [&](std::string_view href, std::string_view endpoint, bool image) {
            return absolute_for_html(href, endpoint, image);
          });
      emit_block(html);
      return skip();
    }
    table_ = std::make_unique<GfmTable>();
    table_->saved_mode = mode_;
    mode_ = Mode::table;
    return Leave::table;
  }

  // Inside HTML only absolute addresses work; the course's files are still
  // reported so that the sync fetches them.
  std::string absolute_for_html(std::string_view href, std::string_view endpoint, bool image) {
    for (std::string_view candidate : {endpoint, href}) {
      if (candidate.empty()) continue;
      const std::string url = html_links::absolute_url(candidate, origin_);
      const auto item = html_links::canvas_item(url, origin_);
      if (item.kind == ItemKind::file && item.course_id == targets_.course_id) {
        record_file(item.file_id);
      } else if (const auto media = html_links::media_file_id(url, origin_)) {
        record_file(*media);
      }
    }
    return html_links::absolute_url(href, origin_, image);
  }

  void end_table() {
    (void)collect_inline();
    std::unique_ptr<GfmTable> done = std::move(table_);
    mode_ = done->saved_mode;
    if (!done->caption.empty()) emit_paragraph(done->caption);
    std::size_t columns = 0;
    for (const auto& row : done->rows) columns = std::max(columns, row.size());
    if (columns == 0) return;
    const bool header = done->first_row_in_head || done->first_row_header;
    const auto line = [&](const std::vector<std::string>& cells) {
      std::string out = "|";
      for (std::size_t c = 0; c < columns; ++c) {
        out += ' ';
        if (c < cells.size()) out += cells[c];
        out += " |";
      }
      return out;
    };
    std::vector<std::string> lines;
    lines.push_back(line(header ? done->rows[0] : std::vector<std::string>()));
    lines.push_back(line(std::vector<std::string>(columns, "---")));
    for (std::size_t r = header ? 1 : 0; r < done->rows.size(); ++r) {
      if (!done->rows[r].empty()) lines.push_back(line(done->rows[r]));
    }
    emit_block(lines);
  }

  // ---- blocks -------------------------------------------------------------

  void flush_block() {
    if (in_table_mode()) return;
    std::string md = collect_inline();
    const bool display = block_math_ == 1 && block_other_ == 0 && md == last_math_;
    block_math_ = 0;
    block_other_ = 0;
    if (md.empty()) return;
    if (mode_ == Mode::heading) {
      emit_block({std::string(heading_level_, '#') + " " + md});
      return;
    }
    if (display) md = "$" + md + "$";
    emit_paragraph(md);
  }

  void emit_paragraph(const std::string& md) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= md.size()) {
      std::size_t end = md.find('\n', start);
      if (end == std::string::npos) end = md.size();
      lines.emplace_back(md.substr(start, end - start));
      markdown::escape_line_start(lines.back());
      start = end + 1;
    }
    emit_block(lines);
  }

  Container* level() { return containers_.empty() ? nullptr : &containers_.back(); }
  char& previous_list_here() {
    return containers_.empty() ? root_previous_list_ : containers_.back().previous_list;
  }

  bool push_quote() {
    if (containers_.size() >= kMaxContainers) return false;
    containers_.push_back(Container{Container::Kind::quote});
    return true;
  }

  Leave push_list(const GumboNode* node) {
    if (containers_.size() + 2 > kMaxContainers) return Leave::block;
    const bool ordered = node->v.element.tag == GUMBO_TAG_OL;
    Leave leave = Leave::list;
    // A list straight inside a list (no item between), which the editor
    // writes when an item is indented, belongs to the item before it. Before
    // any item there is none to nest it under, and an item without text
    // would show an empty marker: its items join the outer list's level.
    if (Container* parent = level(); parent && parent->kind == Container::Kind::list) {
      if (parent->has_item) {
        push_continuation(parent->last_width);
        leave = Leave::list_in_list;
      }
    }
    Container list{Container::Kind::list};
    list.ordered = ordered;
    const char previous = previous_list_here();
    // Two lists in a row would read as one; a different marker keeps them apart.
    if (ordered) {
      list.mark = previous == '.' ? ')' : '.';
      list.number = tree::list_start(node);
    } else {
      list.mark = previous == '-' ? '*' : '-';
    }
    containers_.push_back(list);
    return leave;
  }

  Leave push_item(const GumboNode* node) {
    Container* list = level();
    if (!list || list->kind != Container::Kind::list || containers_.size() >= kMaxContainers) {
      return Leave::block;
    }
    // An item whose marker is hidden is a wrapper the editor writes around
    // an indented list: what it holds goes on under the item before it.
    if (tree::hides_marker(node)) {
      if (!list->has_item) return Leave::block;
      push_continuation(list->last_width);
      return Leave::item;
    }
    Container item{Container::Kind::item};
    item.ordered = list->ordered;
    item.number = list->number;
    if (list->ordered) {
      item.marker = std::to_string(list->number) + list->mark + " ";
      list->number = std::min(list->number + 1, 999999999LL);
    } else {
      item.marker = std::string(1, list->mark) + " ";
    }
    list->has_item = true;
    list->last_width = item.marker.size();
    containers_.push_back(item);
    return Leave::item;
  }

  // Content under the last item of the innermost list, without a marker.
  void push_continuation(std::size_t width) {
    Container item{Container::Kind::item};
    item.marker = std::string(width, ' ');
    item.marker_used = true;
    item.continuation = true;
    containers_.push_back(item);
  }

  void pop_container() {
    const Container done = containers_.back();
    containers_.pop_back();
    if (done.kind == Container::Kind::list) previous_list_here() = done.mark;
  }

  std::string prefix(bool blank) {
    std::string out;
    for (Container& c : containers_) {
      if (blank && !c.emitted) break;
      switch (c.kind) {
        case Container::Kind::quote:
          out += "> ";
          break;
        case Container::Kind::item:
          if (c.marker_used) {
            out.append(c.marker.size(), ' ');
          } else {
            out += c.marker;
            c.marker_used = true;
          }
          break;
        case Container::Kind::list:
          break;
      }
    }
    if (blank) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
  }

  void emit_block(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (written_) {
      // Items of one list, and a list right inside an item, stay tight.
      std::ptrdiff_t innermost = -1;
      for (std::size_t i = 0; i < containers_.size(); ++i) {
        if (containers_[i].emitted) innermost = static_cast<std::ptrdiff_t>(i);
      }
      bool tight = false;
      if (innermost >= 0 && containers_[innermost].kind != Container::Kind::quote) {
        for (std::size_t i = innermost + 1; i < containers_.size(); ++i) {
          if (containers_[i].kind != Container::Kind::item) continue;
          // Only a list starting at 1 may follow a paragraph line directly.
          const bool first_item = i > 0 && !containers_[i - 1].emitted;
          tight = !(containers_[i].ordered && containers_[i].number != 1 && first_item);
          // Text under the item before, with no marker of its own, would run
          // on into that item's last line.
          if (containers_[i].continuation && i + 1 == containers_.size()) tight = false;
          if (!tight) break;
        }
      }
      if (!tight) out_ += prefix(true) + "\n";
    }
    for (const std::string& line : lines) {
      std::string start = prefix(false);
      if (line.empty()) {
        while (!start.empty() && start.back() == ' ') start.pop_back();
      }
      out_ += start;
      out_ += line;
      out_ += '\n';
    }
    for (Container& c : containers_) c.emitted = true;
    written_ = true;
    previous_list_here() = 0;
  }

  const LinkTargets& targets_;
  std::optional<Origin> origin_;
  std::string out_;
  bool written_ = false;
  std::vector<long long> linked_files_;
  std::unordered_set<long long> seen_files_;
  std::vector<Frame> frames_;
  std::vector<Container> containers_;
  char root_previous_list_ = 0;
  Mode mode_ = Mode::paragraph;
  int heading_level_ = 1;
  std::unique_ptr<GfmTable> table_;
  int block_math_ = 0;
  int block_other_ = 0;
  std::string last_math_;
  bool skip_ = false;
  std::size_t math_search_left_ = kMathSearchBudget;
};

}  // namespace

Converted html_to_markdown(std::string_view html, const LinkTargets& targets) {
  const ParsedHtml output = parse_html(html);
  if (!output) return {};
  return Converter(targets).run(output->root);
}

}  // namespace tessarine
