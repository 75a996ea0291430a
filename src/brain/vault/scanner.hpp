// Walking a vault: which files it holds and what its notes say.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "brain/vault/links.hpp"

namespace tessarine::brain {

struct VaultScan {
  // Every file, vault-relative with "/" separators, in byte order. Names
  // starting with "." are left out, and so are symbolic links that leave the
  // vault or lead back into a folder already walked.
  std::vector<std::string> files;
  std::vector<std::uint32_t> notes;   // the indices of the ".md" files
  std::vector<NoteContent> contents;  // one per note, in the same order
  // One per note: the local day ("YYYY-MM-DD") its file was made where the
  // file system records that, else the day it was last changed; empty when
  // neither could be read.
  std::vector<std::string> made_days;
  std::vector<std::string> problems;  // one sentence per file that couldn't be read
};

// Fails only when the vault itself can't be walked: it is missing, not a
// folder, or unreadable.
Result<VaultScan> scan_vault(const std::filesystem::path& vault);

// The two halves of scan_vault, for the benchmarks.
Result<VaultScan> list_vault(const std::filesystem::path& vault);
void read_notes(const std::filesystem::path& vault, VaultScan& scan);

}  // namespace tessarine::brain
