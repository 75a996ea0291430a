#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

#include "base/files.hpp"
#include "base/platform.hpp"
#include "launcher/vaults.hpp"

namespace tessarine {
namespace {

struct Note {
  std::string_view file;
  std::string_view text;
};

// Written in this order; each line ends with a line feed, the last one too.
constexpr std::array<Note, 4> kNotes{{
    {"Cellular respiration.md",
     "# Cellular respiration\n"
     "\n"
     "Cells break down glucose to make [[ATP]].\n"
     "Three stages: [[Glycolysis]], the Krebs cycle, then the electron transport chain.\n"
     "\n"
     "- The last two stages need oxygen\n"
     "- Happens mostly in the [[Mitochondria]]\n"
     "- About 30-32 ATP per glucose\n"},
    {"Glycolysis.md",
     "# Glycolysis\n"
     "\n"
     "First stage of [[Cellular respiration]]. Happens in the cytoplasm and needs no oxygen.\n"
     "\n"
     "Glucose (6 carbons) is split into 2 pyruvate (3 carbons each).\n"
     "\n"
     "- Uses 2 [[ATP]] and makes 4, so the net gain is 2\n"
     "- Also makes 2 NADH\n"},
    {"ATP.md",
     "# ATP\n"
     "\n"
     "Adenosine triphosphate, the cell's energy currency.\n"
     "\n"
     "- Energy is released when the last phosphate breaks off (ATP becomes ADP)\n"
     "- Made mostly in the [[Mitochondria]]\n"
     "- See [[Cellular respiration]]\n"},
    {"Mitochondria.md",
     "# Mitochondria\n"
     "\n"
     "The organelle where most [[ATP]] is made.\n"
     "\n"
     "- Double membrane; the inner one is folded into cristae\n"
     "- The Krebs cycle runs in the matrix\n"
     "- The electron transport chain sits in the inner membrane\n"
     "- Part of [[Cellular respiration]]\n"},
}};

// Anything at the path counts as the user's, a dangling link included: a
// note is never written through a link to somewhere outside the vault.
bool has_entry(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Creates the note only where nothing stands: an entry that appeared since
// the check is left alone rather than overwritten. A note cut short is
// removed again, since a later run would take it for the user's own.
std::expected<void, std::error_code> write_new_note(const fs::path& path, std::string_view text) {
  FileHandle note(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!note) return std::unexpected(last_system_error());
  auto written = write_all(note.fd(), text);
  const std::error_code closed = note.close();
  if (!written || closed) {
    ::unlink(path.c_str());
    return std::unexpected(written ? closed : written.error());
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> documents_folder() {
  const auto home = home_folder();
  if (!home) return fail("Couldn't find your Documents folder: unknown path");
  return *home / current_platform().documents;
}

Result<VaultInfo> create_sample_vault() {
  const auto documents = TRY(documents_folder());
  const fs::path vault = documents / "Tessarine Sample";
  TRY(create_folders_or_fail(vault / ".obsidian", vault));
  for (const Note& note : kNotes) {
    const fs::path path = vault / note.file;
    if (has_entry(path)) continue;
    if (auto written = write_new_note(path, note.text); !written) {
      return fail("Couldn't write " + path.string() + ": " + error_text(written.error()));
    }
  }
  return vault_info_for_folder(vault.string());
}

}  // namespace tessarine
