// A vault made by a test in its own temporary folder, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tessarine::brain::testing {

class FixtureVault {
 public:
  FixtureVault() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brain-vault-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) root_ = pattern;
  }
  FixtureVault(const FixtureVault&) = delete;
  FixtureVault& operator=(const FixtureVault&) = delete;
  ~FixtureVault() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& root() const { return root_; }

  // Writes `bytes` at the vault-relative path, making its folders.
  void write(std::string_view relative, std::string_view bytes) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  void link(std::string_view relative, const std::filesystem::path& target) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tessarine::brain::testing
