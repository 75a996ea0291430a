// The test-only replacements of the carried pieces that both hosts offer.
#include <string>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "launcher/carried.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

using testing::HomeTest;
using testing::write_text;

// HomeTest comes from the test support code and gives each test a temporary home folder, reached
// through home.path().
class CarriedReplacementsTest : public HomeTest {};

// load_replacements reads the named files, and apply_replacements copies what they hold into a
// test Context. The engine digest is computed again from the new bytes, the CA file fills the HTTP
// trusted roots, and apiBase lands inside defaults_json, not in a field of its own.
TEST_F(CarriedReplacementsTest, ReplaceTheCarriedPieces) {
  const auto engine = home.path() / "engine";
  const auto roots = home.path() / "ca.pem";
  write_text(engine, "#!/bin/sh\nexit 0\n");
  write_text(roots, "-----BEGIN CERTIFICATE-----\n");
  CarriedReplacements options;
  options.api_base = "https://127.0.0.1:9";
  options.ca_file = roots.string();
  options.engine_file = engine.string();
  const auto overrides = load_replacements(options);
  ASSERT_TRUE(overrides) << overrides.error().message;

  Context context = testing::test_context();
  apply_replacements(context, *overrides);
  EXPECT_EQ(context.carried.engine, "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(context.carried.engine_sha256, sha256_hex("#!/bin/sh\nexit 0\n"));
  EXPECT_EQ(context.http.trusted_roots_pem, "-----BEGIN CERTIFICATE-----\n");
  const auto defaults = parse_json(context.carried.defaults_json);
  ASSERT_TRUE(defaults);
  EXPECT_EQ((*defaults)["apiBase"], "https://127.0.0.1:9");
}

TEST_F(CarriedReplacementsTest, WithoutOptionsTheContextIsUntouched) {
  Context context = testing::test_context();
  const Context before = context;
  const auto overrides = load_replacements({});
  ASSERT_TRUE(overrides);
  apply_replacements(context, *overrides);
  // This compares pointers, not text, against the copy taken beforehand, so the fields must still
  // refer to the same bytes as before, not to equal ones.
  EXPECT_EQ(context.carried.engine.data(), before.carried.engine.data());
  EXPECT_EQ(context.carried.defaults_json.data(), before.carried.defaults_json.data());
  EXPECT_EQ(context.http.trusted_roots_pem, before.http.trusted_roots_pem);
}

TEST_F(CarriedReplacementsTest, AnUnreadableFileStopsTheStart) {
  CarriedReplacements options;
  options.engine_file = (home.path() / "no-engine").string();
  const auto overrides = load_replacements(options);
  ASSERT_FALSE(overrides);
  // The message joins the path to the system's text for the failed read, here the one for a
  // missing file.
  EXPECT_EQ(overrides.error().message, "Couldn't read " + (home.path() / "no-engine").string() +
                                           ": No such file or directory");
}

}  // namespace
}  // namespace tessarine
