#include "sync/pipeline/sync_run.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <future>
#include <memory>
#include <optional>
#include <set>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "contract/canvas_config_rules.hpp"
#include "contract/class_choice.hpp"
#include "contract/engine_contract.hpp"
#include "contract/seen_classes.hpp"
#include "keyring/keyring.hpp"
#include "sync/canvas/canvas_api.hpp"
#include "sync/notes/note_text.hpp"
#include "sync/notes/whats_new.hpp"
#include "sync/pipeline/class_selection.hpp"
#include "sync/pipeline/course_sync.hpp"
#include "sync/pipeline/hourly_task.hpp"
#include "sync/pipeline/merge_bases.hpp"
#include "sync/pipeline/run_plan.hpp"
#include "sync/pipeline/sync_log.hpp"
#include "sync/pipeline/sync_state.hpp"
#include "sync/pipeline/vault_names.hpp"

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotSetUp =
    "Canvas isn't set up yet. Open Tessarine and save your Canvas address and token.";
constexpr std::string_view kNoToken =
    "Tessarine has no Canvas token it can read. Open Tessarine and save your token again.";
constexpr std::string_view kTokenRefused =
    "Canvas didn't accept your access token. Make a new one in Canvas (Account, Settings, New "
    "Access Token) and save it in Tessarine.";
constexpr std::string_view kVaultGone =
    "The vault folder isn't there any more. Choose your vault again in Tessarine.";
constexpr std::string_view kLockFile = "canvas_sync.lock";

int problem(SyncLog& log, std::string_view sentence) {
  log.finish(std::string(contract::kProblemPrefix) + " " + std::string(sentence));
  return 1;
}

int api_problem(SyncLog& log, const std::string& canvas_url, const ApiError& error) {
  log.step("Canvas request failed: " + error.detail);
  // A host that stops answering midway is as unreachable as one that never did.
  if (error.kind == ApiError::Kind::unreachable ||
      (error.kind == ApiError::Kind::broken && error.status == 0)) {
    return problem(
        log, "Can't reach " + canvas_url + ". Check the address and your internet connection.");
  }
  if (error.kind == ApiError::Kind::unreadable) {
    return problem(log, "Canvas sent an answer Tessarine couldn't read. Try again later.");
  }
  const std::string status = error.status != 0 ? std::to_string(error.status) : "no answer";
  return problem(log, "Canvas answered with an error (" + status + "). Try again later.");
}

struct Settings {
  std::string canvas_url;
  fs::path vault;
  std::string term_folder;
  Json raw;
};

// Nothing when the settings can't drive a sync.
std::optional<Settings> read_settings(const fs::path& engine_data) {
  Settings settings;
  const auto bytes = read_file(engine_data / contract::kCanvasConfigFile);
  if (!bytes) return std::nullopt;
  auto parsed = parse_json_lenient(*bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  settings.raw = std::move(*parsed);
  // The launcher's own rules: what it saves, this accepts.
  auto address = contract::clean_canvas_url(string_member(settings.raw, contract::kCanvasUrlKey));
  if (!address) return std::nullopt;
  settings.canvas_url = std::move(*address);
  const std::string vault(trim_unicode(string_member(settings.raw, contract::kVaultKey)));
  if (vault.empty() || vault.front() != '/') return std::nullopt;
  settings.vault = vault;
  const std::string folder = string_member(settings.raw, contract::kTermFolderKey);
  if (trim_unicode(folder).empty()) {
    settings.term_folder = contract::kDefaultTermFolder;
  } else {
    // The classes folder stays inside the vault.
    auto cleaned = contract::clean_term_folder(folder);
    if (!cleaned) return std::nullopt;
    settings.term_folder = std::move(*cleaned);
  }
  return settings;
}

fs::path state_file(const fs::path& engine_data) {
  return engine_data / kSyncStateFile;
}

SyncState load_state(const fs::path& engine_data, const Settings& settings,
                     const fs::path& classes) {
  SyncState fresh;
  fresh.canvas_url = settings.canvas_url;
  fresh.classes_folder = classes.string();
  const auto bytes = read_file(state_file(engine_data));
  if (!bytes) return fresh;
  auto state = parse_sync_state(*bytes);
  // Records of another school or another vault say nothing about this one.
  if (!state || state->canvas_url != fresh.canvas_url ||
      state->classes_folder != fresh.classes_folder) {
    return fresh;
  }
  return std::move(*state);
}

// Classes whose term or teacher ended them: the student's enrollment is
// "completed" then. A student sees only "available" classes unless asked, and
// a class its teacher concluded is "completed" itself, so both states are
// asked for. Nothing when Canvas won't give the list: the run goes on
// without them.
ApiResult<std::optional<CourseList>> read_concluded_classes(CanvasApi& api, SyncLog& log) {
  auto listed = api.get_list(
      "/api/v1/courses?enrollment_state=completed&state[]=available&state[]=completed"
      "&include[]=term&include[]=total_scores");
  if (!listed) {
    if (stops_run(listed.error())) return std::unexpected(listed.error());
    const ApiError& error = listed.error();
    const std::string why = error.kind == ApiError::Kind::status
                                ? "Canvas answered " + std::to_string(error.status)
                                : one_line(error.detail);
    log.step("Couldn't read your concluded classes from Canvas (" + why +
             "); the ones you brought in wait for the next sync.");
    return std::optional<CourseList>();
  }
  CourseList list = read_course_list(listed->items);
  for (const auto& line : list.skipped) log.step(line);
  if (!list.courses.empty()) {
    log.step("Found " + counted(list.courses.size(), "concluded class", "concluded classes") + ".");
  }
  return std::optional<CourseList>(std::move(list));
}

std::vector<contract::SeenClass> earlier_seen_classes(const fs::path& engine_data) {
  const auto bytes = read_file(engine_data / contract::kSeenClassesFile, kMaxSettingsFileBytes);
  if (!bytes) return {};
  return contract::read_seen_classes(*bytes).value_or(std::vector<contract::SeenClass>{});
}

// For the launcher's switches. Written only when it changed; a failure costs
// the launcher a fresh list, never the sync.
void write_seen_classes(const fs::path& engine_data, const std::vector<contract::SeenClass>& seen,
                        SyncLog& log) {
  const fs::path file = engine_data / contract::kSeenClassesFile;
  const std::string text = contract::seen_classes_text(seen);
  if (const auto earlier = read_file(file, kMaxSettingsFileBytes); earlier && *earlier == text) {
    return;
  }
  if (auto wrote = write_atomic(file, text); !wrote) log.step(wrote.error().message);
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

std::string summary_line(const SyncCounts& counts) {
  std::string line = "Synced " + counted(counts.classes, "class", "classes") + ": " +
                     counted(counts.notes, "page", "pages") + " and " +
                     counted(counts.files, "file", "files") + " new or changed, " +
                     counted(counts.due_dates, "due date", "due dates") + ".";
  if (counts.kept > 0) {
    line += " Kept your edits in " + counted(counts.kept, "note", "notes") +
            "; Canvas's versions are beside them.";
  }
  if (counts.unreadable > 0) {
    line += " " + counted(counts.unreadable, "item", "items") +
            " couldn't be read from Canvas; the log names them.";
  }
  return line;
}

std::string unsaved_sentence(std::size_t failed, const std::string& cause) {
  return "Couldn't save " + counted(failed, "note or file", "notes or files") + " in your vault (" +
         cause + "). The rest is synced; the next sync tries again.";
}

int run_canvas_sync(const RunOptions& options) {
  const auto engine_data = contract::engine_data_folder_path();
  if (!engine_data || !create_folders(*engine_data)) {
    SyncLog log({}, !options.quiet);
    return problem(log, kNotSetUp);
  }
  SyncLog log(*engine_data / contract::kSyncLogFile, !options.quiet);
  const fs::path lock_path = *engine_data / kLockFile;
  // Keeps two runs (a manual one and an hourly one) apart: the second waits
  // for the first. A lock that can't be taken at all stops the run.
  const auto lock = tessarine::lock_file(
      lock_path, [&log] { log.step("Another Canvas sync is running; waiting for it to finish."); });
  if (!lock) {
    return problem(log, "Tessarine couldn't lock its Canvas sync: " + lock_path.string() +
                            " isn't a file it can use (" + error_text(lock.error()) +
                            "). Remove it, then sync again.");
  }
  log.step("Canvas sync started.");

  const auto settings = read_settings(*engine_data);
  if (!settings) return problem(log, kNotSetUp);
  if (!is_folder(settings->vault)) return problem(log, kVaultGone);

  std::shared_ptr<Keyring> keyring;
  if (string_member(settings->raw, contract::kTokenKey).empty()) {
    keyring = system_keyring();
  }
  const auto lookup = contract::find_canvas_token(settings->raw, keyring.get(), false);
  const std::string token(trim_unicode(lookup.token));
  if (token.empty()) {
    if (lookup.keyring_unavailable) log.step("The keyring couldn't give the token without asking.");
    return problem(log, kNoToken);
  }
  log.redact(token);

  auto api = CanvasApi::open(settings->canvas_url, token);
  if (!api) return api_problem(log, settings->canvas_url, api.error());
  api->on_log = [&log](std::string_view text) { log.step(text); };

  log.step("Checking the token with " + settings->canvas_url + ".");
  auto self = api->get("/api/v1/users/self");
  if (!self) {
    if (self.error().kind == ApiError::Kind::status && self.error().status == 401) {
      return problem(log, kTokenRefused);
    }
    return api_problem(log, settings->canvas_url, self.error());
  }
  // Who the student is, to tell their own replies in discussions.
  long long student_id = 0;
  if (const auto id = self->is_object() ? self->find("id") : self->end();
      id != self->end() && id->is_number_integer()) {
    student_id = id->get<long long>();
  }

  auto listed = api->get_list(
      "/api/v1/courses?enrollment_state=active&include[]=term&include[]=total_scores");
  if (!listed) return api_problem(log, settings->canvas_url, listed.error());
  // A list cut short still names real classes; none is archived for missing from it.
  const CourseList course_list = read_course_list(listed->items);
  for (const auto& line : course_list.skipped) log.step(line);
  log.step("Found " + counted(course_list.courses.size(), "active class", "active classes") + ".");
  auto concluded = read_concluded_classes(*api, log);
  if (!concluded) return api_problem(log, settings->canvas_url, concluded.error());
  const ClassSelection selection =
      select_classes(course_list, *concluded, contract::read_class_choice(settings->raw),
                     earlier_seen_classes(*engine_data));
  write_seen_classes(*engine_data, selection.seen, log);
  if (!selection.left_out.empty()) {
    log.step("Left out " + counted(selection.left_out.size(), "class", "classes") +
             " you switched off: " + joined(selection.left_out) + ".");
  }
  if (!selection.brought_in.empty()) {
    log.step("Brought in " +
             counted(selection.brought_in.size(), "concluded class", "concluded classes") + ": " +
             joined(selection.brought_in) + ".");
  }

  const fs::path classes = settings->vault / settings->term_folder;
  // The vault is the student's: made only inside, never made again.
  if (!is_folder(settings->vault)) return problem(log, kVaultGone);
  if (auto created = create_folders_within(settings->vault, classes); !created) {
    if (!is_folder(settings->vault)) return problem(log, kVaultGone);
    return problem(log, "Couldn't create " + classes.string() + ": " + error_text(created.error()));
  }
  SyncState state = load_state(*engine_data, *settings, classes);
  const auto save_state = [&] {
    if (auto saved = write_atomic(state_file(*engine_data), serialize_sync_state(state)); !saved) {
      log.step(saved.error().message);
    }
  };

  std::vector<std::string> on_disk;
  std::error_code listing_error;
  for (const auto& entry : fs::directory_iterator(classes, listing_error)) {
    on_disk.push_back(entry.path().filename().string());
  }
  const RunPlan plan = plan_run(selection.synced, state, on_disk);

  // Each class's listing is read one class ahead, on an API session of its
  // own, while the class before it is decided and written: an unchanged
  // sync is mostly waiting for answers. Reading touches nothing in the
  // vault; its log lines wait for the class's turn.
  auto reader = CanvasApi::open(settings->canvas_url, token);
  if (!reader) return api_problem(log, settings->canvas_url, reader.error());
  struct Reading {
    std::unique_ptr<SyncLog> log;  // before `listing`: outlives the read
    std::future<ApiResult<CourseListing>> listing;
  };
  const auto job_for = [&](const ClassPlan& planned) {
    CourseJob job;
    job.api = &*api;
    job.log = &log;
    job.vault = settings->vault;
    job.classes_folder = classes;
    job.classes_in_vault = settings->term_folder;
    job.bases = *engine_data / kMergeBasesFolder;
    job.student_id = student_id;
    job.course = *planned.source;
    job.folder_name = planned.folder;
    job.claim = [&state, &save_state, id = planned.id](std::vector<std::string> paths) {
      state.courses[id].claimed = std::move(paths);
      save_state();
    };
    return job;
  };
  const auto read_ahead = [&](const ClassPlan& planned) {
    auto job = std::make_shared<CourseJob>(job_for(planned));
    // Its own copy of the record: the state changes while it reads.
    std::shared_ptr<const CourseRecord> previous;
    if (const auto known = state.courses.find(planned.id); known != state.courses.end()) {
      previous = std::make_shared<const CourseRecord>(known->second);
      // A class whose folder moves has every page's body read again.
      job->reread_pages = !planned.moved_from.empty();
    }
    job->previous = previous.get();
    Reading reading;
    reading.log = std::make_unique<SyncLog>(SyncLog::Held{});
    SyncLog* held = reading.log.get();
    CanvasApi* session = &*reader;
    session->on_log = [held](std::string_view text) { held->step(text); };
    reading.listing = std::async(std::launch::async, [job, previous, session, held] {
      return read_course(*job, *session, *held);
    });
    return reading;
  };

  SyncCounts total;
  std::vector<std::pair<std::string, std::string>> moves;  // course folders, in the vault
  std::optional<Reading> next;
  if (!plan.classes.empty()) next = read_ahead(plan.classes.front());
  for (std::size_t at = 0; at < plan.classes.size(); ++at) {
    const ClassPlan& planned = plan.classes[at];
    Reading reading = std::move(*next);
    next.reset();
    auto listing = reading.listing.get();
    CourseJob job = job_for(planned);
    if (!is_folder(settings->vault)) return problem(log, kVaultGone);
    // A new class's folder name is claimed before the folder is made, and a
    // move is saved before it is made: a run stopped in between finishes
    // the same one next time, never a second folder beside it.
    CourseRecord& record = state.courses[planned.id];
    if (planned.is_new) {
      record.folder = planned.folder;
      record.name = planned.name;
      save_state();
    } else if (!planned.moved_from.empty()) {
      if (record.folder != planned.folder || record.moved_from != planned.moved_from) {
        record.moved_from = planned.moved_from;
        record.folder = planned.folder;
        if (!planned.renamed_from.empty()) {
          Change renamed;
          renamed.course = planned.name;
          renamed.kind = Change::Kind::renamed;
          renamed.from = planned.renamed_from;
          renamed.to = planned.name;
          record.unreported.push_back(std::move(renamed));
        }
        save_state();
      }
      moves.push_back({settings->term_folder + "/" + planned.moved_from,
                       settings->term_folder + "/" + planned.folder});
      const fs::path from = classes / planned.moved_from;
      const fs::path to = classes / planned.folder;
      // Only a real folder moves, and only to a free name.
      if (entry_kind(from) == EntryKind::folder && entry_kind(to) == EntryKind::none) {
        std::error_code error;
        fs::rename(from, to, error);
        if (error)
          log.step("Couldn't move " + from.string() + " to " + to.string() + ": " +
                   error_text(error));
      }
    }
    job.previous = &record;
    for (const auto& line : reading.log->take_held()) log.step(line);
    if (!listing) {
      log.step("Stopped in " + job.folder_name + ".");
      return api_problem(log, settings->canvas_url, listing.error());
    }
    // After this class's folder moved: the next one's requests come after it.
    if (at + 1 < plan.classes.size()) next = read_ahead(plan.classes[at + 1]);
    CourseOutcome outcome = write_course(job, *listing);
    if (outcome.vault_gone) return problem(log, kVaultGone);
    outcome.record.moved_from.clear();
    outcome.record.unreported.insert(outcome.record.unreported.end(), outcome.changes.begin(),
                                     outcome.changes.end());
    auto& kept_record = state.courses[planned.id];
    const bool record_changed = !(kept_record == outcome.record);
    if (record_changed) kept_record = std::move(outcome.record);
    total += outcome;
    ++total.classes;
    // After every course that changed, so a run that is stopped loses at
    // most one; writing the whole state for an unchanged course was most of
    // an unchanged sync's own work.
    if (record_changed) save_state();
  }
  log.step("Requests: " + std::to_string(api->requests() + reader->requests()) + " to the API, " +
           std::to_string(api->download_requests()) + " for downloads.");

  // What's new: every change the state holds that it doesn't show yet, this
  // run's and those of a run stopped before it got here.
  std::vector<Change> changes;
  for (const auto& [id, course] : state.courses) {
    changes.insert(changes.end(), course.unreported.begin(), course.unreported.end());
  }
  const fs::path news = classes / kWhatsNewNote;
  const EntryKind news_kind = entry_kind(news);
  if (news_kind != EntryKind::none && news_kind != EntryKind::file) {
    log.step("Skipped " + settings->term_folder + "/" + std::string(kWhatsNewNote) +
             ": it is a link, a pipe or a device, not a note of the vault; nothing was written "
             "through it.");
    ++total.unreadable;
  } else {
    const auto earlier = read_file(news);
    std::string kept = earlier ? *earlier : std::string();
    // Earlier sections lead to a renamed course's notes where they are now.
    for (const auto& [from, to] : moves) kept = with_folder_moved(kept, from, to);
    auto note = whats_new_note(kept, local_minute(std::time(nullptr)), changes);
    if (!note && earlier && kept != *earlier) note = kept;
    if (note) {
      if (!is_folder(settings->vault)) return problem(log, kVaultGone);
      if (auto wrote = write_atomic(news, *note); !wrote) {
        log.step(wrote.error().message);
        if (total.failed++ == 0) total.first_failure = wrote.error().message;
      } else if (!changes.empty()) {
        for (auto& [id, course] : state.courses) course.unreported.clear();
        save_state();
      }
    }
  }
  // The texts no record names any more go: a note's base goes with its record.
  std::set<std::string> in_use;
  for (const auto& [id, course] : state.courses) {
    for (const auto& [key, item] : course.items) {
      in_use.insert(item.base.empty() ? item.sha256 : item.base);
      if (!item.replies.empty()) in_use.insert(item.replies);
    }
  }
  drop_unused_merge_bases(*engine_data / kMergeBasesFolder, in_use);
  if (total.failed > 0) return problem(log, unsaved_sentence(total.failed, total.first_failure));
  log.finish(summary_line(total));
  return 0;
}

int run_hourly_task_change(bool install, const RunOptions& options) {
  const auto engine_data = contract::engine_data_folder_path();
  std::optional<SyncLog> log;
  if (engine_data && create_folders(*engine_data)) {
    log.emplace(*engine_data / contract::kSyncLogFile, !options.quiet);
  } else {
    log.emplace(fs::path{}, !options.quiet);
  }
  auto place = hourly_task_place_of_this_process();
  if (!place) return problem(*log, place.error().message);
  auto done = install ? install_hourly_task(*place) : uninstall_hourly_task(*place);
  if (!done) return problem(*log, done.error().message);
  log->finish(*done);
  return 0;
}

}  // namespace tessarine::sync
