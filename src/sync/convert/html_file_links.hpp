// The course files a piece of Canvas's HTML links to or embeds, read from its
// links alone: what the fetch needs to know before anything is converted.
#pragma once

#include <string_view>
#include <vector>

namespace tessarine::html_links {

// Ids of the course's files that the HTML's addresses name (links, images,
// media players and their sources, in document order, each once).
// `canvas_base` is the school's address, `course_id` the course's.
std::vector<long long> linked_file_ids(std::string_view html, std::string_view canvas_base,
                                       long long course_id);

}  // namespace tessarine::html_links
