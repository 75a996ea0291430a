/*
 * Gives each test a private HOME and whole-file helpers. The constructor makes a fresh temporary
 * folder and points HOME at it. The destructor restores or unsets HOME and deletes the folder.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/platform.hpp"

namespace tessarine::testing {

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "tessarine-home-XXXXXX").string();
  // mkdtemp fills in the six X's in place, so pattern then names the folder it created.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Whether HOME was set at all is kept apart from its value, so an unset HOME is unset again
  // rather than left empty.
  if (const char* old = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = old;
  }
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (had_home_) {
    ::setenv("HOME", old_home_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  // Each cleanup call takes this error_code so the destructor never throws; once any call sets it,
  // the walk stops.
  std::error_code error;
  // Tests may leave read-only folders behind; give write access back first.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Links are skipped because fs::permissions follows them and would change a folder outside the
    // temporary HOME.
    if (it->is_directory(error) && !it->is_symlink(error)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path_, error);
}

fs::path TempHome::settings_folder() const {
  return path_ / current_platform().settings_root / kAppIdentifier;
}

fs::path TempHome::registry_file() const {
  return path_ / current_platform().obsidian_registry;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

fs::path make_folder(const fs::path& path) {
  fs::create_directories(path);
  return path;
}

}  // namespace tessarine::testing
