// SHA-256 against known values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/digest.hpp"

namespace tessarine {
namespace {

TEST(Digest, MatchesKnownSha256Values) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha256_hex(std::string_view("\0", 1)),
            "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
}

TEST(Digest, OfAFileIsTheDigestOfItsBytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "digest-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::filesystem::path file = pattern;
  // Longer than one read, so the pieces are joined in order.
  std::string bytes(3'000'000, '\0');
  for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<char>(at * 7 % 251);
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_EQ(sha256_hex_of_file(file), sha256_hex(bytes));
  std::ofstream(file, std::ios::binary | std::ios::trunc);
  EXPECT_EQ(sha256_hex_of_file(file), sha256_hex(""));
  std::filesystem::remove(file);
  EXPECT_EQ(sha256_hex_of_file(file), std::nullopt);
  EXPECT_EQ(sha256_hex_of_file(file.parent_path()), std::nullopt);  // a folder reads as nothing
}

}  // namespace
}  // namespace tessarine
