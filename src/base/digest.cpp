/*
 * Gives SHA-256 as hex in two ways. Bytes in memory take the one-shot SHA256 call. A file is fed
 * through an EVP digest context in reads of one fixed buffer. Both turn the raw digest into text
 * with to_hex.
 */
#include "base/digest.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/files.hpp"
#include "base/text.hpp"

namespace tessarine {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::optional<std::string> sha256_hex_of_file(const std::filesystem::path& file) {
  // Regular files only: a FIFO or a device in a file's place never holds the caller.
  auto opened = open_regular_file(file);
  if (!opened) return std::nullopt;
  const int fd = opened->handle.fd();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  // If the context can't be allocated or initialised, ok is false. The loop is then skipped and
  // the short-circuit below never finalises the context.
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  // One buffer of 1 << 20 = 1,048,576 bytes is reused for each read, so memory stays fixed
  // whatever the file's size.
  std::vector<char> buffer(1 << 20);
  while (ok) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read is retried. Any other error marks failure, and end of file (got 0)
    // leaves ok as it was.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    ok = EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // length comes back as SHA-256's 32 bytes, which become 64 hex digits, matching sha256_hex.
  if (!ok || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace tessarine
