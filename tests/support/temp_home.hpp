// A temporary HOME per test case, and small file helpers. Stands on base
// alone, so any layer's tests can use it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tessarine::testing {

namespace fs = std::filesystem;

// Creates a fresh folder, points HOME at it, and restores HOME and removes
// the folder when it goes.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const fs::path& path() const { return path_; }
  // Where the launcher keeps its files under this HOME.
  fs::path settings_folder() const;
  // Where Obsidian's registry lives under this HOME.
  fs::path registry_file() const;

 private:
  fs::path path_;
  std::string old_home_;
  bool had_home_ = false;
};

// A test whose every case runs in its own HOME.
class HomeTest : public ::testing::Test {
 protected:
  TempHome home;
};

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, std::string_view text);  // creates parents
fs::path make_folder(const fs::path& path);

}  // namespace tessarine::testing
