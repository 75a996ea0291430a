// Addresses found in Canvas's rich-content HTML: made absolute against the
// Canvas address, and recognised when they name a file or page of a course.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/address.hpp"

namespace tessarine::html_links {

using tessarine::Origin;
using tessarine::parse_origin;

// `href` as an absolute address: root-relative and relative forms are joined
// to the origin, "//host/…" takes the origin's scheme. Empty when the address
// cannot be followed from a note (a script or unknown scheme, a bare
// "#fragment", nothing at all). Images also accept data:image/… (not SVG).
std::string absolute_url(std::string_view href, const std::optional<Origin>& origin,
                         bool for_image = false);

enum class ItemKind { other, file, page };

struct CanvasItem {
  ItemKind kind = ItemKind::other;
  long long course_id = 0;
  long long file_id = 0;
  std::string page_url;  // percent-decoded
};

// What an absolute address names on the Canvas host: /courses/C/files/F (with
// /download or /preview), /courses/C/pages/P, and their /api/v1 forms.
CanvasItem canvas_item(std::string_view absolute, const std::optional<Origin>& origin);

// The file a media player address on the Canvas host plays:
// /media_attachments_iframe/F, which the editor writes for the videos and
// audio it embeds. The address names no course.
std::optional<long long> media_file_id(std::string_view absolute,
                                       const std::optional<Origin>& origin);

}  // namespace tessarine::html_links
