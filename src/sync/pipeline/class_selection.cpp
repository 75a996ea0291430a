/*
 * Splits the active and concluded course lists into the classes synced and the classes seen,
 * asking the student's choice for each by its id and whether it is concluded. Active courses are
 * taken first, so the shared set of ids makes a course in both lists count as active and skips its
 * concluded entry.
 */
#include "sync/pipeline/class_selection.hpp"

#include <set>

namespace tessarine::sync {

ClassSelection select_classes(const CourseList& active, const std::optional<CourseList>& concluded,
                              const contract::ClassChoice& choice,
                              const std::vector<contract::SeenClass>& earlier) {
  ClassSelection selection;
  std::set<std::string> seen_ids;
  for (const auto& course : active.courses) {
    const std::string id = std::to_string(course.id);
    seen_ids.insert(id);
    selection.seen.push_back({id, course.name, course.term_name, false});
    if (contract::class_is_on(choice, id, false)) {
      selection.synced.push_back(course);
    } else {
      selection.left_out.push_back(course.name);
    }
  }
  if (!concluded) {
    for (const auto& seen : earlier) {
      // With no concluded list read, last run's concluded entries are carried over as they were,
      // except any whose id an active course already took.
      if (seen.concluded && seen_ids.insert(seen.id).second) selection.seen.push_back(seen);
    }
    return selection;
  }
  for (const auto& course : concluded->courses) {
    const std::string id = std::to_string(course.id);
    if (!seen_ids.insert(id).second) continue;
    selection.seen.push_back({id, course.name, course.term_name, true});
    if (contract::class_is_on(choice, id, true)) {
      selection.synced.push_back(course);
      selection.brought_in.push_back(course.name);
    }
  }
  return selection;
}

}  // namespace tessarine::sync
