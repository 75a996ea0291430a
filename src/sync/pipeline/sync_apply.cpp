/*
 * Carries out one course's plan action by action, starting from the plan's carried records so
 * untouched items keep their entries. Archive actions run at once; downloads are gathered and run
 * as one batch before the next action whose key isn't a file, and again at the end, so files land
 * before the notes that link to them. Every write first checks the way for links, pipes and
 * devices, makes parent folders inside the classes folder, then writes through the job's writer.
 * Each action ends in record, and once the vault folder is gone nothing further runs.
 */
#include "sync/pipeline/sync_apply.hpp"

#include <unistd.h>

#include <set>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "sync/notes/note_merge.hpp"
#include "sync/notes/note_text.hpp"
#include "sync/pipeline/merge_bases.hpp"
#include "sync/pipeline/vault_names.hpp"

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;

// The system's words in "Couldn't write {target}: {words}".
std::string cause_of(const std::string& message) {
  // Cuts at the last ": ", so "Couldn't write a/b: No space left on device" gives "No space left
  // on device"; a message with no ": " is kept whole.
  const auto colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

class Applier {
 public:
  // The job's log is dereferenced here, so ApplyJob.log must be set.
  Applier(const CoursePlan& plan, const ApplyJob& job) : plan_(plan), job_(job), log_(*job.log) {}
  ApplyOutcome run();

 private:
  fs::path at(const std::string& relative) const { return job_.folder / relative; }
  std::string shown_path(const std::string& relative) const {
    return job_.in_vault + "/" + relative;
  }
  // False, with the failure counted, when it couldn't be done.
  bool make_folder_for(const std::string& relative);
  // False, with the item skipped and logged, when anything on the way to
  // `relative` (itself included) is a link, a FIFO or a device: the sync
  // writes only into real folders and regular files of the vault.
  bool way_clear(const std::string& relative);
  bool move_into_place(const Action& action);
  void failed(const std::string& what, const std::string& cause);
  // `told`: What's new of it when done, where not the action's own changes.
  void record(const Action& action, bool done, bool moved,
              const std::vector<Change>* told = nullptr);
  // write_beside: Canvas's changes merged into the student's note, where a
  // base is kept and the lines don't collide. False when not merged.
  bool merge_into(const Action& action, bool moved);
  // Keeps a note's text as the base of later merges (a log line if it can't).
  void keep_base(std::string_view text);
  using Writer = std::function<Result<void>(const fs::path&, std::string_view)>;
  Writer writer() const;

  void archive(const Action& action);
  void write(const Action& action);
  void download_all(const std::vector<const Action*>& actions);

  const CoursePlan& plan_;
  const ApplyJob& job_;
  SyncLog& log_;
  ApplyOutcome outcome_;
};

void Applier::failed(const std::string& what, const std::string& cause) {
  log_.step("Couldn't save " + shown_path(what) + ": " + cause + ".");
  // Only the first failure's cause is kept; a vault folder missing after any failure marks the run
  // to stop.
  if (outcome_.failed++ == 0) outcome_.first_failure = cause;
  if (!is_folder(job_.vault)) outcome_.vault_gone = true;
}

bool Applier::way_clear(const std::string& relative) {
  // The path is checked relative to the classes folder, so only components below it are tested.
  const fs::path inside = at(relative).lexically_relative(job_.classes);
  const auto blocked = blocked_way(job_.classes, inside);
  if (!blocked) return true;
  log_.step("Skipped " + shown_path(relative) + ": " +
            blocked->lexically_relative(job_.vault).generic_string() +
            " is a link, a pipe or a device, not a folder or file of the vault; nothing was "
            "written through it.");
  // A skipped item is counted with the unreadable, not as a failed save.
  ++outcome_.unreadable;
  return false;
}

bool Applier::make_folder_for(const std::string& relative) {
  const fs::path parent = at(relative).parent_path();
  // Only the parent folders are made, and only within the classes folder.
  if (auto made = create_real_folders_within(job_.classes, parent); !made) {
    failed(relative, error_text(made.error()));
    return false;
  }
  return true;
}

bool Applier::move_into_place(const Action& action) {
  if (action.move_from.empty()) return true;
  // Both the old and the new place are checked before anything is renamed.
  if (!way_clear(action.move_from) || !way_clear(action.path)) return false;
  if (!make_folder_for(action.path)) return false;
  std::error_code error;
  fs::rename(at(action.move_from), at(action.path), error);
  if (error) {
    log_.step("Couldn't move " + shown_path(action.move_from) + " to " + shown_path(action.path) +
              ": " + error_text(error) + ".");
    if (!is_folder(job_.vault)) outcome_.vault_gone = true;
    return false;
  }
  return true;
}

// Only what was done is recorded; what failed keeps the last run's record,
// so the next run tries again.
void Applier::record(const Action& action, bool done, bool moved, const std::vector<Change>* told) {
  if (done) {
    // What's new tells only of what was done.
    const std::vector<Change>& changes = told != nullptr ? *told : action.changes;
    outcome_.changes.insert(outcome_.changes.end(), changes.begin(), changes.end());
  }
  // Done with a new record: that record. Otherwise the previous record is kept, its path moved
  // along when the file was moved so the next run finds it; with neither, the key gets no entry
  // beyond what was carried.
  if (done && action.record) {
    outcome_.items[action.key] = *action.record;
    return;
  }
  if (!action.fallback) return;
  ItemRecord kept = *action.fallback;
  if (moved) kept.path = action.path;
  outcome_.items[action.key] = std::move(kept);
}

void Applier::archive(const Action& action) {
  const fs::path source = at(action.path);
  fs::path target = job_.folder / kArchiveFolder / action.path;
  const NameParts parts = split_extension(target.filename().string());
  // Numbering starts at 2 and always builds on the original stem: when archive/notes/a.md exists,
  // a (2).md is tried, then a (3).md, up to a (999).md, which is used even if taken.
  for (int number = 2; entry_kind(target) != EntryKind::none && number < 1000; ++number) {
    target =
        target.parent_path() / (parts.stem + " (" + std::to_string(number) + ")" + parts.extension);
  }
  // Only the source's way is checked here; the archive target's folders are made through
  // create_real_folders_within.
  if (!way_clear(action.path)) return;
  if (auto made = create_real_folders_within(job_.classes, target.parent_path()); !made) {
    log_.step("Couldn't move " + shown_path(action.path) +
              " to the archive: " + error_text(made.error()) + ".");
    if (!is_folder(job_.vault)) outcome_.vault_gone = true;
    return;
  }
  std::error_code error;
  fs::rename(source, target, error);
  if (error) {
    log_.step("Couldn't move " + shown_path(action.path) + " to the archive: " + error_text(error) +
              ".");
    return;
  }
  log_.step(job_.shown + ": Canvas no longer lists " + action.path + "; moved it to " +
            std::string(kArchiveFolder) + ".");
  // Changes are reported at the archived location, relative to the vault.
  for (Change change : action.changes) {
    change.path = job_.in_vault + "/" + target.lexically_relative(job_.folder).generic_string();
    outcome_.changes.push_back(std::move(change));
  }
  // A Canvas copy kept beside the note follows it into the archive under the archived name; a
  // failure there is not reported.
  const fs::path beside = source.parent_path() / canvas_copy_name(source.filename().string());
  if (entry_kind(beside) == EntryKind::file) {
    fs::rename(beside, target.parent_path() / canvas_copy_name(target.filename().string()), error);
  }
}

void Applier::write(const Action& action) {
  // Before the note: one its record doesn't name is dropped at the run's end.
  for (const auto& text : action.kept_texts) keep_base(text);
  // A failed move records the old entry unmoved and writes nothing.
  if (!move_into_place(action)) {
    record(action, false, false);
    return;
  }
  const bool moved = !action.move_from.empty();
  // A keep writes nothing, so its path isn't checked.
  if (action.kind != ActionKind::keep && !way_clear(action.path)) {
    record(action, false, moved);
    return;
  }
  if (action.kind == ActionKind::keep) {
    if (!action.log.empty()) log_.step(action.log);
    // A note that stands as Canvas has it keeps its base, made again if lost.
    if (action.mergeable && action.record && action.record->base.empty() &&
        action.record->sha256 == sha256_hex(action.content)) {
      keep_base(action.content);
    }
    record(action, true, moved);
    return;
  }
  // A merge that was tried, whether its write succeeded or failed, has already recorded itself;
  // otherwise Canvas's text goes beside the student's note.
  if (action.kind == ActionKind::write_beside && merge_into(action, moved)) return;
  const std::string target =
      action.kind == ActionKind::write_beside ? canvas_copy_path(action.path) : action.path;
  if (!way_clear(target) || !make_folder_for(target)) {
    record(action, false, moved);
    return;
  }
  if (auto wrote = writer()(at(target), action.content); !wrote) {
    failed(target, cause_of(wrote.error().message));
    record(action, false, moved);
    return;
  }
  if (action.counts_as_page) ++outcome_.notes;
  // The student's note stays untouched and What's new tells changes_beside; no base is kept for a
  // copy beside.
  if (action.kind == ActionKind::write_beside) {
    log_.step("Kept your edits in " + shown_path(action.path) + "; Canvas's version is beside it.");
    ++outcome_.kept;
    record(action, true, moved, &action.changes_beside);
    return;
  }
  // After the note, so a run stopped between the two writes the base again.
  if (action.mergeable) keep_base(action.content);
  record(action, true, moved);
}

bool Applier::merge_into(const Action& action, bool moved) {
  if (!action.mergeable || !action.fallback || job_.bases.empty()) return false;
  const ItemRecord& before = *action.fallback;
  // The base is the recorded base when set, else the note's own recorded digest, meaning the note
  // was last written exactly as the sync made it.
  const auto base = read_merge_base(job_.bases, before.base.empty() ? before.sha256 : before.base);
  if (!base) return false;
  const auto student = read_file(at(action.path));
  if (!student) return false;
  const auto merged = merge_note(*base, *student, action.content);
  // No merged text, as when lines collide, returns false so write falls back to a copy beside.
  if (!merged) return false;
  if (auto wrote = writer()(at(action.path), *merged); !wrote) {
    failed(action.path, cause_of(wrote.error().message));
    record(action, false, moved);
    // True even on a failed write, so write doesn't also put a copy beside.
    return true;
  }
  keep_base(action.content);
  log_.step("Merged Canvas's changes into your edited note " + shown_path(action.path) + ".");
  if (action.counts_as_page) ++outcome_.notes;
  // The record's digest is of the merged note and its base is Canvas's text, so the next merge
  // starts from what Canvas sent.
  ItemRecord entry = *action.record;
  entry.sha256 = sha256_hex(*merged);
  entry.base = sha256_hex(action.content);
  outcome_.changes.insert(outcome_.changes.end(), action.changes.begin(), action.changes.end());
  outcome_.items[action.key] = std::move(entry);
  return true;
}

void Applier::keep_base(std::string_view text) {
  // No bases folder means nothing is kept; a failure to keep is only logged.
  if (job_.bases.empty()) return;
  if (auto kept = keep_merge_base(job_.bases, text); !kept) log_.step(kept.error().message);
}

Applier::Writer Applier::writer() const {
  // The job's writer when one is set, else write_atomic.
  if (job_.write) return job_.write;
  return [](const fs::path& path, std::string_view bytes) { return write_atomic(path, bytes); };
}

void Applier::download_all(const std::vector<const Action*>& actions) {
  // jobs, running and moved stay index-aligned, so results[index] belongs to running[index].
  std::vector<DownloadJob> jobs;
  std::vector<const Action*> running;
  std::vector<bool> moved;
  for (const Action* action : actions) {
    if (!move_into_place(*action)) {
      record(*action, false, false);
      continue;
    }
    const std::string target =
        action->kind == ActionKind::download_beside ? canvas_copy_path(action->path) : action->path;
    // The note's own path is checked even for a download beside, and its folder is made.
    if (!way_clear(action->path) || !way_clear(target) || !make_folder_for(action->path)) {
      record(*action, false, !action->move_from.empty());
      continue;
    }
    DownloadJob job;
    job.address = action->download->address;
    // Beside the student's copy: the target is only ever replaced whole.
    job.target = at(target);
    job.html_expected = action->download->html_expected;
    if (action->download->size_known) job.expected_size = action->download->size;
    jobs.push_back(std::move(job));
    running.push_back(action);
    moved.push_back(!action->move_from.empty());
  }
  if (jobs.empty()) return;
  std::size_t done = 0;
  log_.progress(job_.shown, 0, jobs.size());
  const auto results = job_.api->download(
      jobs, [&](std::size_t) { log_.progress(job_.shown, ++done, jobs.size()); });
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    const Action& action = *running[index];
    const auto& result = results[index];
    // An HTML reply or a wrong size keeps the old file and record, so the next run tries again.
    if (result.outcome == DownloadResult::Outcome::refused_html) {
      log_.step(job_.shown + ": Canvas sent a web page instead of " + action.path +
                " (an expired or login link); kept the copy that was here.");
      record(action, false, moved[index]);
      continue;
    }
    if (result.outcome == DownloadResult::Outcome::wrong_size) {
      log_.step(job_.shown + ": Canvas sent " + action.path + " incomplete or changed (" +
                result.detail + "); kept the copy that was here.");
      record(action, false, moved[index]);
      continue;
    }
    if (result.outcome == DownloadResult::Outcome::failed) {
      log_.step(job_.shown + ": couldn't download " + action.path + " (" + result.detail + ").");
      // A folder that can't be written, or a full disk, is the vault's
      // trouble, not Canvas's: a failed save.
      if (result.not_saved) {
        failed(action.path, result.detail);
      } else if (::access(jobs[index].target.parent_path().c_str(), W_OK) != 0) {
        failed(action.path, error_text(last_system_error()));
      }
      record(action, false, moved[index]);
      continue;
    }
    ItemRecord entry = *action.record;
    if (action.kind == ActionKind::download_beside) {
      // Beside a student's copy: identical bytes remove the copy and record the new digest;
      // differing bytes keep the planned record's digest unchanged.
      if (sha256_hex_of_file(at(action.path)) == result.sha256) {
        // The same bytes the student has: nothing of theirs to keep apart.
        std::error_code ignored;
        fs::remove(jobs[index].target, ignored);
        entry.sha256 = result.sha256;
      } else {
        log_.step("Kept your changes to " + shown_path(action.path) +
                  "; Canvas's version is beside it.");
        ++outcome_.kept;
      }
    } else {
      entry.sha256 = result.sha256;
    }
    // Each successful download counts as a file, beside or not.
    ++outcome_.files;
    outcome_.changes.insert(outcome_.changes.end(), action.changes.begin(), action.changes.end());
    outcome_.items[action.key] = std::move(entry);
  }
}

ApplyOutcome Applier::run() {
  // Carried records go in first so each action's own result overwrites them.
  for (const auto& [key, record] : plan_.carried) outcome_.items[key] = record;
  std::vector<const Action*> downloads;
  for (const Action& action : plan_.actions) {
    // Checked before each action: once the vault folder is gone nothing more is done.
    if (outcome_.vault_gone) return std::move(outcome_);
    switch (action.kind) {
      case ActionKind::archive:
        archive(action);
        break;
      case ActionKind::download:
      case ActionKind::download_beside:
        downloads.push_back(&action);
        break;
      default:
        // Files go before the notes that link to them.
        const auto key = parse_item_key(action.key);
        // A pending batch runs before any action that isn't a download and isn't keyed as a file;
        // file actions such as keeps leave it waiting.
        if (!downloads.empty() && !(key && key->kind == ItemKind::file)) {
          download_all(downloads);
          downloads.clear();
          if (outcome_.vault_gone) return std::move(outcome_);
        }
        write(action);
    }
  }
  // Downloads still gathered at the end run here.
  download_all(downloads);
  return std::move(outcome_);
}

}  // namespace

ApplyOutcome apply_plan(const CoursePlan& plan, const ApplyJob& job) {
  return Applier(plan, job).run();
}

}  // namespace tessarine::sync
