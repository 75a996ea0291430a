// Which classes a run syncs, from the two course lists and the student's
// choice: the active classes not left out, then the concluded ones brought
// in; and every class seen, for the launcher's switches. A class that isn't
// taken is simply not synced: its folder and records stay as they are, so
// taking it again later goes on from where it stood.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "contract/class_choice.hpp"
#include "contract/seen_classes.hpp"
#include "sync/canvas/course_listing.hpp"

namespace tessarine::sync {

struct ClassSelection {
  std::vector<ListedCourse> synced;  // active ones in Canvas's order, then concluded ones
  std::vector<contract::SeenClass> seen;
  std::vector<std::string> left_out;    // names of active classes switched off
  std::vector<std::string> brought_in;  // names of concluded classes switched on
};

// A class in both lists is active. `concluded` is nothing when its list
// couldn't be read: none is synced, and the concluded classes of `earlier`
// (the list the last run wrote) stay on the launcher's list meanwhile.
ClassSelection select_classes(const CourseList& active, const std::optional<CourseList>& concluded,
                              const contract::ClassChoice& choice,
                              const std::vector<contract::SeenClass>& earlier);

}  // namespace tessarine::sync
