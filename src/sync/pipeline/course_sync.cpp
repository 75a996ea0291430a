/*
 * Runs one course through reading, planning and applying. read_course answers the listing's
 * questions from the previous record, deciding which page bodies and discussion replies must be
 * fetched again; write_course surveys the folder, plans, saves the paths it claims, applies the
 * plan and builds the new record. The record starts as a copy of the previous one, so a class
 * skipped or failed before the apply keeps what it had.
 */
#include "sync/pipeline/course_sync.hpp"

#include <set>

#include "base/files.hpp"
#include "sync/canvas/course_listing.hpp"
#include "sync/notes/note_text.hpp"
#include "sync/pipeline/merge_bases.hpp"
#include "sync/pipeline/sync_apply.hpp"
#include "sync/pipeline/sync_plan.hpp"

namespace tessarine::sync {

ApiResult<CourseListing> read_course(const CourseJob& job, CanvasApi& api, SyncLog& log) {
  const std::filesystem::path folder = job.classes_folder / job.folder_name;
  const CourseRecord* previous = job.previous;
  ListingHints hints;
  // A page's body is fetched when the job asks for every body, or when page_body_wanted says so
  // from its record, its new updated_at and whether a file still stands at its recorded place.
  hints.wants_body = [&](const std::string& key, std::string_view updated_at) {
    if (job.reread_pages) return true;
    const ItemRecord* before = nullptr;
    if (previous != nullptr) {
      const auto found = previous->items.find(key);
      if (found != previous->items.end()) before = &found->second;
    }
    return page_body_wanted(
        before, updated_at,
        before != nullptr && entry_kind(folder / before->path) == EntryKind::file);
  };
  hints.linked_files = [&](const std::string& key) {
    if (previous == nullptr) return std::vector<long long>{};
    const auto found = previous->items.find(key);
    return found == previous->items.end() ? std::vector<long long>{} : found->second.linked_files;
  };
  hints.recorded = [&](const std::string& key) {
    return previous != nullptr && previous->items.contains(key);
  };
  hints.student_id = job.student_id;
  hints.kept_replies = [&](const std::string& key, long long reply_count,
                           std::string_view last_reply_at) -> std::optional<std::string> {
    // Replies from the last run are reused only when their count and last reply time match, the
    // note is still a file and a merge-base folder is given; otherwise nothing is returned and
    // they are read again.
    if (job.reread_pages || previous == nullptr || job.bases.empty()) return std::nullopt;
    const auto found = previous->items.find(key);
    if (found == previous->items.end()) return std::nullopt;
    const ItemRecord& before = found->second;
    if (before.replies.empty() || before.reply_count != reply_count ||
        before.last_reply_at != last_reply_at ||
        entry_kind(folder / before.path) != EntryKind::file) {
      return std::nullopt;
    }
    return read_merge_base(job.bases, before.replies);
  };
  return fetch_course_listing(api, log, job.course, hints);
}

CourseOutcome write_course(const CourseJob& job, const CourseListing& listing) {
  SyncLog& log = *job.log;
  const std::filesystem::path folder = job.classes_folder / job.folder_name;
  CourseOutcome outcome;
  if (job.previous != nullptr) outcome.record = *job.previous;
  outcome.record.folder = job.folder_name;
  // A class folder that is a link (or anything but a folder) is never
  // written through: the class is skipped, its records kept.
  if (const EntryKind kind = entry_kind(folder);
      kind != EntryKind::folder && kind != EntryKind::none) {
    log.step("Skipped " + one_line(listing.name) + ": " + job.classes_in_vault + "/" +
             job.folder_name +
             " is a link, a pipe or a device, not a folder of the vault; nothing was written "
             "through it.");
    outcome.unreadable = 1;
    return outcome;
  }
  // When the folder can't be made, a vault that has vanished returns with no failure counted;
  // otherwise the class counts as one failure.
  if (auto created = create_real_folders_within(job.classes_folder, folder); !created) {
    outcome.vault_gone = !is_folder(job.vault);
    if (!outcome.vault_gone) {
      log.step("Couldn't create " + folder.string() + ": " + error_text(created.error()));
      outcome.failed = 1;
      outcome.first_failure = error_text(created.error());
    }
    return outcome;
  }

  const CourseRecord* previous = job.previous;
  PlanContext context;
  context.canvas_base = job.api->base();
  context.classes_in_vault = job.classes_in_vault;
  context.folder_name = job.folder_name;
  context.previous = previous;
  const CourseDisk disk = survey_course(folder, listing, previous);
  const CoursePlan plan = plan_course(listing, disk, context);

  std::vector<std::string> claims;
  if (job.claim) {
    // Names chosen now for things not yet where their record says.
    std::vector<std::string> claimed;
    for (const Action& action : plan.actions) {
      if (action.kind == ActionKind::keep || action.kind == ActionKind::archive) continue;
      // An action whose fallback sits at its own path adds no new name.
      if (action.fallback && action.fallback->path == action.path) continue;
      claimed.push_back(action.path);
    }
    for (const auto& [key, record] : plan.carried) {
      const ItemRecord* before = nullptr;
      if (previous != nullptr) {
        if (const auto found = previous->items.find(key); found != previous->items.end())
          before = &found->second;
      }
      // A carried record is claimed only where its path differs from the previous record's, as
      // with a rename.
      if (before == nullptr || before->path != record.path) claimed.push_back(record.path);
    }
    const std::vector<std::string> before =
        previous != nullptr ? previous->claimed : std::vector<std::string>{};
    // The claim callback is skipped when nothing is claimed or the list equals what the last
    // record already held, so a run with nothing new saves nothing extra.
    if (!claimed.empty() && claimed != before) job.claim(claimed);
    claims = std::move(claimed);
  }

  ApplyJob apply;
  apply.api = job.api;
  apply.log = &log;
  apply.vault = job.vault;
  apply.classes = job.classes_folder;
  apply.bases = job.bases;
  apply.folder = folder;
  apply.shown = one_line(listing.name);
  apply.in_vault = job.classes_in_vault + "/" + job.folder_name;
  ApplyOutcome applied = apply_plan(plan, apply);

  outcome.record.name = listing.name;
  outcome.record.items = std::move(applied.items);
  // What was claimed and not made stays claimed: the next run tries it again.
  std::set<std::string> recorded;
  for (const auto& [key, item] : outcome.record.items) recorded.insert(item.path);
  outcome.record.claimed.clear();
  // E.g. claims a.md and b.md with only a.md recorded after the apply leave b.md claimed for the
  // next run.
  for (auto& path : claims) {
    if (!recorded.contains(path)) outcome.record.claimed.push_back(std::move(path));
  }
  // The apply's counts are added into the outcome's Tally base.
  static_cast<Tally&>(outcome) += applied;
  outcome.due_dates += plan.due_dates;
  outcome.unreadable += listing.unreadable.size();
  outcome.vault_gone = applied.vault_gone;
  outcome.changes = std::move(applied.changes);
  // A vault that vanished during the apply returns before the summary line is logged.
  if (outcome.vault_gone) return outcome;
  log.step(apply.shown + ": " + counted(outcome.notes, "note", "notes") + " and " +
           counted(outcome.files, "file", "files") + " new or changed, " +
           counted(outcome.due_dates, "due date", "due dates") + ".");
  return outcome;
}

}  // namespace tessarine::sync
