// Deciding what one course's sync does, with no disk and no network: from
// what Canvas lists, what the last run recorded and what is in the course
// folder now, the list of actions that brings the folder up to date without
// ever writing over a student's edit. sync_apply.hpp carries them out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sync/canvas/course_listing.hpp"
#include "sync/notes/whats_new.hpp"
#include "sync/pipeline/course_survey.hpp"
#include "sync/pipeline/sync_state.hpp"

namespace tessarine::sync {

struct PlanContext {
  std::string canvas_base;       // the school's address
  std::string classes_in_vault;  // the classes folder relative to the vault, "/"-joined
  std::string folder_name;       // the course's folder inside it
  const CourseRecord* previous = nullptr;
};

enum class ActionKind {
  keep,             // nothing to do on disk; `record` stands
  archive,          // move `path` (and a "(Canvas)" copy beside it) into _archive
  write,            // write `content` at `path`
  write_beside,     // the student changed `path` and Canvas did: merge `content` into it
                    // where a merge base is kept and the lines don't collide, else
                    // write it as the note's "(Canvas)" copy
  download,         // download `address` to `path`
  download_beside,  // the student changed the file at `path`: download beside it
};

struct Action {
  ActionKind kind = ActionKind::keep;
  std::string key;        // the item's record key; empty for an archive
  std::string path;       // relative to the course folder
  std::string move_from;  // moved to `path` first (Canvas renamed the item)
  std::string content;    // write, write_beside: the note's text
  // download, download_beside: where from and what to expect.
  struct Download {
    std::string address;
    std::uint64_t size = 0;
    bool size_known = false;
    bool html_expected = false;
  };
  std::optional<Download> download;
  // Recorded once the action is done; a download's digest is filled in then.
  std::optional<ItemRecord> record;
  // Recorded instead when the action fails (the last run's record, if any).
  std::optional<ItemRecord> fallback;
  bool counts_as_page = false;  // a note of a page, announcement, assignment, discussion or quiz
  // keep: the bytes are there, but a stopped run wrote them and never
  // recorded it; What's new still has to hear of them.
  bool unrecorded = false;
  std::string log;  // a line the log gets when the action is taken
  // What's new of it, told once the action is done (an archive's path is
  // where it lands).
  std::vector<Change> changes;
  // write_beside: What's new of it when Canvas's version goes beside the
  // student's note (`changes` tells of a merge).
  std::vector<Change> changes_beside;
  // A note whose text is kept as a merge base once written (not the notes
  // rewritten by rule, never a file).
  bool mergeable = false;
  // Texts the note is made from that later runs reuse instead of asking
  // Canvas again (a discussion's replies), kept with the merge bases.
  std::vector<std::string> kept_texts{};
};

struct CoursePlan {
  // In order: archives first (so a replaced file takes its old place), then
  // files, pages, announcements, the course note and the due dates.
  std::vector<Action> actions;
  // Records that stand whatever happens: folders, and items of lists Canvas
  // didn't give whole this time.
  std::map<std::string, ItemRecord> carried;
  std::size_t due_dates = 0;  // task lines
};

CoursePlan plan_course(const CourseListing& listing, const CourseDisk& disk,
                       const PlanContext& context);

// Whether the fetch should ask for a page's body: it changed on Canvas, or
// its note isn't where it was left.
bool page_body_wanted(const ItemRecord* before, std::string_view updated_at, bool note_on_disk);

}  // namespace tessarine::sync
