/*
 * Syncs one Canvas course into its folder in the vault and returns the record of what it wrote,
 * keyed "page:", "file:", "announcement:" or "note:". CourseSync first reads the course's details,
 * tabs, modules, pages, files, announcements and assignments into its members (read_lists,
 * read_hidden_files). It then gives every file a path (lay_out_files), archives what Canvas no
 * longer lists, downloads changed files and writes the notes, each step filling record_.items. run
 * fixes this order: convert can link to files only once file_paths_ is filled, and archiving comes
 * before the downloads. A student's edit to something the sync wrote stays, with Canvas's version
 * written beside it, and parts Canvas refuses or cuts short keep their old records.
 */
#include "sync/course_sync.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "sync/html_markdown.hpp"
#include "sync/vault_layout.hpp"

namespace tessarine::sync {
namespace {

namespace fs = std::filesystem;

std::string text(const ApiJson& object, const char* key) {
  return string_member(object, key);
}

// Reads an id as a long long: 0 for a non-object, a missing key, or any value that is neither a
// JSON integer nor a string of digits, so 0 means "no id" throughout this file.
long long number(const ApiJson& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end()) return 0;
  if (found->is_number_integer()) return found->get<long long>();
  if (found->is_string()) {
    // Some Canvas ids arrive as strings (module items' content ids on some
    // installs); anything else is no id.
    const std::string digits = found->get<std::string>();
    // At most 18 digits keeps std::stoll inside long long's range; a 19-digit string gives 0
    // rather than a possible overflow, and "" or "12a" also give 0.
    if (!digits.empty() && digits.size() < 19 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoll(digits);
    }
  }
  return 0;
}

// A byte size: a missing key, a non-integer or a negative value all give 0.
std::uint64_t size_of(const ApiJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  const long long value = found->get<long long>();
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// True only for a JSON boolean true; the string "true" or the number 1 count as false.
bool flag(const ApiJson& object, const char* key) {
  if (!object.is_object()) return false;
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Text shown inside [[target|text]]: nothing that would end the link.
std::string link_text(std::string_view title) {
  // Each |, [ and ] in the result of one_line becomes a space, so the title can't close the
  // wikilink it sits in or split its alias.
  std::string out = one_line(title);
  for (char& ch : out) {
    if (ch == '|' || ch == '[' || ch == ']') ch = ' ';
  }
  return out;
}

// Strips a trailing ".md" so a wikilink names the note, e.g. "Pages/Intro.md" gives "Pages/Intro";
// any other path comes back unchanged.
std::string without_md(std::string_view path) {
  return std::string(path.ends_with(".md") ? path.substr(0, path.size() - 3) : path);
}

// What put_note did: unchanged when the note (or the Canvas copy beside it) already holds the
// content, written, kept_edit when Canvas's version went beside the student's edit, failed on a
// folder or write error.
enum class Put { unchanged, written, kept_edit, failed };

// listed means the whole list was read, which alone lets archive_missing treat absent items as
// gone; attempted is used only for files, true when the Files tab isn't hidden.
struct Part {
  bool listed = false;  // Canvas gave the whole list
  bool attempted = false;
};

class CourseSync {
 public:
  // prefix_ is the API path every course request builds on, e.g. course id 42 gives
  // "/api/v1/courses/42"; course_id_ is 0 when the course JSON has no usable id.
  explicit CourseSync(const CourseJob& job)
      : job_(job),
        api_(*job.api),
        log_(*job.log),
        course_id_(number(job.course, "id")),
        folder_(job.classes_folder / job.folder_name) {
    record_.folder = job.folder_name;
    record_.name = text(job.course, "name");
    course_name_ = record_.name;
    prefix_ = "/api/v1/courses/" + std::to_string(course_id_);
  }

  ApiResult<CourseOutcome> run();

 private:
  // A list or object of a part that Canvas may refuse; nothing when refused.
  ApiResult<std::optional<std::vector<ApiJson>>> list_part(const std::string& what,
                                                           const std::string& target);
  const ItemRecord* previous(const std::string& key) const;
  std::string in_vault(std::string_view relative) const;
  Put put_note(const std::string& key, const std::string& relative, const std::string& content,
               const std::string& updated_at);
  void archive(const std::string& relative);
  void move_if_renamed(const std::string& key, const std::string& relative);
  Converted convert(std::string_view html) const;

  ApiResult<void> read_lists();
  ApiResult<void> read_pages();
  ApiResult<void> read_hidden_files();
  void lay_out_files();
  void archive_missing();
  void download_changed_files();
  void write_pages();
  void write_announcements();
  void write_course_note();
  void write_due_dates();

  const CourseJob& job_;
  CanvasApi& api_;
  SyncLog& log_;
  long long course_id_;
  fs::path folder_;
  std::string prefix_;
  std::string course_name_;
  CourseRecord record_;
  SyncCounts counts_;

  // The course with its syllabus and term, or job_.course when Canvas refuses that request.
  ApiJson details_;
  // Ids of tabs that are hidden or have visibility "none"; only "files" is looked up.
  std::set<std::string> hidden_tabs_;
  std::vector<ApiJson> modules_;
  Part modules_part_, pages_part_, files_part_, announcements_part_, assignments_part_;
  // Start of the time window announcements were asked for; archive_missing compares old
  // announcements with it.
  std::time_t announcements_from_ = 0;

  // needs_body is set when the page is new, its updated_at changed or its note is missing;
  // linked_files starts from the previous record and is replaced whenever a body is converted.
  struct PageItem {
    ApiJson summary;
    std::string url;
    std::string relative;
    bool needs_body = false;
    std::optional<std::string> html;  // when fetched
    std::vector<long long> linked_files;
  };
  std::vector<PageItem> pages_;
  std::map<long long, ApiJson> files_;             // by id
  std::map<long long, std::string> folder_paths_;  // folder id to path under Files
  std::map<long long, std::string> file_paths_;    // file id to path in the course folder
  std::vector<ApiJson> announcements_;
  std::vector<ApiJson> assignments_;
};

// 401, 403 and 404 mean Canvas withheld this part; any other status is an error that list_part and
// the readers pass up to end the course's sync.
bool is_refusal_status(long status) {
  return status == 401 || status == 403 || status == 404;
}

}  // namespace

bool is_refusal(const ApiError& error) {
  return error.kind == ApiError::Kind::status && is_refusal_status(error.status);
}

namespace {

// Returns the items only when Canvas sent the whole list; a list cut short, refused or unreadable
// gives an empty optional after a log line, and any other error goes back to the caller for TRY to
// pass up.
ApiResult<std::optional<std::vector<ApiJson>>> CourseSync::list_part(const std::string& what,
                                                                     const std::string& target) {
  auto items = api_.get_list(target);
  if (items && items->complete) return std::optional<std::vector<ApiJson>>(std::move(items->items));
  if (items) {
    // Part of a list is not the list: nothing may look gone because of it.
    log_.step(course_name_ + ": Canvas's list of " + what + " was cut short; skipped it.");
    return std::optional<std::vector<ApiJson>>();
  }
  if (is_refusal(items.error())) {
    log_.step(course_name_ + ": Canvas didn't give its " + what + " (" +
              std::to_string(items.error().status) + "); skipped them.");
    return std::optional<std::vector<ApiJson>>();
  }
  if (items.error().kind == ApiError::Kind::unreadable) {
    log_.step(course_name_ + ": Canvas's list of " + what + " wasn't readable; skipped it.");
    return std::optional<std::vector<ApiJson>>();
  }
  return std::unexpected(items.error());
}

// The record the last sync kept for key, or null on a first sync or for an item that is new since
// then.
const ItemRecord* CourseSync::previous(const std::string& key) const {
  if (job_.previous == nullptr) return nullptr;
  const auto found = job_.previous->items.find(key);
  return found == job_.previous->items.end() ? nullptr : &found->second;
}

// The vault-relative path, e.g. classes_in_vault "Classes", folder_name "Biology" and
// "Pages/Intro.md" give "Classes/Biology/Pages/Intro.md".
std::string CourseSync::in_vault(std::string_view relative) const {
  return job_.classes_in_vault + "/" + job_.folder_name + "/" + std::string(relative);
}

// Links resolve through file_paths_ and pages_ as they stand at the call: read_pages and
// read_hidden_files call this before lay_out_files fills file_paths_, and use only linked_file_ids
// from what it returns.
Converted CourseSync::convert(std::string_view html) const {
  LinkTargets targets;
  targets.canvas_base = api_.base();
  targets.course_id = course_id_;
  targets.file_path = [this](long long file_id) -> std::optional<std::string> {
    const auto found = file_paths_.find(file_id);
    if (found == file_paths_.end()) return std::nullopt;
    return in_vault(found->second);
  };
  targets.page_path = [this](std::string_view url) -> std::optional<std::string> {
    for (const auto& page : pages_) {
      // A linear scan of pages_ for each page link, giving the note's vault path without ".md".
      if (page.url == url) return without_md(in_vault(page.relative));
    }
    return std::nullopt;
  };
  return html_to_markdown(html, targets);
}

// Writes a note unless the student changed the copy the sync last wrote:
// then Canvas's version goes beside it as "{name} (Canvas).md".
Put CourseSync::put_note(const std::string& key, const std::string& relative,
                         const std::string& content, const std::string& updated_at) {
  // The record starts from one made this run (by move_if_renamed or an earlier write), else the
  // last sync's, else an empty one.
  const fs::path path = folder_ / relative;
  ItemRecord entry;
  if (const auto moved = record_.items.find(key); moved != record_.items.end()) {
    entry = moved->second;  // already followed a rename this run
  } else if (const ItemRecord* before = previous(key); before != nullptr) {
    entry = *before;
  }
  // Only a hash the last sync recorded for this very path can prove the file on disk is the sync's
  // own, unedited copy.
  const bool known = !entry.sha256.empty() && entry.path == relative;
  entry.path = relative;
  entry.updated_at = updated_at;
  const std::string digest = sha256_hex(content);
  auto created = create_folders(path.parent_path());
  if (!created) {
    log_.step("Couldn't create " + path.parent_path().string() + ": " +
              error_text(created.error()));
    return Put::failed;
  }
  auto on_disk = read_file(path);
  Put outcome = Put::written;
  // Disk already holds this content: only the hash is refreshed, nothing is written.
  if (on_disk && *on_disk == content) {
    entry.sha256 = digest;
    outcome = Put::unchanged;
  } else if (on_disk && !(known && sha256_hex(*on_disk) == entry.sha256)) {
    // The student's version stays; Canvas's goes beside it.
    const fs::path beside = path.parent_path() / canvas_copy_name(path.filename().string());
    // Reached when the file differs from the content and no recorded hash matches it, so it counts
    // as the student's; entry.sha256 is left as it was so later runs still see the edit.
    auto there = read_file(beside);
    // The Canvas copy beside it already holds this content, so nothing is written again.
    if (there && *there == content) {
      outcome = Put::unchanged;
    } else if (auto wrote = write_atomic(beside, content); !wrote) {
      log_.step(wrote.error().message);
      outcome = Put::failed;
    } else {
      log_.step("Kept your edits in " + in_vault(relative) + "; Canvas's version is beside it.");
      outcome = Put::kept_edit;
    }
  } else if (auto wrote = write_atomic(path, content); !wrote) {
    // Reached when the note is absent or unreadable, or when its hash shows it is the unedited
    // copy, so it is overwritten.
    log_.step(wrote.error().message);
    outcome = Put::failed;
  } else {
    // The new hash lets the next run tell this copy from a later edit.
    entry.sha256 = digest;
  }
  // A failed write of an item with no record from before or from this run leaves none, so the sync
  // doesn't remember writing it.
  if (outcome == Put::failed && previous(key) == nullptr && !record_.items.contains(key)) {
    return outcome;
  }
  record_.items[key] = std::move(entry);
  return outcome;
}

// Moves what Canvas no longer lists into the course's _archive folder,
// keeping its relative path; a name taken there gets a number.
void CourseSync::archive(const std::string& relative) {
  // Nothing to move when the file is already gone.
  const fs::path source = folder_ / relative;
  if (!exists_following_links(source)) return;
  fs::path target = folder_ / kArchiveFolder / relative;
  const NameParts parts = split_extension(target.filename().string());
  // A taken name gets a number, e.g. "Notes.md" then "Notes (2).md", "Notes (3).md" and so on,
  // trying numbers up to 999.
  for (int number = 2; exists_following_links(target) && number < 1000; ++number) {
    target =
        target.parent_path() / (parts.stem + " (" + std::to_string(number) + ")" + parts.extension);
  }
  // If the archive folder can't be made the file stays where it is, without a log line.
  if (!create_folders(target.parent_path())) return;
  std::error_code error;
  fs::rename(source, target, error);
  if (error) {
    log_.step("Couldn't move " + source.string() + " to the archive: " + error_text(error));
    return;
  }
  log_.step(course_name_ + ": Canvas no longer lists " + relative + "; moved it to " +
            std::string(kArchiveFolder) + ".");
  // A Canvas copy kept beside the file follows it, named after the archived file; a failed move of
  // that copy is not logged.
  const fs::path beside = source.parent_path() / canvas_copy_name(source.filename().string());
  if (exists_following_links(beside)) {
    fs::rename(beside, target.parent_path() / canvas_copy_name(target.filename().string()), error);
  }
}

// An item Canvas renamed takes its old file (and the student's edits) along.
void CourseSync::move_if_renamed(const std::string& key, const std::string& relative) {
  // Moves only when the old file still exists and nothing is at the new path, so no file there is
  // replaced.
  const ItemRecord* before = previous(key);
  if (before == nullptr || before->path == relative) return;
  const fs::path from = folder_ / before->path;
  const fs::path to = folder_ / relative;
  if (!exists_following_links(from) || exists_following_links(to)) return;
  if (!create_folders(to.parent_path())) return;
  std::error_code error;
  fs::rename(from, to, error);
  // On success the record points at the new path, so put_note and the download step see the moved
  // file as the known copy; on failure the item is handled as new at its new path.
  if (!error) {
    ItemRecord moved = *before;
    moved.path = relative;
    record_.items[key] = moved;
  }
}

// Reads in order: details, tabs, modules, pages (which may fall back on modules), files,
// announcements, assignments; a hard error from any of them ends the read through TRY.
ApiResult<void> CourseSync::read_lists() {
  // The course itself, with the syllabus.
  auto details = api_.get(prefix_ + "?include[]=syllabus_body&include[]=term");
  if (details) {
    details_ = std::move(*details);
  } else if (is_refusal(details.error())) {
    // A refused details request falls back on the course object from the course list.
    details_ = job_.course;
  } else {
    return std::unexpected(details.error());
  }

  auto tabs = TRY(list_part("tabs", prefix_ + "/tabs"));
  if (tabs) {
    for (const auto& tab : *tabs) {
      if (flag(tab, "hidden") || text(tab, "visibility") == "none") {
        hidden_tabs_.insert(text(tab, "id"));
      }
    }
  }

  auto modules = TRY(list_part("modules", prefix_ + "/modules?include[]=items"));
  if (modules) {
    modules_part_.listed = true;
    modules_ = std::move(*modules);
    for (auto& module : modules_) {
      // Modules that arrived with their items are left as they are; others fetch items_url, and a
      // skipped list leaves an empty items array.
      if (module.contains("items") && module["items"].is_array()) continue;
      // Canvas leaves the items out of large modules.
      const std::string items_url = text(module, "items_url");
      if (items_url.empty()) continue;
      auto items = TRY(list_part("module items", items_url));
      module["items"] = items ? ApiJson(std::move(*items)) : ApiJson::array();
    }
  }

  // Pages come after modules because without a page list read_pages walks modules_ for the pages
  // they name.
  if (auto result = read_pages(); !result) return result;

  // With the Files tab hidden neither files nor folders are listed here; read_hidden_files fetches
  // the linked ones instead.
  files_part_.attempted = !hidden_tabs_.contains("files");
  if (files_part_.attempted) {
    auto folders = TRY(list_part("folders", prefix_ + "/folders"));
    auto files = TRY(list_part("files", prefix_ + "/files"));
    if (files) {
      files_part_.listed = true;
      for (auto& file : *files) files_.emplace(number(file, "id"), std::move(file));
    }
    if (folders) {
      // Canvas's tree below its root folder ("course files"), each name safe
      // and distinct among its siblings.
      std::map<long long, ApiJson> by_id;
      std::map<long long, std::vector<FolderEntry>> children;
      for (const auto& folder : *folders) {
        const long long id = number(folder, "id");
        by_id[id] = folder;
        const long long parent = number(folder, "parent_folder_id");
        // A folder whose parent id reads as 0 is the root: it gets no name, so paths start below
        // it.
        if (parent != 0) children[parent].push_back({id, safe_name(text(folder, "name"), id)});
      }
      std::map<long long, std::string> names;
      for (auto& [parent, entries] : children) {
        // Names are made distinct only among folders that share a parent.
        for (auto& [id, name] : distinct_names(entries, false)) names[id] = name;
      }
      for (const auto& [id, folder] : by_id) {
        std::string path;
        long long at = id;
        // Climbs parent ids, prefixing names, e.g. "Week 1" under "Labs" under the root gives
        // "Labs/Week 1"; the walk ends at the unnamed root or after 64 steps, so a cycle in parent
        // ids can't loop for ever.
        for (int depth = 0; depth < 64 && names.contains(at); ++depth) {
          path = names[at] + (path.empty() ? "" : "/" + path);
          at = number(by_id[at], "parent_folder_id");
        }
        folder_paths_[id] = path;
      }
    }
  } else {
    log_.step(course_name_ +
              ": the Files tab is hidden; fetching the files its pages and modules "
              "link to.");
  }

  // Announcements from the term's start (else 180 days back) to tomorrow;
  // Canvas's own default covers only a few weeks.
  const std::time_t now = std::time(nullptr);
  // 180 days in seconds is 15,552,000.
  std::time_t from = now - 180L * 24 * 3600;
  const ApiJson& term = details_.contains("term") ? details_["term"] : job_.course["term"];
  // The term's start is used only when it parses and lies in the past; a term starting next week
  // leaves the 180-day window.
  if (auto start = parse_iso_time(text(term, "start_at")); start && *start < now) from = *start;
  announcements_from_ = from;
  // The window ends a day (86,400 seconds) after now.
  auto announcements = TRY(list_part(
      "announcements", "/api/v1/announcements?context_codes[]=course_" +
                           std::to_string(course_id_) + "&start_date=" + iso_time_utc(from) +
                           "&end_date=" + iso_time_utc(now + 24 * 3600)));
  if (announcements) {
    announcements_part_.listed = true;
    announcements_ = std::move(*announcements);
  }

  auto assignments = TRY(list_part("assignments", prefix_ + "/assignments?include[]=submission"));
  if (assignments) {
    assignments_part_.listed = true;
    assignments_ = std::move(*assignments);
  }
  return {};
}

// Without a complete page list but with complete modules, pages named by module items are fetched
// one by one, once per url, and refused ones are skipped; pages_part_ then counts as listed
// because the modules were whole.
ApiResult<void> CourseSync::read_pages() {
  std::vector<ApiJson> summaries;
  auto listed = TRY(list_part("pages", prefix_ + "/pages"));
  if (listed) {
    pages_part_.listed = true;
    summaries = std::move(*listed);
  } else if (modules_part_.listed) {
    // Pages reachable only through the modules are fetched one by one.
    std::set<std::string> seen;
    for (const auto& module : modules_) {
      if (!module.contains("items") || !module["items"].is_array()) continue;
      for (const auto& item : module["items"]) {
        if (text(item, "type") != "Page") continue;
        const std::string url = text(item, "page_url");
        if (url.empty() || !seen.insert(url).second) continue;
        auto page = api_.get(prefix_ + "/pages/" + percent_encode(url));
        if (page) {
          summaries.push_back(std::move(*page));
        } else if (!is_refusal(page.error())) {
          return std::unexpected(page.error());
        }
      }
    }
    pages_part_.listed = true;
  }
  std::vector<FolderEntry> entries;
  for (auto& summary : summaries) {
    // Only an explicit published false skips a page; a missing field counts as published.
    if (summary.contains("published") && summary["published"].is_boolean() &&
        !summary["published"].get<bool>()) {
      continue;
    }
    const long long id = number(summary, "page_id");
    // A page with no readable page_id gets no note.
    if (id == 0) continue;
    entries.push_back({id, safe_name(text(summary, "title"), id)});
    PageItem page;
    page.url = text(summary, "url");
    if (summary.contains("body") && summary["body"].is_string()) {
      page.html = summary["body"].get<std::string>();
    }
    page.summary = std::move(summary);
    pages_.push_back(std::move(page));
  }
  // Every page in pages_ added an entry with its id above, so names.at finds each one.
  const auto names = distinct_names(entries, false);
  for (auto& page : pages_) {
    const long long id = number(page.summary, "page_id");
    // E.g. a page titled "Intro" becomes kPagesFolder + "/Intro.md", or a numbered name when
    // titles clash.
    page.relative = std::string(kPagesFolder) + "/" + names.at(id) + ".md";
    const ItemRecord* before = previous("page:" + std::to_string(id));
    const bool missing = before == nullptr || !exists_following_links(folder_ / before->path);
    page.needs_body =
        before == nullptr || before->updated_at != text(page.summary, "updated_at") || missing;
    // Carrying the old links over lets read_hidden_files still ask for files of pages whose bodies
    // aren't fetched this run.
    if (before != nullptr) page.linked_files = before->linked_files;
    // The body is fetched only when the page needs one and the list didn't include it; a refusal
    // leaves html empty, which write_pages treats as locked.
    if (page.needs_body && !page.html) {
      auto full = api_.get(prefix_ + "/pages/" + percent_encode(page.url));
      if (full) {
        if (full->contains("body") && (*full)["body"].is_string()) {
          page.html = (*full)["body"].get<std::string>();
        }
        // locked_for_user is copied onto the summary so write_pages can tell a locked page from a
        // changed one.
        if (flag(*full, "locked_for_user")) page.summary["locked_for_user"] = true;
      } else if (!is_refusal(full.error())) {
        return std::unexpected(full.error());
      }
    }
    if (page.html) page.linked_files = convert(*page.html).linked_file_ids;
  }
  return {};
}

// With the Files tab hidden, the files the course's pages, syllabus,
// announcements and modules point at are fetched one by one.
ApiResult<void> CourseSync::read_hidden_files() {
  // With the whole file list read there is nothing to fetch one by one.
  if (files_part_.listed) return {};
  std::vector<long long> wanted;
  for (const auto& module : modules_) {
    if (!module.contains("items") || !module["items"].is_array()) continue;
    for (const auto& item : module["items"]) {
      // content_id may arrive as a string; number reads either form.
      if (text(item, "type") == "File") wanted.push_back(number(item, "content_id"));
    }
  }
  for (const auto& page : pages_) {
    wanted.insert(wanted.end(), page.linked_files.begin(), page.linked_files.end());
  }
  const std::string syllabus = text(details_, "syllabus_body");
  for (long long id : convert(syllabus).linked_file_ids) wanted.push_back(id);
  for (const auto& announcement : announcements_) {
    for (long long id : convert(text(announcement, "message")).linked_file_ids) {
      wanted.push_back(id);
    }
  }
  std::set<long long> seen;
  for (long long id : wanted) {
    // Ids that read as 0 and repeats are skipped, so each file is requested at most once.
    if (id == 0 || !seen.insert(id).second) continue;
    auto file = api_.get(prefix_ + "/files/" + std::to_string(id));
    if (file) {
      files_.emplace(id, std::move(*file));
    } else if (is_refusal(file.error())) {
      log_.step(course_name_ + ": Canvas didn't give file " + std::to_string(id) + " (" +
                std::to_string(file.error().status) + "); skipped it.");
    } else {
      return std::unexpected(file.error());
    }
  }
  // What the course links to is the list; it is whole when every source was read.
  files_part_.listed = modules_part_.listed && pages_part_.listed;
  return {};
}

// Files are grouped by their folder's path; a folder_id missing from folder_paths_ (the root, or
// folders not listed) puts them at the top of the files folder, e.g. "lab.pdf" in "Labs" gives
// kFilesFolder + "/Labs/lab.pdf".
void CourseSync::lay_out_files() {
  std::map<std::string, std::vector<FolderEntry>> by_folder;
  for (const auto& [id, file] : files_) {
    const auto folder = folder_paths_.find(number(file, "folder_id"));
    const std::string under = folder == folder_paths_.end() ? "" : folder->second;
    std::string display = text(file, "display_name");
    // display_name falls back on the stored filename.
    if (display.empty()) display = text(file, "filename");
    by_folder[under].push_back({id, safe_file_name(display, id)});
  }
  for (const auto& [under, entries] : by_folder) {
    // Names are made distinct only among files bound for the same folder.
    for (const auto& [id, name] : distinct_names(entries, true)) {
      file_paths_[id] = std::string(kFilesFolder) + "/" + (under.empty() ? "" : under + "/") + name;
    }
  }
}

// Archives each earlier item absent from this run's lists, but only when the list of its kind was
// read whole.
void CourseSync::archive_missing() {
  if (job_.previous == nullptr) return;
  std::set<std::string> current;
  for (const auto& page : pages_) {
    current.insert("page:" + std::to_string(number(page.summary, "page_id")));
  }
  for (const auto& [id, file] : files_) current.insert("file:" + std::to_string(id));
  for (const auto& announcement : announcements_) {
    current.insert("announcement:" + std::to_string(number(announcement, "id")));
  }
  for (const auto& [key, item] : job_.previous->items) {
    if (current.contains(key)) continue;
    bool listed = false;
    if (key.starts_with("page:")) listed = pages_part_.listed;
    if (key.starts_with("file:")) listed = files_part_.listed;
    if (key.starts_with("announcement:")) {
      // One that fell out of the window asked for is not gone from Canvas.
      const auto posted = parse_iso_time(item.updated_at);
      // An announcement's record holds its posted_at as updated_at (see write_announcements), so
      // one posted before announcements_from_ only left the window.
      listed = announcements_part_.listed && posted && *posted >= announcements_from_;
    }
    if (!listed) {
      // An item whose list wasn't whole keeps its old record, to be judged again next run; "note:"
      // records are not carried here.
      if (!key.starts_with("note:")) record_.items[key] = item;
      continue;
    }
    archive(item.path);
  }
}

// jobs, ids and beside grow together, so one index names the same file in all three.
void CourseSync::download_changed_files() {
  std::vector<DownloadJob> jobs;
  std::vector<long long> ids;
  std::vector<bool> beside;
  for (const auto& [id, file] : files_) {
    const std::string key = "file:" + std::to_string(id);
    const std::string& relative = file_paths_.at(id);
    // Moving first lets the path and hash checks below see the file at its new place.
    move_if_renamed(key, relative);
    const ItemRecord* before = previous(key);
    ItemRecord entry = before != nullptr ? *before : ItemRecord{};
    // A record made this run (by move_if_renamed) wins over the last sync's.
    if (record_.items.contains(key)) entry = record_.items[key];
    const fs::path path = folder_ / relative;
    const bool on_disk = tessarine::is_regular_file(path);
    const bool same_version = before != nullptr && entry.path == relative &&
                              before->size == size_of(file, "size") &&
                              before->updated_at == text(file, "updated_at");
    // Same path, size and updated_at as last time, with the file still on disk: nothing is
    // downloaded and the record is kept.
    if (same_version && on_disk) {
      record_.items[key] = entry;
      continue;
    }
    const std::string address = text(file, "url");
    // With no url or a lock the file on disk stays; a record is carried only when one existed.
    if (address.empty() || flag(file, "locked_for_user")) {
      log_.step(course_name_ + ": " + relative + " is locked on Canvas; kept what is here.");
      if (before != nullptr) record_.items[key] = entry;
      continue;
    }
    bool keep_theirs = false;
    // The file on disk counts as the student's unless a recorded hash for this path matches it;
    // then the download goes to the Canvas copy name beside it.
    if (on_disk) {
      const bool known = before != nullptr && entry.path == relative && !entry.sha256.empty();
      keep_theirs = !known || sha256_hex_of_file(path) != entry.sha256;
    }
    if (!create_folders(path.parent_path())) {
      log_.step("Couldn't create " + path.parent_path().string());
      // A file whose folder can't be made is skipped and gets no record this run.
      continue;
    }
    DownloadJob job;
    job.address = address;
    job.target =
        keep_theirs ? path.parent_path() / canvas_copy_name(path.filename().string()) : path;
    const std::string type = text(file, "content-type");
    const NameParts parts = split_extension(text(file, "display_name"));
    // HTML is expected when the content type or the extension says so, e.g. "text/html" or
    // "Syllabus.HTM".
    job.html_expected = type.find("html") != std::string::npos ||
                        equals_ignoring_ascii_case(parts.extension, ".html") ||
                        equals_ignoring_ascii_case(parts.extension, ".htm");
    // A size is expected only when Canvas gave one as an integer.
    if (file.contains("size") && file["size"].is_number_integer()) {
      job.expected_size = size_of(file, "size");
    }
    jobs.push_back(std::move(job));
    ids.push_back(id);
    beside.push_back(keep_theirs);
  }
  if (jobs.empty()) return;
  std::size_t done = 0;
  log_.progress(course_name_, 0, jobs.size());
  // The progress callback counts finished downloads; the loop below reads results[at] as the
  // outcome of jobs[at].
  const auto results =
      api_.download(jobs, [&](std::size_t) { log_.progress(course_name_, ++done, jobs.size()); });
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    const long long id = ids[at];
    const ApiJson& file = files_.at(id);
    const std::string key = "file:" + std::to_string(id);
    const std::string& relative = file_paths_.at(id);
    const auto& result = results[at];
    // For each failed outcome the file on disk stays and the last sync's record is kept; a new
    // file gets none.
    if (result.outcome == DownloadResult::Outcome::refused_html) {
      log_.step(course_name_ + ": Canvas sent a web page instead of " + relative +
                " (an expired or login link); kept the copy that was here.");
      if (const ItemRecord* before = previous(key)) record_.items[key] = *before;
      continue;
    }
    if (result.outcome == DownloadResult::Outcome::wrong_size) {
      log_.step(course_name_ + ": Canvas sent " + relative + " incomplete or changed (" +
                result.detail + "); kept the copy that was here.");
      if (const ItemRecord* before = previous(key)) record_.items[key] = *before;
      continue;
    }
    if (result.outcome == DownloadResult::Outcome::failed) {
      log_.step(course_name_ + ": couldn't download " + relative + " (" + result.detail + ").");
      if (const ItemRecord* before = previous(key)) record_.items[key] = *before;
      continue;
    }
    // The record starts from this run's, else the last sync's, else an empty one.
    ItemRecord entry = record_.items.contains(key)
                           ? record_.items[key]
                           : (previous(key) ? *previous(key) : ItemRecord{});
    entry.path = relative;
    entry.size = size_of(file, "size");
    entry.updated_at = text(file, "updated_at");
    if (beside[at]) {
      // The same bytes the student has: nothing of theirs to keep apart.
      if (sha256_hex_of_file(folder_ / relative) == result.sha256) {
        std::error_code ignored;
        fs::remove(jobs[at].target, ignored);
        entry.sha256 = result.sha256;
      } else {
        // Otherwise entry.sha256 is left as it was, so the next run still treats the file as the
        // student's.
        log_.step("Kept your changes to " + in_vault(relative) +
                  "; Canvas's version is beside it.");
        ++counts_.kept;
        ++counts_.files;
      }
    } else {
      entry.sha256 = result.sha256;
      ++counts_.files;
    }
    record_.items[key] = std::move(entry);
  }
}

void CourseSync::write_pages() {
  for (const auto& page : pages_) {
    const long long id = number(page.summary, "page_id");
    const std::string key = "page:" + std::to_string(id);
    move_if_renamed(key, page.relative);
    const ItemRecord* before = previous(key);
    const bool on_disk = tessarine::is_regular_file(folder_ / page.relative);
    // A page without a new body, or locked with its note already on disk, keeps its last note and
    // record.
    if (!page.needs_body || (!page.html && on_disk)) {
      // Unchanged, or locked without a body: the last version stays.
      if (before != nullptr) {
        ItemRecord entry = record_.items.contains(key) ? record_.items[key] : *before;
        // A locked page with no body keeps its old updated_at, so the next run sees it as changed
        // and tries again.
        if (page.html || !flag(page.summary, "locked_for_user")) {
          entry.updated_at = text(page.summary, "updated_at");
        }
        record_.items[key] = entry;
      }
      continue;
    }
    FrontMatter fields;
    fields.canvas_id = id;
    fields.canvas_type = "page";
    fields.course = course_name_;
    fields.canvas_url = text(page.summary, "html_url");
    // Without an html_url the address is built from the base, course id and page url.
    if (fields.canvas_url.empty()) {
      fields.canvas_url =
          api_.base() + "/courses/" + std::to_string(course_id_) + "/pages/" + page.url;
    }
    fields.updated_at = text(page.summary, "updated_at");
    std::string body = "# " + one_line(text(page.summary, "title")) + "\n\n";
    if (page.html) {
      body += convert(*page.html).markdown;
    } else {
      body += "*This page is locked on Canvas for now.*\n";
      fields.updated_at.clear();  // fetched again next time
    }
    const Put put = put_note(key, page.relative, front_matter(fields) + body, fields.updated_at);
    // The linked files go on the record so the next run's read_pages can carry them over for
    // unchanged pages.
    if (record_.items.contains(key)) record_.items[key].linked_files = page.linked_files;
    // Only notes written or kept apart count; unchanged ones don't.
    if (put == Put::written || put == Put::kept_edit) ++counts_.pages;
    if (put == Put::kept_edit) ++counts_.kept;
  }
}

void CourseSync::write_announcements() {
  std::vector<FolderEntry> entries;
  for (const auto& announcement : announcements_) {
    const long long id = number(announcement, "id");
    // A name starts with the posting day from local_day, or "undated" when posted_at can't be
    // read, so announcements sort by day within the folder.
    const std::string day = local_day(text(announcement, "posted_at")).value_or("undated");
    entries.push_back({id, day + " " + safe_name(text(announcement, "title"), id)});
  }
  const auto names = distinct_names(entries, false);
  for (const auto& announcement : announcements_) {
    const long long id = number(announcement, "id");
    const std::string key = "announcement:" + std::to_string(id);
    const std::string relative = std::string(kAnnouncementsFolder) + "/" + names.at(id) + ".md";
    move_if_renamed(key, relative);
    FrontMatter fields;
    fields.canvas_id = id;
    fields.canvas_type = "announcement";
    fields.course = course_name_;
    fields.canvas_url = text(announcement, "html_url");
    // posted_at becomes the record's updated_at, which archive_missing compares with the window's
    // start.
    fields.updated_at = text(announcement, "posted_at");
    const std::string note = front_matter(fields) + "# " + one_line(text(announcement, "title")) +
                             "\n\n" + convert(text(announcement, "message")).markdown;
    // Each announcement is rebuilt every run; put_note writes only when the content differs from
    // what is on disk.
    const Put put = put_note(key, relative, note, fields.updated_at);
    if (put == Put::written || put == Put::kept_edit) ++counts_.pages;
    if (put == Put::kept_edit) ++counts_.kept;
  }
}

void CourseSync::write_course_note() {
  FrontMatter fields;
  fields.canvas_id = course_id_;
  fields.canvas_type = "course";
  fields.course = course_name_;
  fields.canvas_url = api_.base() + "/courses/" + std::to_string(course_id_);
  fields.updated_at = text(details_, "created_at");
  // The course note sits at folder_name + ".md" in the course folder and links to the due dates,
  // syllabus, modules, pages and announcements.
  std::string note = front_matter(fields) + "# " + one_line(course_name_) + "\n\n";
  const ApiJson& term = details_.contains("term") ? details_["term"] : job_.course["term"];
  if (const std::string name = text(term, "name"); !name.empty()) {
    note += "- Term: " + one_line(name) + "\n";
  }
  if (const std::string code = text(details_, "course_code"); !code.empty()) {
    note += "- Course code: " + one_line(code) + "\n";
  }
  note += "- [[" + without_md(in_vault(kDueDatesNote)) + "|Due dates]]\n";
  if (const std::string syllabus = text(details_, "syllabus_body"); !syllabus.empty()) {
    note += "\n## Syllabus\n\n" + convert(syllabus).markdown;
  }
  std::unordered_map<std::string, const PageItem*> pages_by_url;
  for (const auto& page : pages_) pages_by_url[page.url] = &page;
  if (!modules_.empty()) {
    note += "\n## Modules\n";
    for (const auto& module : modules_) {
      note += "\n### " + one_line(text(module, "name")) + "\n\n";
      if (!module.contains("items") || !module["items"].is_array()) continue;
      for (const auto& item : module["items"]) {
        const std::string type = text(item, "type");
        const std::string title = link_text(text(item, "title"));
        std::string line;
        // A page item with a known url and a file item with a laid-out path become wikilinks
        // (files keep their extension), a SubHeader becomes bold text, and anything else links to
        // its external or Canvas address, or shows only the title when there is none.
        if (type == "Page" && pages_by_url.contains(text(item, "page_url"))) {
          line = "[[" + without_md(in_vault(pages_by_url[text(item, "page_url")]->relative)) + "|" +
                 title + "]]";
        } else if (type == "File" && file_paths_.contains(number(item, "content_id"))) {
          line = "[[" + in_vault(file_paths_[number(item, "content_id")]) + "|" + title + "]]";
        } else if (type == "SubHeader") {
          line = "**" + title + "**";
        } else {
          std::string address = text(item, "external_url");
          if (address.empty()) address = text(item, "html_url");
          // Angle brackets let the address hold spaces and parentheses as a Markdown link
          // destination.
          line = address.empty() ? title : "[" + title + "](<" + address + ">)";
        }
        note += "- " + line + "\n";
      }
    }
  }
  if (!pages_.empty()) {
    note += "\n## Pages\n\n";
    for (const auto& page : pages_) {
      note += "- [[" + without_md(in_vault(page.relative)) + "|" +
              link_text(text(page.summary, "title")) + "]]\n";
    }
  }
  if (!announcements_.empty()) {
    note += "\n## Announcements\n\n";
    for (const auto& announcement : announcements_) {
      const std::string key = "announcement:" + std::to_string(number(announcement, "id"));
      // Only announcements with a record this run are listed, so a note whose first write failed
      // gets no link.
      if (!record_.items.contains(key)) continue;
      note += "- [[" + without_md(in_vault(record_.items[key].path)) + "|" +
              link_text(text(announcement, "title")) + "]]\n";
    }
  }
  const std::string relative = job_.folder_name + ".md";
  const Put put = put_note("note:course", relative, note, fields.updated_at);
  // The course note adds only to the kept count, not to the pages count.
  if (put == Put::kept_edit) ++counts_.kept;
}

void CourseSync::write_due_dates() {
  // Without the whole assignment list the note and its record are left alone.
  if (!assignments_part_.listed) return;
  std::vector<DueItem> items;
  std::string latest;
  for (const auto& assignment : assignments_) {
    DueItem item;
    item.id = number(assignment, "id");
    item.name = text(assignment, "name");
    item.due_at = text(assignment, "due_at");
    item.due_day = local_day(item.due_at);
    const ApiJson empty = ApiJson::object();
    const ApiJson& submission =
        assignment.contains("submission") && assignment["submission"].is_object()
            ? assignment["submission"]
            : empty;
    const std::string state = text(submission, "workflow_state");
    // Handed in when a submission time is present or the workflow state is submitted, graded or
    // pending_review.
    item.handed_in = !text(submission, "submitted_at").empty() || state == "submitted" ||
                     state == "graded" || state == "pending_review";
    // A lexicographic maximum, which for ISO 8601 times written the same way is the latest time.
    latest = std::max(latest, text(assignment, "updated_at"));
    items.push_back(std::move(item));
  }
  FrontMatter fields;
  fields.canvas_id = course_id_;
  fields.canvas_type = "due-dates";
  fields.course = course_name_;
  fields.canvas_url = api_.base() + "/courses/" + std::to_string(course_id_) + "/assignments";
  fields.updated_at = latest;
  const fs::path path = folder_ / kDueDatesNote;
  const auto before = read_file(path);
  // The current note is passed in so due_dates_note can merge the student's ticks into the
  // rewritten note.
  const std::string note =
      due_dates_note(fields, std::move(items), before ? std::string_view(*before) : "");
  counts_.due_dates += assignments_.size();
  ItemRecord entry;
  entry.path = std::string(kDueDatesNote);
  entry.updated_at = latest;
  entry.sha256 = sha256_hex(note);
  // Rewritten whole each time (ticks merged in), only when it reads differently.
  if (!before || *before != note) {
    // A failed write leaves no "note:due-dates" record this run.
    if (auto wrote = write_atomic(path, note); !wrote) {
      log_.step(wrote.error().message);
      return;
    }
  }
  record_.items["note:due-dates"] = std::move(entry);
}

ApiResult<CourseOutcome> CourseSync::run() {
  // If the course folder can't be made, the last sync's record is returned whole so nothing later
  // looks gone.
  if (auto created = create_folders(folder_); !created) {
    log_.step("Couldn't create " + folder_.string() + ": " + error_text(created.error()));
    CourseOutcome kept;
    if (job_.previous != nullptr) kept.record = *job_.previous;
    return kept;
  }
  TRY(read_lists());
  TRY(read_hidden_files());
  lay_out_files();
  // Archived first, so a replaced file's new copy takes the old one's place.
  archive_missing();
  download_changed_files();
  write_pages();
  write_announcements();
  write_course_note();
  write_due_dates();
  // E.g. count(1, "note", "notes") gives "1 note" and count(0, …) gives "0 notes".
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  log_.step(course_name_ + ": " + count(counts_.pages, "note", "notes") + " and " +
            count(counts_.files, "file", "files") + " new or changed, " +
            count(assignments_.size(), "due date", "due dates") + ".");
  return CourseOutcome{std::move(record_), counts_};
}

}  // namespace

// A fresh CourseSync per call, so no state carries from one course to the next.
ApiResult<CourseOutcome> sync_course(const CourseJob& job) {
  return CourseSync(job).run();
}

}  // namespace tessarine::sync
