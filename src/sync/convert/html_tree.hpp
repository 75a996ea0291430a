// Questions about the parsed HTML tree that both the Markdown writer and the
// table writer ask. Nothing here recurses: hostile pages can nest deeply.
#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessarine::html_tree {

// The element's or document's children, or nothing for other nodes.
const GumboVector* children(const GumboNode* node);

// Visits the subtree below `element` in document order without recursion;
// `visit` returns false to leave an element's children out.
template <class Visit>
void for_each_below(const GumboNode* element, Visit&& visit) {
  struct Step {
    const GumboNode* node;
    unsigned next;
  };
  std::vector<Step> stack{{element, 0}};
  while (!stack.empty()) {
    Step& step = stack.back();
    const GumboVector* kids = children(step.node);
    if (kids == nullptr || step.next >= kids->length) {
      stack.pop_back();
      continue;
    }
    const auto* child = static_cast<const GumboNode*>(kids->data[step.next++]);
    if (visit(child) && child->type == GUMBO_NODE_ELEMENT) stack.push_back({child, 0});
  }
}

// The attribute's decoded value, empty when absent.
std::string_view attribute(const GumboNode* element, const char* name);
bool has_attribute(const GumboNode* element, const char* name);
bool has_class(const GumboNode* element, std::string_view name);

// The lower-case tag name, also for elements the parser does not know.
std::string tag_name(const GumboNode* element);

// Elements that show nothing of their own in a note: scripts, styles, forms'
// controls, hidden elements (also those only a screen reader reads), drawings.
bool dropped(const GumboNode* element);

// True when the element's style attribute, lowered and without white space,
// holds `declaration` (e.g. "display:none").
bool style_has(const GumboNode* element, std::string_view declaration);

// A list item whose marker is not drawn.
bool hides_marker(const GumboNode* item);

// Elements that start and end a paragraph of their own.
bool is_paragraph_like(GumboTag tag);
// h1 to h6.
bool is_heading(GumboTag tag);

// True when the element's parent is a `tag` element.
bool inside(const GumboNode* element, GumboTag tag);

// Bytes of HTML white space at `i` (NO-BREAK SPACE counts: in a note it is a
// space like any other), 0 when none.
std::size_t whitespace_length(std::string_view text, std::size_t i);

// The text below the element, leaving out dropped elements. A <br> gives a
// line break when `keep_lines`, else a space.
std::string text_content(const GumboNode* element, bool keep_lines);

// The lines of inline code (<code>, <kbd>, …) as a browser shows them: split
// at each <br>, ASCII white space runs as one space and none at a line's
// ends, NO-BREAK SPACEs (which indent pasted code) kept as spaces. No empty
// line first or last.
std::vector<std::string> code_lines(const GumboNode* element);

// White space runs as one space, none at either end.
std::string collapse(std::string_view text);

// The LaTeX annotation of a MathML element, or nothing.
const GumboNode* tex_annotation(const GumboNode* math);

// The src of the first <source> child with one, for <video> and <audio>.
std::string_view source_child(const GumboNode* element);
// Every <source> child's src, in order.
std::vector<std::string_view> source_children(const GumboNode* element);

// The language named by a "language-…" or "lang-…" class on a <pre> or its
// <code>, reduced to characters an info string may hold; empty when none.
std::string code_language(const GumboNode* pre);

// An ordered list's first number, clamped to what Markdown can write.
long long list_start(const GumboNode* list);

}  // namespace tessarine::html_tree
