/*
 * Builds the run plan in two passes over the listed courses: the first makes a name request for
 * each and gathers the folders the state already owns, the second turns assign_names' answers into
 * one ClassPlan each, in Canvas's order.
 */
#include "sync/pipeline/run_plan.hpp"

#include <set>

#include "base/text.hpp"
#include "sync/pipeline/vault_names.hpp"

namespace tessarine::sync {

RunPlan plan_run(const std::vector<ListedCourse>& courses, const SyncState& state,
                 const std::vector<std::string>& on_disk) {
  std::vector<NameRequest> requests;
  std::set<std::string> mine;
  std::set<std::string> wanted;
  for (const auto& course : courses) {
    std::string previous;
    if (const auto known = state.courses.find(course.id); known != state.courses.end()) {
      previous = known->second.folder;
      mine.insert(known->second.folder);
      // A half-finished move's old folder is also the sync's own, so it doesn't count as taken.
      if (!known->second.moved_from.empty()) mine.insert(known->second.moved_from);
    }
    const std::string name = safe_name(course.name, course.id);
    wanted.insert(name);
    requests.push_back({std::to_string(course.id), course.id, name, previous, false, 0});
  }
  std::set<std::string> taken;
  for (const auto& name : on_disk) {
    if (mine.contains(name)) continue;
    // With no records at all, a folder named exactly as a class wants is left free so that class
    // may take it back.
    if (state.courses.empty() && wanted.contains(name)) continue;
    taken.insert(name_key(name));
  }
  const auto names = assign_names(std::move(requests), taken);

  RunPlan plan;
  for (const auto& course : courses) {
    ClassPlan planned;
    planned.id = course.id;
    planned.name = course.name;
    planned.folder = names.at(std::to_string(course.id));
    planned.source = &course.source;
    const auto known = state.courses.find(course.id);
    if (known == state.courses.end()) {
      planned.is_new = true;
    } else {
      const CourseRecord& record = known->second;
      // A rename a stopped run began is finished from where the folder is.
      if (!record.moved_from.empty()) {
        planned.moved_from = record.moved_from;
      } else if (record.folder != planned.folder) {
        planned.moved_from = record.folder;
      }
      // A move onto the folder it is already in is no move.
      if (planned.moved_from == planned.folder) planned.moved_from.clear();
      // An empty recorded name never counts as a rename.
      if (!record.name.empty() && record.name != course.name) planned.renamed_from = record.name;
    }
    plan.classes.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace tessarine::sync
