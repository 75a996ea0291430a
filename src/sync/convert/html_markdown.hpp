// Canvas's rich-content HTML (page bodies, announcement messages, the
// syllabus) as Obsidian Markdown. Links to the same course's files and pages
// become wikilinks to the notes and files the sync writes; everything else
// keeps an absolute address so it still works from the vault.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarine {

// How the caller's vault maps Canvas items to local paths.
struct LinkTargets {
  // The Canvas address, e.g. "https://school.instructure.com" (a trailing
  // slash is fine). Relative links in the HTML are made absolute against it,
  // and absolute links count as Canvas's own only on this host.
  std::string canvas_base;
  // Only links into this course become wikilinks.
  long long course_id = 0;
  // The vault-relative path of a file of this course (with its extension),
  // or nothing to keep the absolute link. May be empty (no file is known).
  std::function<std::optional<std::string>(long long file_id)> file_path;
  // The vault-relative path of the note of the page whose address name is
  // `page_url` (the part after /pages/, percent-decoded), or nothing to keep
  // the absolute link. Given as it should appear inside [[…]] (Obsidian
  // accepts it with or without ".md"). May be empty.
  std::function<std::optional<std::string>(std::string_view page_url)> page_path;
};

struct Converted {
  // Ends in exactly one newline; empty when the HTML shows nothing.
  std::string markdown;
  // Every file of this course that the HTML links to, shows or plays,
  // whether or not `file_path` knew it, each once, in order of first
  // appearance: the sync fetches these when the course's file list is hidden
  // from the student. Videos and audio count: <video>, <audio> and their
  // <source> with a course file's address, and the editor's player
  // /media_attachments_iframe/F (which names no course: F is taken for one
  // of this course's files). Where `file_path` places a file, images and
  // these are embedded (![[…]]), else linked on Canvas.
  std::vector<long long> linked_file_ids;
};

// Never fails: any bytes give some Markdown (invalid UTF-8 is replaced), and
// the same input always gives the same output. Depth of nesting is bounded,
// so a hostile page cannot exhaust the stack.
Converted html_to_markdown(std::string_view html, const LinkTargets& targets);

}  // namespace tessarine
