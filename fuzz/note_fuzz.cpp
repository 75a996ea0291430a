// A note is whatever the student (or another program) left in the vault:
// reading any bytes must give links and tags, every link with a target, and
// resolving each against a small vault must give a file or a ghost.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "brain/vault/links.hpp"
#include "brain/vault/resolve.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessarine::brain;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const NoteContent content = parse_note(text);
  static const VaultIndex index(std::vector<std::string>{
      "Home.md", "Notes/Idea.md", "Notes/Sub/Idea.md", "Files/diagram.png", "A b/C%20d.md"});
  for (const Link& link : content.links) {
    if (link.target.empty()) std::abort();
    const Resolution resolution = resolve_link(index, "Notes/Sub/Here.md", link);
    if (!resolution.file && resolution.ghost.empty()) std::abort();
    if (resolution.file && *resolution.file >= index.paths().size()) std::abort();
  }
  for (const std::string& tag : content.tags) {
    if (tag.empty() || tag.front() == '#') std::abort();
  }
  return 0;
}
