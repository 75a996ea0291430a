/*
 * Collects the ids of course files that an HTML fragment's element attributes point to. It
 * resolves each attribute value against the Canvas origin, then matches it first as this course's
 * file address and otherwise as a media attachment address.
 */
#include "sync/convert/html_file_links.hpp"

#include <set>

#include "sync/convert/html_input.hpp"
#include "sync/convert/html_links.hpp"
#include "sync/convert/html_tree.hpp"

namespace tessarine::html_links {
std::vector<long long> linked_file_ids(std::string_view html, std::string_view canvas_base,
                                       long long course_id) {
  std::vector<long long> ids;
  // Only a course file's or an embedded media file's address names a file.
  if (html.find("files") == std::string_view::npos &&
      html.find("media_attachments_iframe") == std::string_view::npos) {
    return ids;
  }
  const auto origin = parse_origin(canvas_base);
  const ParsedHtml output = parse_html(html);
  if (!output) return ids;
  // `seen` keeps each id once while `ids` keeps first-met order: file 7 linked twice and then file
  // 3 gives [7, 3].
  std::set<long long> seen;
  const auto take = [&](std::string_view value) {
    if (value.empty()) return;
    const std::string url = absolute_url(value, origin);
    const CanvasItem item = canvas_item(url, origin);
    std::optional<long long> id;
    // A file address of another course falls through to the media check, which yields nothing for
    // a /courses/ path, so that file is not taken.
    if (item.kind == ItemKind::file && item.course_id == course_id) {
      id = item.file_id;
    } else {
      id = media_file_id(url, origin);
    }
    if (id && seen.insert(*id).second) ids.push_back(*id);
  };
  html_tree::for_each_below(output->root, [&](const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT) return true;
    for (const char* name : {"data-api-endpoint", "href", "src", "data"}) {
      take(html_tree::attribute(node, name));
    }
    return true;
  });
  return ids;
}

}  // namespace tessarine::html_links
