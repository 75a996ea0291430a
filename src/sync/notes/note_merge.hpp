// Three texts of one note merged line by line as git merges a file: the
// text the sync last wrote (the base), the student's edit of it, and
// Canvas's new version. Both sides' changes where their lines don't meet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarine::sync {

// The merged text, or nothing where the two sides changed the same lines (or
// the merge couldn't be made): then the student's note stays as it is.
std::optional<std::string> merge_note(std::string_view base, std::string_view student,
                                      std::string_view canvas);

}  // namespace tessarine::sync
