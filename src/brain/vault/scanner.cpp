// The vault walk reads folders through descriptors (openat, readdir's entry
// types) and reads the notes on a few threads: a vault of ten thousand notes
// is mostly system calls.
#include "brain/vault/scanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>

#include "base/files.hpp"
#include "brain/vault/resolve.hpp"

namespace tessarine::brain {
namespace {

// Larger notes are skipped with a sentence rather than read whole.
constexpr std::size_t kMaxNoteBytes = std::size_t{64} << 20;
// Folders nested deeper than this are left out; each level holds a descriptor.
constexpr int kMaxDepth = 200;

std::string error_sentence(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error) + ".";
}

struct Walk {
  std::string root;        // the vault's real path
  std::string shown_root;  // as the user gave it, for sentences
  std::set<std::pair<dev_t, ino_t>> folders_seen;
  // Folders reached through symbolic links, walked after every real folder
  // so that a folder is listed under its own path rather than a link's.
  std::vector<std::string> linked_folders;
  std::vector<std::string> files;
  std::vector<std::string> problems;
  std::size_t deep_notes = 0;  // notes in folders nested deeper than kMaxDepth
};

// Counts the notes under a folder too deep to be walked, holding one
// descriptor at a time: down by name, back up by "..". Links are not
// followed, so ".." is always the folder come from.
std::size_t count_notes_below(int parent_fd, const std::string& name) {
  std::size_t notes = 0;
  int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  // Per level: the folders still to visit.
  std::vector<std::vector<std::string>> pending;
  while (true) {
    std::vector<std::string> folders;
    const int listing = ::dup(fd);
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
          struct stat info {};
          if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
          type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) folders.emplace_back(entry->d_name);
        if (type == DT_REG && is_note_path(entry->d_name)) ++notes;
      }
      ::closedir(dir);
    } else if (listing >= 0) {
      ::close(listing);
    }
    pending.push_back(std::move(folders));
    // The next folder: below, else beside, else further up.
    bool entered = false;
    while (!entered && !pending.empty()) {
      if (pending.back().empty()) {
        pending.pop_back();
        if (pending.empty()) break;
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        if (fd < 0) return notes;
        continue;
      }
      const std::string next = std::move(pending.back().back());
      pending.back().pop_back();
      const int down = ::openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (down < 0) continue;
      ::close(fd);
      fd = down;
      entered = true;
    }
    if (!entered) break;
  }
  ::close(fd);
  return notes;
}

// True when a symbolic link at `relative` stays inside the vault.
bool link_stays_inside(const Walk& walk, const std::string& relative) {
  const std::string full = walk.root + "/" + relative;
  char* resolved = ::realpath(full.c_str(), nullptr);
  if (resolved == nullptr) return false;  // dangling or unreadable
  const std::string_view target(resolved);
  const bool inside = target.size() > walk.root.size() && target.starts_with(walk.root) &&
                      target[walk.root.size()] == '/';
  std::free(resolved);
  return inside;
}

void walk_folder(Walk& walk, int folder_fd, const std::string& prefix, int depth) {
  DIR* dir = ::fdopendir(folder_fd);
  if (dir == nullptr) {
    walk.problems.push_back(error_sentence("Couldn't read", walk.shown_root + "/" + prefix, errno));
    ::close(folder_fd);
    return;
  }
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;  // ".", "..", and every hidden name
    entries.push_back({entry->d_name, entry->d_type});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });

  for (const auto& entry : entries) {
    const std::string relative = prefix.empty() ? entry.name : prefix + "/" + entry.name;
    unsigned char type = entry.type;
    const bool linked = type == DT_LNK;
    if (linked && !link_stays_inside(walk, relative)) continue;
    struct stat info {};
    if (type == DT_UNKNOWN || type == DT_DIR || linked) {
      if (::fstatat(::dirfd(dir), entry.name.c_str(), &info, 0) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      walk.files.push_back(relative);
    } else if (type == DT_DIR && linked) {
      walk.linked_folders.push_back(relative);
    } else if (type == DT_DIR) {
      // A folder reached twice (a link back up, or to a folder walked
      // already) is walked once.
      if (!walk.folders_seen.emplace(info.st_dev, info.st_ino).second) continue;
      if (depth + 1 > kMaxDepth) {
        walk.deep_notes += count_notes_below(::dirfd(dir), entry.name);
        continue;
      }
      const int child =
          ::openat(::dirfd(dir), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child < 0) {
        walk.problems.push_back(
            error_sentence("Couldn't read", walk.shown_root + "/" + relative, errno));
        continue;
      }
      walk_folder(walk, child, relative, depth + 1);
    }
  }
  ::closedir(dir);
}

// The local day of a file's birth where the file system records one, else
// of its last change; empty when neither is known.
std::string made_day(const struct statx& info) {
  std::int64_t seconds = 0;
  if ((info.stx_mask & STATX_BTIME) && info.stx_btime.tv_sec != 0) {
    seconds = info.stx_btime.tv_sec;
  } else if (info.stx_mask & STATX_MTIME) {
    seconds = info.stx_mtime.tv_sec;
  } else {
    return {};
  }
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&time, &local) == nullptr) return {};
  char day[16];
  if (std::strftime(day, sizeof day, "%Y-%m-%d", &local) != 10) return {};
  return day;
}

constexpr unsigned kStatxWanted = STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

// Reads one note; a sentence instead when it can't be read. `day` is set
// whenever the file's times could be read, even when its bytes couldn't.
bool read_note(int root_fd, const std::string& relative, std::string& bytes, std::string& day,
               int& error) {
  // Non-blocking, so that a FIFO with a note's name can't stop the scan.
  const FileHandle fd(::openat(root_fd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct statx info {};
  if (fd.fd() < 0) {
    error = errno;
    if (::statx(root_fd, relative.c_str(), 0, kStatxWanted, &info) == 0) day = made_day(info);
    return false;
  }
  if (::statx(fd.fd(), "", AT_EMPTY_PATH, kStatxWanted, &info) != 0) {
    error = errno;
    return false;
  }
  day = made_day(info);
  if (!S_ISREG(info.stx_mode)) {
    error = EINVAL;
    return false;
  }
  if (info.stx_size > kMaxNoteBytes) {
    error = EFBIG;
    return false;
  }
  bytes.resize(static_cast<std::size_t>(info.stx_size));
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 4096);  // it grew while read
    const ssize_t got = ::read(fd.fd(), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
    if (done > kMaxNoteBytes) {
      error = EFBIG;
      return false;
    }
  }
  bytes.resize(done);
  return true;
}

}  // namespace

Result<VaultScan> list_vault(const std::filesystem::path& vault) {
  const std::string shown = vault.string();
  struct stat info {};
  if (::stat(shown.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return fail("The vault folder " + shown + " doesn't exist.");
    return fail(error_sentence("Couldn't open the vault folder", shown, errno));
  }
  if (!S_ISDIR(info.st_mode)) return fail("The vault " + shown + " isn't a folder.");
  char* real = ::realpath(shown.c_str(), nullptr);
  if (real == nullptr) return fail(error_sentence("Couldn't open the vault folder", shown, errno));
  Walk walk;
  walk.root = real;
  std::free(real);
  if (walk.root == "/") walk.root.clear();  // so that root + "/" + path stays right
  walk.shown_root = shown;
  const FileHandle root(::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd() < 0) return fail(error_sentence("Couldn't open the vault folder", shown, errno));
  walk.folders_seen.emplace(info.st_dev, info.st_ino);
  walk_folder(walk, ::dup(root.fd()), "", 0);
  // Links to folders: each folder not walked yet is walked once, under the
  // first link's path; links found in there join the queue.
  for (std::size_t i = 0; i < walk.linked_folders.size(); ++i) {
    const std::string relative = walk.linked_folders[i];
    const int fd = ::openat(root.fd(), relative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folder {};
    if (fd < 0) continue;
    if (::fstat(fd, &folder) != 0 ||
        !walk.folders_seen.emplace(folder.st_dev, folder.st_ino).second) {
      ::close(fd);
      continue;
    }
    const auto depth = static_cast<int>(std::count(relative.begin(), relative.end(), '/')) + 1;
    walk_folder(walk, fd, relative, depth);
  }

  VaultScan scan;
  scan.files = std::move(walk.files);
  scan.problems = std::move(walk.problems);
  if (walk.deep_notes > 0) {
    scan.problems.push_back("Left out " + std::to_string(walk.deep_notes) +
                            (walk.deep_notes == 1 ? " note" : " notes") +
                            " in folders nested more than " + std::to_string(kMaxDepth) + " deep.");
  }
  std::sort(scan.files.begin(), scan.files.end());
  for (std::uint32_t i = 0; i < scan.files.size(); ++i) {
    if (is_note_path(scan.files[i])) scan.notes.push_back(i);
  }
  return scan;
}

void read_notes(const std::filesystem::path& vault, VaultScan& scan) {
  scan.contents.assign(scan.notes.size(), {});
  scan.made_days.assign(scan.notes.size(), {});
  std::vector<int> errors(scan.notes.size(), 0);
  const FileHandle root(::open(vault.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.fd() < 0) {
    std::fill(errors.begin(), errors.end(), errno);
  } else {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      std::string bytes;
      while (true) {
        const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= scan.notes.size()) return;
        if (read_note(root.fd(), scan.files[scan.notes[i]], bytes, scan.made_days[i], errors[i])) {
          scan.contents[i] = parse_note(bytes);
        }
      }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores, 8, (scan.notes.size() + 63) / 64});
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
  }
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (errors[i] == 0) continue;
    const std::string path = vault.string() + "/" + scan.files[scan.notes[i]];
    scan.problems.push_back(errors[i] == EFBIG ? "Skipped " + path + ": it is larger than 64 MB."
                                               : error_sentence("Couldn't read", path, errors[i]));
  }
}

Result<VaultScan> scan_vault(const std::filesystem::path& vault) {
  auto scan = list_vault(vault);
  if (!scan) return scan;
  read_notes(vault, *scan);
  return scan;
}

}  // namespace tessarine::brain
