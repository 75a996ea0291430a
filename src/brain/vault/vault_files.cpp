/*
 * Names a file in the data folder after the vault by hashing its resolved absolute path, so one
 * vault maps to one name.
 */
#include "brain/vault/vault_files.hpp"

#include <string>
#include <system_error>

#include "base/digest.hpp"

namespace tessarine::brain {

std::filesystem::path per_vault_file(const std::filesystem::path& data_folder,
                                     std::string_view prefix, const std::filesystem::path& vault,
                                     std::string_view extension) {
  std::error_code error;
  auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(vault, error), error);
  // If resolving fails, the path is only normalised as text, so a name is still produced.
  if (error) path = std::filesystem::absolute(vault, error).lexically_normal();
  // Trailing slashes go below so "/v/" and "/v" hash alike; a lone "/" stays.
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return data_folder /
         (std::string(prefix) + "-" + sha256_hex(text).substr(0, 16) + std::string(extension));
}

}  // namespace tessarine::brain
