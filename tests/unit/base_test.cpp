#include <gtest/gtest.h>

#include "base/text.hpp"

namespace tessarine {
namespace {

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_unicode("\xE2\x80\x83 a b\n\xC2\xA0"), "a b");
}

}  // namespace
}  // namespace tessarine
