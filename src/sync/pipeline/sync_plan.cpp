#include "sync/pipeline/sync_plan.hpp"

#include <set>
#include <unordered_map>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "sync/convert/html_markdown.hpp"
#include "sync/notes/calendar_note.hpp"
#include "sync/notes/class_notes.hpp"
#include "sync/notes/grades_note.hpp"
#include "sync/notes/note_text.hpp"
#include "sync/pipeline/classify.hpp"
#include "sync/pipeline/item_kinds.hpp"
#include "sync/pipeline/vault_names.hpp"

namespace tessarine::sync {
namespace {

std::string joined(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return std::string(folder) + "/" + std::string(name);
}

class Planner {
 public:
  Planner(const CourseListing& listing, const CourseDisk& disk, const PlanContext& context)
      : listing_(listing), disk_(disk), context_(context) {
    if (context.previous != nullptr) {
      for (const auto& [key, record] : context.previous->items) {
        if (!record.sha256.empty()) our_digests_.insert(record.sha256);
        // Every path of ours, with the folders above it.
        std::string_view path = record.path;
        while (!path.empty()) {
          ours_.insert(std::string(path));
          const auto slash = path.rfind('/');
          path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
        }
      }
      // Names a stopped run chose and began to make are ours too.
      for (const std::string& claimed : context.previous->claimed) {
        std::string_view path = claimed;
        while (!path.empty()) {
          ours_.insert(std::string(path));
          const auto slash = path.rfind('/');
          path = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
        }
      }
    }
  }

  CoursePlan run();

 private:
  const ItemRecord* previous(const std::string& key) const;
  const DiskEntry* on_disk(const std::string& path) const;
  std::string in_vault(std::string_view relative) const;
  // Names of what is in `folder` that no item of the course owns.
  std::set<std::string> taken_in(const std::string& folder) const;
  // The previous name of an item whose record puts it in `folder`.
  std::string previous_name(const std::string& key, const std::string& folder) const;

  void name_files();
  void name_feedback_files();
  void name_notes();
  void archive_missing(const std::set<std::string>& current);
  void plan_files();
  // A file of the class at `path`: kept, downloaded, or downloaded beside the
  // student's changed copy.
  void plan_download(const std::string& key, const std::string& path, const ListedFile& file);
  void plan_pages();
  void plan_announcements();
  void name_class_notes();
  void plan_class_notes();
  void plan_grades();
  void plan_course_note();
  void plan_due_dates();
  void plan_calendar();
  // What's new of a note action: new, or changed (Canvas's copy, when beside).
  void tell_note(Action& action, std::string_view item, std::string_view name);
  // What's new of work that is due: its due day moved, or a grade came.
  void tell_work(Action& action, std::string_view name, std::string_view due_at,
                 const GradeFacts* grade, const FeedbackFacts* feedback);
  Change change(Change::Kind kind, std::string_view name, std::string_view path) const;

  // Where the item is before this run's actions, and the move that brings it
  // to `path` when Canvas renamed it.
  std::string move_for(const ItemRecord* before, const std::string& path) const;
  // An action for the item at `path`, moved there first when Canvas renamed
  // it, with the last run's record to fall back on; and the record to build.
  std::pair<Action, ItemRecord> begin_action(const std::string& key, const std::string& path) const;
  Action note_action(const std::string& key, const std::string& path, std::string content,
                     const std::string& updated_at);
  Converted convert(std::string_view html) const;
  // The Feedback section's facts for an assignment, when Canvas shows
  // anything of the student's work on it.
  std::optional<FeedbackFacts> feedback_for(const ListedAssignment& assignment) const;
  // A discussion's replies section, from what the listing knows of them.
  std::string replies_of(const ListedDiscussion& topic) const;
  std::vector<ReplyFacts> replies_facts(const std::vector<ListedReply>& replies) const;
  void remember_replies(Action& action, const ListedDiscussion& topic,
                        const std::string& section) const;
  // A note made by rule from the whole listing (grades, due dates, calendar):
  // rewritten whole where it reads differently, whatever the student changed.
  void rule_note(ItemKind kind, std::string_view path, const std::string& note,
                 const std::string& updated_at);

  const CourseListing& listing_;
  const CourseDisk& disk_;
  const PlanContext& context_;
  std::set<std::string> ours_;
  std::set<std::string> our_digests_;
  std::set<std::string> archived_;
  CoursePlan plan_;

  std::map<long long, std::string> folder_paths_;  // Canvas folder id to path under the course
  std::map<long long, std::string> file_paths_;    // file id to path
  std::map<long long, std::string> feedback_file_paths_;      // comment file id to path
  std::map<long long, const Feedback*> feedback_;             // assignment id to the student's work
  std::map<std::string, std::string> page_paths_;             // page key to path
  std::unordered_map<std::string, std::string> page_by_url_;  // address name to page key
  std::map<long long, std::string> announcement_paths_;
  std::set<std::string> noted_;  // keys of notes that exist after the run
  // Work: assignments with notes of their own, discussions and quizzes.
  std::map<std::string, std::string> class_paths_;  // key to path
  std::map<long long, std::string> work_keys_;      // assignment id to its note's key
  std::set<long long> own_notes_;                   // assignments written as assignments
};

const ItemRecord* Planner::previous(const std::string& key) const {
  if (context_.previous == nullptr) return nullptr;
  const auto found = context_.previous->items.find(key);
  return found == context_.previous->items.end() ? nullptr : &found->second;
}

const DiskEntry* Planner::on_disk(const std::string& path) const {
  // What goes to the archive first is no longer there for what follows.
  if (archived_.contains(path)) return nullptr;
  const auto found = disk_.entries.find(path);
  return found == disk_.entries.end() ? nullptr : &found->second;
}

std::string Planner::in_vault(std::string_view relative) const {
  return context_.classes_in_vault + "/" + context_.folder_name + "/" + std::string(relative);
}

std::set<std::string> Planner::taken_in(const std::string& folder) const {
  std::set<std::string> taken;
  // With no records at all (a first run, or records lost), what is there
  // can't be told apart from the sync's own earlier notes: names are taken
  // as Canvas gives them, and the edit check keeps whatever differs.
  if (context_.previous == nullptr || context_.previous->items.empty()) return taken;
  const std::string prefix = folder.empty() ? "" : folder + "/";
  for (auto it = disk_.entries.lower_bound(prefix); it != disk_.entries.end(); ++it) {
    if (!it->first.starts_with(prefix)) break;
    const std::string_view rest = std::string_view(it->first).substr(prefix.size());
    if (rest.empty() || rest.find('/') != std::string_view::npos) continue;
    if (ours_.contains(it->first)) continue;
    // Bytes the sync wrote, at a name its records don't know yet: a move a
    // stopped run made and didn't get to record.
    if (it->second.sha256 && our_digests_.contains(*it->second.sha256)) continue;
    taken.insert(name_key(rest));
  }
  return taken;
}

std::string Planner::previous_name(const std::string& key, const std::string& folder) const {
  const ItemRecord* before = previous(key);
  if (before == nullptr) return {};
  const PathParts parts = split_path(before->path);
  return parts.folder == folder ? parts.name : std::string{};
}

void Planner::name_files() {
  const std::string files_root(kFilesFolder);
  // Canvas's tree below its root folder ("course files"): parents named
  // before their children, each folder's subfolders before its files, so a
  // file that meets a folder of its name is the one that gets the suffix.
  // The root (and any folder or file whose folder Canvas didn't list) is 0.
  std::set<long long> inner;
  for (const auto& folder : listing_.folders.items) {
    if (folder.parent_id != 0) inner.insert(folder.id);
  }
  const auto place = [&inner](long long id) { return inner.contains(id) ? id : 0; };
  std::map<long long, std::vector<const ListedFolder*>> children;
  for (const auto& folder : listing_.folders.items) {
    if (folder.parent_id != 0) children[place(folder.parent_id)].push_back(&folder);
  }
  std::map<long long, std::vector<const ListedFile*>> files_in;
  for (const auto& file : listing_.files.items) files_in[place(file.folder_id)].push_back(&file);

  std::vector<std::pair<long long, std::string>> queue = {{0, files_root}};
  std::set<long long> done;
  for (std::size_t at = 0; at < queue.size(); ++at) {
    const auto [id, path] = queue[at];
    if (!done.insert(id).second) continue;  // a loop in Canvas's tree
    folder_paths_[id] = path;
    std::vector<NameRequest> requests;
    for (const ListedFolder* folder : children[id]) {
      const std::string key = item_key(ItemKind::folder, folder->id);
      requests.push_back({key, folder->id, safe_name(folder->name, folder->id),
                          previous_name(key, path), false, 0});
    }
    for (const ListedFile* file : files_in[id]) {
      const std::string key = item_key(ItemKind::file, file->id);
      requests.push_back({key, file->id, safe_file_name(file->display_name, file->id),
                          previous_name(key, path), true, 1});
    }
    if (requests.empty()) continue;
    for (const auto& [key, name] : assign_names(std::move(requests), taken_in(path))) {
      const ItemKey item = *parse_item_key(key);
      if (item.kind == ItemKind::folder) {
        queue.push_back({item.id, joined(path, name)});
        ItemRecord record;
        record.path = joined(path, name);
        plan_.carried[key] = record;
      } else {
        file_paths_[item.id] = joined(path, name);
      }
    }
  }
}

// Files attached to comments on the student's work, in a folder of their
// own: they are no file of the class's Files, and may share a name.
void Planner::name_feedback_files() {
  const std::string folder(kFeedbackFolder);
  std::vector<NameRequest> requests;
  std::set<long long> seen;
  for (const auto& feedback : listing_.feedback.items) {
    feedback_[feedback.assignment_id] = &feedback;
    for (const auto& comment : feedback.comments) {
      for (const auto& file : comment.files) {
        if (!seen.insert(file.id).second) continue;
        const std::string key = item_key(ItemKind::feedback_file, file.id);
        requests.push_back({key, file.id, safe_file_name(file.display_name, file.id),
                            previous_name(key, folder), true, 0});
      }
    }
  }
  for (const auto& [key, name] : assign_names(std::move(requests), taken_in(folder))) {
    feedback_file_paths_[parse_item_key(key)->id] = joined(folder, name);
  }
}

void Planner::name_notes() {
  const std::string pages(kPagesFolder);
  std::vector<NameRequest> requests;
  for (const auto& page : listing_.pages.items) {
    requests.push_back({page.key, page.id, safe_name(page.title, page.id) + ".md",
                        previous_name(page.key, pages), true, 0});
    page_by_url_[page.url] = page.key;
  }
  for (const auto& [key, name] : assign_names(std::move(requests), taken_in(pages))) {
    page_paths_[key] = joined(pages, name);
  }
  const std::string announcements(kAnnouncementsFolder);
  requests.clear();
  for (const auto& announcement : listing_.announcements.items) {
    const std::string key = item_key(ItemKind::announcement, announcement.id);
    const std::string day = local_day(announcement.posted_at).value_or("undated");
    requests.push_back({key, announcement.id,
                        day + " " + safe_name(announcement.title, announcement.id) + ".md",
                        previous_name(key, announcements), true, 0});
  }
  for (const auto& [key, name] : assign_names(std::move(requests), taken_in(announcements))) {
    announcement_paths_[parse_item_key(key)->id] = joined(announcements, name);
  }
}

void Planner::archive_missing(const std::set<std::string>& current) {
  if (context_.previous == nullptr) return;
  for (const auto& [key, item] : context_.previous->items) {
    if (current.contains(key)) continue;
    const auto parsed = parse_item_key(key);
    // A key this engine doesn't know, or an item Canvas lists but whose
    // answer couldn't be used: its record stands.
    if (!parsed || listing_.unread_keys.contains(key)) {
      plan_.carried[key] = item;
      continue;
    }
    const KindRow& row = kind_row(parsed->kind);
    if (row.unlisted == WhenUnlisted::by_rule) continue;
    if (!row.proves_gone(listing_, item)) {
      plan_.carried[key] = item;
      continue;
    }
    if (row.unlisted == WhenUnlisted::forget) continue;
    if (on_disk(item.path) == nullptr) continue;
    Action action;
    action.kind = ActionKind::archive;
    action.path = item.path;
    action.changes.push_back(
        change(Change::Kind::archived, split_extension(split_path(item.path).name).stem, ""));
    archived_.insert(item.path);
    plan_.actions.push_back(std::move(action));
  }
}

std::string Planner::move_for(const ItemRecord* before, const std::string& path) const {
  if (before == nullptr || before->path == path) return {};
  if (on_disk(before->path) == nullptr || on_disk(path) != nullptr) return {};
  return before->path;
}

std::pair<Action, ItemRecord> Planner::begin_action(const std::string& key,
                                                    const std::string& path) const {
  const ItemRecord* before = previous(key);
  Action action;
  action.key = key;
  action.path = path;
  action.move_from = move_for(before, path);
  if (before != nullptr) action.fallback = *before;
  ItemRecord record = before != nullptr ? *before : ItemRecord{};
  record.path = path;
  return {std::move(action), std::move(record)};
}

// A note is written unless the student changed the copy the sync last wrote:
// then Canvas's version goes beside it as "{name} (Canvas).md".
Action Planner::note_action(const std::string& key, const std::string& path, std::string content,
                            const std::string& updated_at) {
  auto [action, record] = begin_action(key, path);
  record.updated_at = updated_at;
  const std::string digest = sha256_hex(content);
  const DiskEntry* there = on_disk(action.move_from.empty() ? path : action.move_from);
  noted_.insert(key);
  const ItemRecord* before = action.fallback ? &*action.fallback : nullptr;
  // Canvas's text the note was last made from: what the sync wrote, or
  // where it merged, what it merged in.
  const bool canvas_changed =
      before == nullptr || (before->base.empty() ? before->sha256 : before->base) != digest;
  const Situation situation = classify(before, there, {true, canvas_changed, digest});
  action.kind = note_action_for(situation);
  action.mergeable = true;
  if (action.kind == ActionKind::write_beside) {
    // Canvas's version already beside the student's: nothing more to put there.
    const DiskEntry* beside = on_disk(canvas_copy_path(path));
    if (beside != nullptr && beside->sha256 == digest) action.kind = ActionKind::keep;
  }
  // Recorded as the sync's own only what is there as Canvas has it; beside
  // an edit, the last record stays (a merge records what it wrote).
  const bool already_there = there != nullptr && there->sha256 == digest;
  if (already_there || action.kind == ActionKind::write) {
    record.sha256 = digest;
    record.base.clear();
  }
  // Already there, though the record says otherwise: a stopped run wrote it
  // and never recorded it, and What's new still has to hear of it.
  action.unrecorded = already_there && context_.previous != nullptr &&
                      (before == nullptr || before->sha256 != digest);
  action.content = std::move(content);
  action.record = std::move(record);
  return action;
}

void Planner::rule_note(ItemKind kind, std::string_view path, const std::string& note,
                        const std::string& updated_at) {
  Action action;
  action.key = item_key(kind);
  action.path = std::string(path);
  ItemRecord record;
  record.path = action.path;
  record.updated_at = updated_at;
  record.sha256 = sha256_hex(note);
  action.record = std::move(record);
  const ItemRecord* before = previous(action.key);
  if (before != nullptr) action.fallback = *before;
  action.kind = rule_note_action_for(classify(
      before, on_disk(action.path),
      {true, before == nullptr || before->sha256 != action.record->sha256, action.record->sha256}));
  action.content = note;
  noted_.insert(action.key);
  plan_.actions.push_back(std::move(action));
}

Converted Planner::convert(std::string_view html) const {
  LinkTargets targets;
  targets.canvas_base = context_.canvas_base;
  targets.course_id = listing_.id;
  targets.file_path = [this](long long file_id) -> std::optional<std::string> {
    const auto found = file_paths_.find(file_id);
    if (found == file_paths_.end()) return std::nullopt;
    return in_vault(found->second);
  };
  targets.page_path = [this](std::string_view url) -> std::optional<std::string> {
    const auto key = page_by_url_.find(std::string(url));
    if (key == page_by_url_.end()) return std::nullopt;
    return note_target(in_vault(page_paths_.at(key->second)));
  };
  return html_to_markdown(html, targets);
}

void Planner::plan_files() {
  for (const auto& file : listing_.files.items) {
    plan_download(item_key(ItemKind::file, file.id), file_paths_.at(file.id), file);
  }
  std::set<long long> seen;
  for (const auto& feedback : listing_.feedback.items) {
    for (const auto& comment : feedback.comments) {
      for (const auto& attached : comment.files) {
        if (!seen.insert(attached.id).second) continue;
        const ListedFile file{attached.id,           0,
                              attached.display_name, attached.size,
                              attached.updated_at,   attached.content_type,
                              attached.url,          false};
        plan_download(item_key(ItemKind::feedback_file, attached.id),
                      feedback_file_paths_.at(attached.id), file);
      }
    }
  }
}

void Planner::plan_download(const std::string& key, const std::string& path,
                            const ListedFile& file) {
  const ItemRecord* before = previous(key);
  auto [action, record] = begin_action(key, path);
  const bool placed = before != nullptr && (before->path == path || !action.move_from.empty());
  const DiskEntry* there = on_disk(action.move_from.empty() ? path : action.move_from);
  const bool same_version =
      placed && before->size == file.size && before->updated_at == file.updated_at;
  record.path = path;
  if (same_version && there != nullptr && !there->folder) {
    action.kind = ActionKind::keep;
    action.record = std::move(record);
    plan_.actions.push_back(std::move(action));
    return;
  }
  if (file.url.empty() || file.locked) {
    action.kind = ActionKind::keep;
    action.move_from.clear();
    action.log = listing_.name + ": " + path + " is locked on Canvas; kept what is here.";
    action.record = action.fallback;
    plan_.actions.push_back(std::move(action));
    return;
  }
  // Anything there that isn't what the sync last downloaded is the student's.
  const bool changed = !same_version || (there != nullptr && there->folder);
  action.kind = file_action_for(classify(placed ? before : nullptr, there, {true, changed, {}}));
  const NameParts parts = split_extension(file.display_name);
  action.download = Action::Download{file.url, file.size, true,
                                     file.content_type.find("html") != std::string::npos ||
                                         equals_ignoring_ascii_case(parts.extension, ".html") ||
                                         equals_ignoring_ascii_case(parts.extension, ".htm")};
  record.size = file.size;
  record.updated_at = file.updated_at;
  action.record = std::move(record);
  action.changes.push_back(
      change(before == nullptr ? Change::Kind::new_file : Change::Kind::replaced_file,
             split_path(path).name,
             action.kind == ActionKind::download_beside ? canvas_copy_path(path) : path));
  plan_.actions.push_back(std::move(action));
}

std::optional<FeedbackFacts> Planner::feedback_for(const ListedAssignment& assignment) const {
  const auto found = feedback_.find(assignment.id);
  if (found == feedback_.end() || !found->second->any()) return std::nullopt;
  const Feedback& work = *found->second;
  FeedbackFacts facts;
  facts.grade = work.grade;
  facts.grade.points_possible = assignment.grade.points_possible;
  facts.grade.grading_type = assignment.grade.grading_type;
  facts.submitted_at = work.submitted_at;
  facts.attempt = work.attempt;
  for (const auto& comment : work.comments) {
    CommentShown shown{comment.author,    comment.created_at, comment.text, {},
                       comment.media_url, comment.media_type, comment.mine};
    for (const auto& file : comment.files) {
      const auto path = feedback_file_paths_.find(file.id);
      // Only a file that is there is embedded; one that couldn't be had is named.
      const bool there = path != feedback_file_paths_.end() && !file.url.empty();
      shown.files.push_back({file.display_name, there ? in_vault(path->second) : ""});
    }
    facts.comments.push_back(std::move(shown));
  }
  // In the rubric's order; an assessment of a criterion the rubric doesn't
  // hold can't be named, and is left out.
  for (const auto& criterion : assignment.rubric) {
    for (const auto& rated : work.rubric) {
      if (rated.criterion_id.empty() || rated.criterion_id != criterion.id) continue;
      RubricMark mark{criterion.description, rated.points, criterion.points, {}, rated.comments};
      for (const auto& rating : criterion.ratings) {
        if (!rated.rating_id.empty() && rating.id == rated.rating_id)
          mark.rating = rating.description;
      }
      facts.rubric.push_back(std::move(mark));
    }
  }
  return facts;
}

void Planner::plan_pages() {
  for (const auto& page : listing_.pages.items) {
    const std::string& path = page_paths_.at(page.key);
    const ItemRecord* before = previous(page.key);
    const std::string move_from = move_for(before, path);
    const DiskEntry* there = on_disk(move_from.empty() ? path : move_from);
    if (!page.body && (before != nullptr) && there != nullptr) {
      // Unchanged, or locked without a body: the last version stays.
      Action action;
      action.kind = ActionKind::keep;
      action.key = page.key;
      action.path = path;
      action.move_from = move_from;
      action.fallback = *before;
      ItemRecord record = *before;
      record.path = path;
      if (!page.locked) record.updated_at = page.updated_at;
      action.record = std::move(record);
      noted_.insert(page.key);
      plan_.actions.push_back(std::move(action));
      continue;
    }
    FrontMatter fields;
    fields.canvas_id = page.id;
    fields.canvas_type = "page";
    fields.course = listing_.name;
    fields.canvas_url = page.html_url;
    if (fields.canvas_url.empty()) {
      fields.canvas_url = context_.canvas_base + "/courses/" + std::to_string(listing_.id) +
                          "/pages/" + percent_encode(page.url);
    }
    fields.updated_at = page.updated_at;
    std::string body;
    std::vector<long long> linked =
        before != nullptr ? before->linked_files : std::vector<long long>{};
    if (page.body) {
      Converted converted = convert(*page.body);
      body = std::move(converted.markdown);
      linked = std::move(converted.linked_file_ids);
    } else {
      body = std::string(kLockedPageBody);
      fields.updated_at.clear();  // fetched again next time
    }
    Action action =
        note_action(page.key, path, item_note(fields, page.title, body), fields.updated_at);
    action.record->linked_files = std::move(linked);
    action.counts_as_page = true;
    tell_note(action, "page", page.title);
    plan_.actions.push_back(std::move(action));
  }
}

void Planner::plan_announcements() {
  for (const auto& announcement : listing_.announcements.items) {
    const std::string key = item_key(ItemKind::announcement, announcement.id);
    FrontMatter fields;
    fields.canvas_id = announcement.id;
    fields.canvas_type = "announcement";
    fields.course = listing_.name;
    fields.canvas_url = announcement.html_url;
    fields.updated_at = announcement.posted_at;
    const std::string note =
        item_note(fields, announcement.title, convert(announcement.message).markdown);
    Action action =
        note_action(key, announcement_paths_.at(announcement.id), note, fields.updated_at);
    action.counts_as_page = true;
    tell_note(action, "announcement", announcement.title);
    plan_.actions.push_back(std::move(action));
  }
}

void Planner::plan_course_note() {
  CourseNote note;
  note.fields.canvas_id = listing_.id;
  note.fields.canvas_type = "course";
  note.fields.course = listing_.name;
  note.fields.canvas_url = context_.canvas_base + "/courses/" + std::to_string(listing_.id);
  note.fields.updated_at = listing_.created_at;
  note.name = listing_.name;
  note.term = listing_.term_name;
  note.course_code = listing_.course_code;
  // Only a note that is there: one the sync writes now, or the one it wrote before.
  const ItemRecord* due = previous(item_key(ItemKind::due_dates));
  if (listing_.assignments.whole ||
      (due != nullptr && on_disk(std::string(kDueDatesNote)) != nullptr)) {
    note.due_dates_target = note_target(in_vault(kDueDatesNote));
  }
  if (!listing_.syllabus_html.empty())
    note.syllabus_markdown = convert(listing_.syllabus_html).markdown;
  for (const auto& module : listing_.modules.items) {
    ModuleText text;
    text.name = module.name;
    for (const auto& item : module.items) {
      ModuleLine line;
      line.title = item.title;
      const auto page = page_by_url_.find(item.page_url);
      if (item.type == "Page" && page != page_by_url_.end() && noted_.contains(page->second)) {
        line.target = note_target(in_vault(page_paths_.at(page->second)));
      } else if (item.type == "File" && file_paths_.contains(item.content_id)) {
        line.target = in_vault(file_paths_.at(item.content_id));
      } else if (item.type == "SubHeader") {
        line.subheader = true;
      } else {
        line.address = item.external_url.empty() ? item.html_url : item.external_url;
      }
      text.lines.push_back(std::move(line));
    }
    note.modules.push_back(std::move(text));
  }
  for (const auto& page : listing_.pages.items) {
    if (!noted_.contains(page.key)) continue;
    note.pages.push_back({note_target(in_vault(page_paths_.at(page.key))), page.title});
  }
  for (const auto& announcement : listing_.announcements.items) {
    note.announcements.push_back(
        {note_target(in_vault(announcement_paths_.at(announcement.id))), announcement.title});
  }
  const auto work = [&](std::vector<NoteLink>& links, const std::string& key,
                        const std::string& title) {
    if (noted_.contains(key)) links.push_back({note_target(in_vault(class_paths_.at(key))), title});
  };
  for (const auto& assignment : listing_.assignments.items) {
    work(note.assignments, item_key(ItemKind::assignment, assignment.id), assignment.name);
  }
  for (const auto& topic : listing_.discussions.items) {
    work(note.discussions, item_key(ItemKind::discussion, topic.id), topic.title);
  }
  for (const auto& quiz : listing_.quizzes.items) {
    work(note.quizzes, item_key(ItemKind::quiz, quiz.id), quiz.title);
  }
  const ItemRecord* grades = previous(item_key(ItemKind::grades));
  if (noted_.contains(item_key(ItemKind::grades)) ||
      (grades != nullptr && on_disk(std::string(kGradesNote)) != nullptr)) {
    note.grades_target = note_target(in_vault(kGradesNote));
  }
  const ItemRecord* calendar = previous(item_key(ItemKind::calendar));
  if (noted_.contains(item_key(ItemKind::calendar)) ||
      (calendar != nullptr && on_disk(std::string(kCalendarNote)) != nullptr)) {
    note.calendar_target = note_target(in_vault(kCalendarNote));
  }
  const std::string path = context_.folder_name + ".md";
  Action action =
      note_action(item_key(ItemKind::course_note), path, course_note(note), note.fields.updated_at);
  plan_.actions.push_back(std::move(action));
}

void Planner::plan_due_dates() {
  if (!listing_.assignments.whole) {
    if (const ItemRecord* before = previous(item_key(ItemKind::due_dates)))
      plan_.carried[item_key(ItemKind::due_dates)] = *before;
    return;
  }
  std::vector<DueItem> items;
  std::string latest;
  for (const auto& assignment : listing_.assignments.items) {
    DueItem item;
    item.id = assignment.id;
    item.name = assignment.name;
    item.due_at = assignment.due_at;
    item.due_day = local_day(assignment.due_at);
    item.handed_in = assignment.handed_in;
    const auto key = work_keys_.find(assignment.id);
    if (key != work_keys_.end() && noted_.contains(key->second)) {
      item.target = note_target(in_vault(class_paths_.at(key->second)));
    }
    latest = std::max(latest, assignment.updated_at);
    items.push_back(std::move(item));
  }
  FrontMatter fields;
  fields.canvas_id = listing_.id;
  fields.canvas_type = "due-dates";
  fields.course = listing_.name;
  fields.canvas_url =
      context_.canvas_base + "/courses/" + std::to_string(listing_.id) + "/assignments";
  fields.updated_at = latest;
  const std::string note =
      due_dates_note(fields, std::move(items), disk_.due_dates_text.value_or(std::string{}));
  plan_.due_dates = listing_.assignments.items.size();
  // Rewritten whole each time (ticks merged in), only when it reads differently.
  rule_note(ItemKind::due_dates, kDueDatesNote, note, latest);
}

Change Planner::change(Change::Kind kind, std::string_view name, std::string_view path) const {
  Change told;
  told.course = listing_.name;
  told.kind = kind;
  told.name = std::string(name);
  if (!path.empty()) told.path = in_vault(path);
  return told;
}

void Planner::tell_note(Action& action, std::string_view item, std::string_view name) {
  const bool written = action.kind == ActionKind::write ||
                       action.kind == ActionKind::write_beside ||
                       (action.kind == ActionKind::keep && action.unrecorded);
  if (!written) return;
  // "Changed" only where Canvas changed the item: a note rewritten for the
  // sync's own reasons (a renamed class's links) is not news.
  if (action.fallback && action.record && !action.fallback->updated_at.empty() &&
      action.fallback->updated_at == action.record->updated_at) {
    return;
  }
  if (action.kind == ActionKind::write_beside) {
    // Merged into the student's note, or, where the lines collide, beside it.
    Change merged = change(Change::Kind::merged, name, action.path);
    merged.item = std::string(item);
    action.changes.push_back(std::move(merged));
    Change beside = change(Change::Kind::changed_note, name, canvas_copy_path(action.path));
    beside.item = std::string(item);
    action.changes_beside.push_back(std::move(beside));
    return;
  }
  Change told = change(action.fallback ? Change::Kind::changed_note : Change::Kind::new_note, name,
                       action.path);
  told.item = std::string(item);
  action.changes.push_back(std::move(told));
}

void Planner::tell_work(Action& action, std::string_view name, std::string_view due_at,
                        const GradeFacts* grade, const FeedbackFacts* feedback) {
  ItemRecord& record = *action.record;
  record.due = local_day(due_at).value_or("");
  record.score.clear();
  if (grade != nullptr && (grade->score || grade->excused)) record.score = score_text(*grade);
  record.comments = feedback != nullptr ? feedback->comments.size() : 0;
  if (!action.fallback) return;  // new: its note says it all
  const ItemRecord& before = *action.fallback;
  if (record.comments > before.comments) {
    Change told = change(Change::Kind::commented, name, action.path);
    told.to = feedback->comments.back().author;
    action.changes.push_back(std::move(told));
  }
  if (before.due != record.due) {
    Change told = change(before.due.empty() ? Change::Kind::due_added : Change::Kind::due_moved,
                         name, action.path);
    told.from = before.due;
    told.to = record.due;
    action.changes.push_back(std::move(told));
  }
  if (!record.score.empty() && before.score != record.score) {
    Change told = change(Change::Kind::graded, name, action.path);
    told.to = record.score;
    action.changes.push_back(std::move(told));
  }
}

// Assignments, discussions and quizzes each in a folder of their own. A
// graded discussion or a classic quiz is also an assignment on Canvas: it is
// written once, as itself, unless its own list wasn't given.
void Planner::name_class_notes() {
  std::vector<NameRequest> requests;
  // Each kind's notes named among themselves, in their folder.
  const auto ask = [&](ItemKind kind, std::string_view folder, long long id, std::string_view title,
                       long long assignment_id) {
    const std::string key = item_key(kind, id);
    if (assignment_id != 0) work_keys_[assignment_id] = key;
    requests.push_back(
        {key, id, safe_name(title, id) + ".md", previous_name(key, std::string(folder)), true, 0});
  };
  const auto place = [&](std::string_view folder) {
    const std::string name(folder);
    for (const auto& [key, given] : assign_names(std::move(requests), taken_in(name))) {
      class_paths_[key] = joined(name, given);
    }
    requests.clear();
  };
  own_notes_ = assignments_with_own_notes(listing_);
  for (const auto& assignment : listing_.assignments.items) {
    if (!own_notes_.contains(assignment.id)) continue;
    ask(ItemKind::assignment, kAssignmentsFolder, assignment.id, assignment.name, assignment.id);
  }
  place(kAssignmentsFolder);
  for (const auto& topic : listing_.discussions.items) {
    ask(ItemKind::discussion, kDiscussionsFolder, topic.id, topic.title, topic.assignment_id);
  }
  place(kDiscussionsFolder);
  for (const auto& quiz : listing_.quizzes.items) {
    ask(ItemKind::quiz, kQuizzesFolder, quiz.id, quiz.title, quiz.assignment_id);
  }
  place(kQuizzesFolder);
  // Canvas names a graded discussion's or quiz's assignment on the assignment too.
  for (const auto& assignment : listing_.assignments.items) {
    if (assignment.discussion_id != 0 &&
        class_paths_.contains(item_key(ItemKind::discussion, assignment.discussion_id))) {
      work_keys_[assignment.id] = item_key(ItemKind::discussion, assignment.discussion_id);
    }
    if (assignment.quiz_id != 0 &&
        class_paths_.contains(item_key(ItemKind::quiz, assignment.quiz_id))) {
      work_keys_[assignment.id] = item_key(ItemKind::quiz, assignment.quiz_id);
    }
  }
}

void Planner::plan_class_notes() {
  const auto fields_for = [&](long long id, std::string_view address, std::string_view updated) {
    FrontMatter fields;
    fields.canvas_id = id;
    fields.course = listing_.name;
    fields.canvas_url = std::string(address);
    fields.updated_at = std::string(updated);
    return fields;
  };
  std::map<long long, const ListedAssignment*> by_id;
  for (const auto& assignment : listing_.assignments.items) by_id[assignment.id] = &assignment;
  // A graded discussion's or quiz's assignment, where it has one.
  const auto work_of = [&](long long assignment_id) -> const ListedAssignment* {
    const auto found = by_id.find(assignment_id);
    return found == by_id.end() ? nullptr : found->second;
  };
  // Every note of a piece of work counts as a page, and tells What's new of itself.
  const auto add = [&](const std::string& key, std::string content, const std::string& updated_at,
                       std::string_view item, std::string_view name, std::string_view due_at,
                       const GradeFacts* grade,
                       const std::optional<FeedbackFacts>& feedback) -> Action* {
    if (listing_.unread_keys.contains(key)) {
      // Canvas's answer for it couldn't be used: its last note stands.
      if (const ItemRecord* before = previous(key)) {
        plan_.carried[key] = *before;
        if (on_disk(before->path) != nullptr) noted_.insert(key);
      }
      return nullptr;
    }
    Action action = note_action(key, class_paths_.at(key), std::move(content), updated_at);
    action.counts_as_page = true;
    tell_note(action, item, name);
    tell_work(action, name, due_at, grade, feedback ? &*feedback : nullptr);
    plan_.actions.push_back(std::move(action));
    return &plan_.actions.back();
  };
  for (const auto& assignment : listing_.assignments.items) {
    if (!own_notes_.contains(assignment.id)) continue;
    const std::string key = item_key(ItemKind::assignment, assignment.id);
    AssignmentFacts facts;
    facts.fields = fields_for(assignment.id, assignment.html_url, assignment.updated_at);
    facts.name = assignment.name;
    facts.due_at = assignment.due_at;
    facts.unlock_at = assignment.unlock_at;
    facts.lock_at = assignment.lock_at;
    facts.points = assignment.grade.points_possible;
    facts.submission_types = assignment.submission_types;
    facts.description = convert(assignment.description).markdown;
    facts.rubric = assignment.rubric;
    facts.feedback = feedback_for(assignment);
    add(key, assignment_note(facts), assignment.updated_at, "assignment", assignment.name,
        assignment.due_at, &assignment.grade, facts.feedback);
  }
  for (const auto& topic : listing_.discussions.items) {
    const std::string key = item_key(ItemKind::discussion, topic.id);
    const ListedAssignment* work = work_of(topic.assignment_id);
    DiscussionFacts facts;
    facts.fields = fields_for(topic.id, topic.html_url, topic.updated_at);
    facts.title = topic.title;
    facts.posted_at = topic.posted_at;
    facts.author = topic.author;
    facts.graded = work != nullptr;
    if (work != nullptr) {
      facts.due_at = work->due_at;
      facts.points = work->grade.points_possible;
      facts.feedback = feedback_for(*work);
    }
    facts.html_url = topic.html_url;
    facts.message = convert(topic.message).markdown;
    facts.replies = replies_of(topic);
    // A new reply is a change of the discussion for What's new.
    Action* action = add(key, discussion_note(facts),
                         std::max(topic.updated_at, topic.last_reply_at), "discussion", topic.title,
                         facts.due_at, work != nullptr ? &work->grade : nullptr, facts.feedback);
    if (action != nullptr) remember_replies(*action, topic, facts.replies);
  }
  for (const auto& quiz : listing_.quizzes.items) {
    const std::string key = item_key(ItemKind::quiz, quiz.id);
    const ListedAssignment* work = work_of(quiz.assignment_id);
    QuizFacts facts;
    facts.fields = fields_for(quiz.id, quiz.html_url, quiz.updated_at);
    facts.title = quiz.title;
    facts.due_at = quiz.due_at;
    facts.unlock_at = quiz.unlock_at;
    facts.lock_at = quiz.lock_at;
    facts.time_limit_minutes = quiz.time_limit;
    facts.allowed_attempts = quiz.allowed_attempts;
    facts.points = quiz.points;
    facts.html_url = quiz.html_url;
    facts.description = convert(quiz.description).markdown;
    if (work != nullptr) facts.feedback = feedback_for(*work);
    add(key, quiz_note(facts), quiz.updated_at, "quiz", quiz.title, quiz.due_at,
        work != nullptr ? &work->grade : nullptr, facts.feedback);
  }
}

std::vector<ReplyFacts> Planner::replies_facts(const std::vector<ListedReply>& replies) const {
  std::vector<ReplyFacts> shown;
  for (const auto& reply : replies) {
    ReplyFacts facts;
    facts.author = reply.author;
    facts.mine = reply.mine;
    facts.posted_at = reply.created_at;
    facts.deleted = reply.deleted;
    if (!reply.deleted) facts.text = convert(reply.message).markdown;
    facts.replies = replies_facts(reply.replies);
    shown.push_back(std::move(facts));
  }
  return shown;
}

std::string Planner::replies_of(const ListedDiscussion& topic) const {
  switch (topic.replies_known) {
    case RepliesKnown::read:
      return replies_section(replies_facts(topic.replies));
    case RepliesKnown::kept:
      return topic.kept_replies;
    case RepliesKnown::after_post:
      return replies_after_posting(topic.html_url);
    case RepliesKnown::none:
      break;
  }
  return {};
}

// The reply count and time the replies section was made at, so an unchanged
// topic's next run takes the section as kept instead of asking for the view.
// Not where the list alone hid them: when it stops hiding them, the view is
// asked for whatever the count.
void Planner::remember_replies(Action& action, const ListedDiscussion& topic,
                               const std::string& section) const {
  ItemRecord& record = *action.record;
  record.reply_count = 0;
  record.last_reply_at.clear();
  record.replies.clear();
  const bool from_view = topic.replies_known == RepliesKnown::read ||
                         topic.replies_known == RepliesKnown::kept ||
                         (topic.replies_known == RepliesKnown::after_post && topic.hidden_by_view);
  if (!from_view || !topic.reply_count || section.empty()) return;
  record.reply_count = *topic.reply_count;
  record.last_reply_at = topic.last_reply_at;
  record.replies = sha256_hex(section);
  if (topic.replies_known != RepliesKnown::kept) action.kept_texts.push_back(section);
}

// Rewritten whole on every sync, like the due dates: it shows what Canvas shows now.
void Planner::plan_grades() {
  if (!listing_.assignments.whole) {
    if (const ItemRecord* before = previous(item_key(ItemKind::grades)))
      plan_.carried[item_key(ItemKind::grades)] = *before;
    return;
  }
  GradesFacts facts;
  facts.fields.canvas_id = listing_.id;
  facts.fields.course = listing_.name;
  facts.fields.canvas_url =
      context_.canvas_base + "/courses/" + std::to_string(listing_.id) + "/grades";
  facts.course_name = listing_.name;
  facts.current_score = listing_.current_score;
  facts.current_grade = listing_.current_grade;
  std::map<long long, std::size_t> group_at;
  for (const auto& group : listing_.groups.items) {
    group_at[group.id] = facts.groups.size();
    facts.groups.push_back(
        {group.name, listing_.weighted_groups ? group.weight : std::nullopt, {}});
  }
  for (const auto& assignment : listing_.assignments.items) {
    GradeRow row;
    row.name = assignment.name;
    const auto key = work_keys_.find(assignment.id);
    if (key != work_keys_.end() && noted_.contains(key->second)) {
      row.note_path = in_vault(class_paths_.at(key->second));
      row.feedback = feedback_for(assignment).has_value();
    }
    row.due_day = local_day(assignment.due_at);
    row.grade = assignment.grade;
    auto found = group_at.find(assignment.group_id);
    if (found == group_at.end()) {
      // A group Canvas didn't list: the work still shows, under one of its own.
      found = group_at.emplace(assignment.group_id, facts.groups.size()).first;
      facts.groups.push_back({"Assignments", std::nullopt, {}});
    }
    facts.groups[found->second].rows.push_back(std::move(row));
  }
  const std::string note = grades_note(facts);
  rule_note(ItemKind::grades, kGradesNote, note, {});
}

// Rewritten whole on every sync, like the grades: what the class calendar
// holds in its window now.
void Planner::plan_calendar() {
  const std::string key = item_key(ItemKind::calendar);
  if (!listing_.events.whole) {
    if (const ItemRecord* before = previous(key)) plan_.carried[key] = *before;
    return;
  }
  CalendarFacts facts;
  facts.fields.canvas_id = listing_.id;
  facts.fields.course = listing_.name;
  facts.fields.canvas_url =
      context_.canvas_base + "/calendar?include_contexts=course_" + std::to_string(listing_.id);
  for (const auto& event : listing_.events.items) {
    CalendarEvent shown;
    shown.id = event.id;
    shown.title = event.title;
    shown.start_at = event.start_at;
    shown.end_at = event.end_at;
    shown.all_day = event.all_day;
    shown.all_day_date = event.all_day_date;
    shown.place = event.location_name;
    if (!event.location_address.empty()) {
      shown.place += (shown.place.empty() ? "" : ", ") + event.location_address;
    }
    shown.html_url = event.html_url;
    shown.description = convert(event.description).markdown;
    facts.events.push_back(std::move(shown));
  }
  const std::string note = calendar_note(facts);
  rule_note(ItemKind::calendar, kCalendarNote, note, {});
}

CoursePlan Planner::run() {
  name_files();
  name_feedback_files();
  name_notes();
  name_class_notes();
  const std::set<std::string> current = keys_on_canvas(listing_);
  // Archived first, so a replaced file's new copy takes the old one's place.
  archive_missing(current);
  plan_files();
  plan_pages();
  plan_announcements();
  plan_class_notes();
  plan_grades();
  plan_calendar();
  plan_course_note();
  plan_due_dates();
  return std::move(plan_);
}

}  // namespace

CoursePlan plan_course(const CourseListing& listing, const CourseDisk& disk,
                       const PlanContext& context) {
  return Planner(listing, disk, context).run();
}

bool page_body_wanted(const ItemRecord* before, std::string_view updated_at, bool note_on_disk) {
  return before == nullptr || before->updated_at != updated_at || !note_on_disk;
}

}  // namespace tessarine::sync
