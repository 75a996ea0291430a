// check_updates against a local HTTPS service.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "launcher/bundle.hpp"
#include "launcher/installer.hpp"
#include "launcher/settings.hpp"
#include "launcher/updates.hpp"
#include "launcher/vaults.hpp"
#include "support/https_server.hpp"
#include "support/test_support.hpp"

namespace tessarine {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::TestAuthority;
using testing::fs::path;

// Largest size, in bytes, that one update file may have: FileSizesAreBoundedOnBothSides accepts
// exactly kLimit and rejects kLimit + 1.
constexpr std::size_t kLimit = 5'242'880;
// The user-facing sentences check_updates must return word for word. They are shared because
// several tests expect the same one.
constexpr const char* kCantReach =
    "Can't reach the Tessarine server. Check your internet connection and try again.";
constexpr const char* kUnreadable =
    "The server sent an answer the launcher couldn't read. Try again in a moment.";
constexpr const char* kUntrusted =
    "The update points to a server the launcher doesn't trust, so it was skipped.";
constexpr const char* kBadSize = "The update file has an unexpected size, so it was skipped.";
constexpr const char* kNotTessarine =
    "The downloaded update doesn't look like Tessarine, so it was skipped.";

// How the test server answers one path. Default-constructed, it is a 200 with an empty body.
struct Reply {
  int status = 200;
  std::string body;
  bool cut = false;           // headers, part of the body, then the connection closes
  std::string location = {};  // answer with a redirect there instead
};

// The three files of a release and the answer that announces them.
struct ReleaseFiles {
  std::string version = "1.2.0";
  std::string main_js = "module.exports = class extends Plugin {}; // 1.2.0\n";
  std::string manifest_json =
      "{\n  \"id\": \"tessarine\",\n  \"name\": \"Tessarine\",\n  \"version\": \"1.2.0\"\n}";
  std::string styles_css = ".tessarine { color: violet; }\n";
};

// Every file under a folder with its bytes, to show that nothing changed.
std::map<std::string, std::string> snapshot(const path& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  // The error_code overload keeps exists from throwing, and a missing root gives an empty map, so
  // a vault that was never created can still be compared.
  if (!testing::fs::exists(folder, error)) return files;
  for (const auto& entry : testing::fs::recursive_directory_iterator(folder)) {
    files[entry.path().string()] =
        entry.is_regular_file() ? testing::read_text(entry.path()) : std::string("<folder>");
  }
  return files;
}

// Each test gets a fresh HTTPS server signed by its own test authority, with one catch-all route
// feeding the replies table. The context points at that server and trusts only that authority's
// root, with a ten-second time limit.
class UpdatesTest : public testing::HomeTest {
 protected:
  // server is built from authority in the initializer list, so authority must stay declared before
  // server.
  UpdatesTest() : server(authority.issue_server()) {
    server.routes().Get(
        R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    server.start();
    use_base(server.base());
    context.http.trusted_roots_pem = authority.root_pem();
    context.http.time_limit = 10s;
  }

  // base is spliced into the JSON unescaped, so it must hold no quote or backslash. An empty base
  // gives an apiBase of "", which AnUnreachableServiceIsReportedPlainly relies on.
  void use_base(const std::string& base) {
    defaults = R"({"apiBase": ")" + base + R"("})";
    context.carried.defaults_json = defaults;
  }

  // Runs on the server's threads. The count and lookup happen under lock, and the reply is copied
  // out so the response is built without holding the lock.
  void serve(const httplib::Request& req, httplib::Response& res) {
    Reply reply;
    {
      std::scoped_lock guard(lock);
      // Every request is counted before the lookup, answered or not, so tests can assert that a
      // file was fetched never or exactly once.
      ++requests[req.path];
      const auto found = replies.find(req.path);
      if (found == replies.end()) {
        // 418 marks a path no test set up.
        res.status = 418;
        return;
      }
      reply = found->second;
    }
    res.status = reply.status;
    if (!reply.location.empty()) {
      res.set_redirect(reply.location);
    } else if (reply.cut) {
      // The declared length is 100 bytes more than the body. The provider writes the body once and
      // returns false, so the client sees the connection end short of its announced length.
      res.set_content_provider(
          reply.body.size() + 100, "application/octet-stream",
          [body = reply.body](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            return false;
          });
    } else {
      res.set_content(reply.body, "application/octet-stream");
    }
  }

  // Replaces any earlier reply for the path, so a test can publish a release and then override one
  // file's answer.
  void reply(const std::string& at, Reply r) {
    std::scoped_lock guard(lock);
    replies[at] = std::move(r);
  }
  int requests_for(const std::string& at) {
    std::scoped_lock guard(lock);
    return requests[at];
  }

  // Serves the files under /files/ and answers the release query with them;
  // `edit` may change the release JSON before it is served.
  void publish(const ReleaseFiles& files, const std::function<void(Json&)>& edit = nullptr) {
    // Files are served under server.base(), the same address the constructor gives as the service,
    // so an unedited release passes the address check.
    reply("/files/main.js", {200, files.main_js});
    reply("/files/manifest.json", {200, files.manifest_json});
    reply("/files/styles.css", {200, files.styles_css});
    // The digests are computed from the exact bytes served, so an unedited release passes every
    // checksum check.
    Json release = {
        {"version", files.version},
        {"files",
         {{"main.js", server.base() + "/files/main.js"},
          {"manifest.json", server.base() + "/files/manifest.json"},
          {"styles.css", server.base() + "/files/styles.css"}}},
        {"sha256",
         {{"main.js", sha256_hex(files.main_js)},
          {"manifest.json", sha256_hex(files.manifest_json)},
          {"styles.css", sha256_hex(files.styles_css)}}},
    };
    // edit runs after the digests are taken and changes only the announced JSON, never the served
    // file bytes.
    if (edit) edit(release);
    reply("/api/plugin-release", {200, release.dump()});
  }

  // The plugin cache lives under the settings folder. Its absence is how tests show that a failed
  // check wrote nothing.
  path cache() const { return home.settings_folder() / "plugin-cache"; }

  // A vault that already holds the carried plugin, saved as the install target.
  path installed_vault() {
    const path vault = testing::make_folder(home.path() / "Vaults" / "Notes");
    // A failed install is recorded as a test failure, but the path is still returned so the test
    // goes on.
    const auto installed = install_plugin(context, vault.string());
    EXPECT_TRUE(installed) << (installed ? "" : installed.error().message);
    return vault;
  }

  // Returns the error text, or <succeeded>, so an unexpected success shows up in the comparison
  // instead of calling error() on a value.
  std::string check_fails() {
    const auto outcome = check_updates(context);
    EXPECT_FALSE(outcome.has_value());
    return outcome ? std::string("<succeeded>") : outcome.error().message;
  }

  // On failure a default outcome is returned after recording the failure, so the field checks that
  // follow still run.
  UpdateOutcome check_succeeds() {
    const auto outcome = check_updates(context);
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().message);
    return outcome.value_or(UpdateOutcome{});
  }

  // Declaration order matters: authority before server for the constructor, and events before
  // context because test_context takes events.
  TestAuthority authority;
  HttpsServer server;
  std::string defaults;
  std::shared_ptr<testing::RecordedEvents> events = std::make_shared<testing::RecordedEvents>();
  Context context = testing::test_context(events);
  // Guards replies and requests, which both the server's threads and the test thread touch.
  std::mutex lock;
  std::map<std::string, Reply> replies;
  std::map<std::string, int> requests;
};

// A 404 on the release query is not an error. Both versions are the carried 1.0.0, and the cache
// is never created.
TEST_F(UpdatesTest, NoReleaseMeansUpToDate) {
  reply("/api/plugin-release", {404, "no release"});
  const auto outcome = check_succeeds();
  EXPECT_EQ(
      to_compact_json(to_json(outcome)),
      R"({"currentVersion":"1.0.0","latestVersion":"1.0.0","updated":false,"appliedToVault":false})");
  EXPECT_FALSE(testing::fs::exists(cache()));
}

TEST_F(UpdatesTest, ServerErrorsOnTheReleaseQueryAreNamedByStatus) {
  // Any other non-success status, including 400s and a 302 with no location, is an error that
  // names the code.
  for (const int status : {500, 503, 400, 401, 302}) {
    reply("/api/plugin-release", {status, "{}"});
    EXPECT_EQ(check_fails(), "The update server answered with an error (" + std::to_string(status) +
                                 "). Try again later.");
  }
}

TEST_F(UpdatesTest, AnUnreachableServiceIsReportedPlainly) {
  // The port is still the real one, but the stopped server refuses the connection.
  use_base("https://127.0.0.1:" + std::to_string(server.port()));
  server.stop();
  EXPECT_EQ(check_fails(), kCantReach);

  use_base("");  // no address at all: nothing can be asked
  EXPECT_EQ(check_fails(), kCantReach);
}

TEST_F(UpdatesTest, AReleaseQueryThatDiesMidBodyIsUnreadable) {
  // The cut reply sends headers and part of the JSON, then closes, so the body can't be parsed.
  reply("/api/plugin-release", {200, R"({"version": "1.2.0", "fi)", true});
  EXPECT_EQ(check_fails(), kUnreadable);
}

TEST_F(UpdatesTest, RefusesAnswersThatAreNotExactlyOneRelease) {
  const std::string files =
      R"({"main.js": "https://x/a", "manifest.json": "https://x/b", "styles.css": "https://x/c"})";
  // Rejected: empty or blank bodies, leading marker bytes, trailing text or a second value, a
  // missing or repeated member, a repeated file name, wrong types for version, files or a digest,
  // a sha256 of null or an array, non-object answers and truncated JSON. A missing sha256 is a
  // separate error, but null is unreadable.
  const std::string answers[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{\"version\": \"1.2.0\", \"files\": " + files + "}",
      "{\"version\": \"1.2.0\", \"files\": " + files + "} trailing",
      "{\"version\": \"1.2.0\", \"files\": " + files + "}{}",
      "{\"files\": " + files + "}",
      "{\"version\": \"1.2.0\"}",
      "{\"version\": \"1.2.0\", \"version\": \"1.3.0\", \"files\": " + files + "}",
      R"({"version": "1.2.0", "files": {"main.js": "https://x/a", "main.js": "https://x/b"}})",
      "{\"version\": \"1.2.0\", \"files\": " + files + ", \"sha256\": null}",
      "{\"version\": 2, \"files\": " + files + "}",
      "{\"version\": null, \"files\": " + files + "}",
      R"({"version": "1.2.0", "files": ["https://x/a"]})",
      R"({"version": "1.2.0", "files": null})",
      R"({"version": "1.2.0", "files": {"main.js": 7}})",
      R"({"version": "1.2.0", "files": {"readme.txt": false}})",
      "{\"version\": \"1.2.0\", \"files\": " + files + ", \"sha256\": {\"main.js\": null}}",
      "{\"version\": \"1.2.0\", \"files\": " + files + ", \"sha256\": [\"abc\"]}",
      "[]",
      "null",
      "\"1.2.0\"",
      "{\"version\": \"1.2.0\", \"files\": {",
  };
  for (const auto& answer : answers) {
    reply("/api/plugin-release", {200, answer});
    EXPECT_EQ(check_fails(), kUnreadable) << answer;
  }
  // No answer led to a download.
  EXPECT_EQ(requests_for("/files/main.js"), 0);
  EXPECT_FALSE(testing::fs::exists(cache()));
}

TEST_F(UpdatesTest, AReleaseNoNewerThanTheCurrentBundleIsUpToDate) {
  // None of these counts as newer than 1.0.0 here, including a pre-release of 1.0.0 and forms such
  // as 1 or v2.0.0. latestVersion then reports the current version instead of the release's text.
  for (const char* version : {"1.0.0", "0.9.9", "1.0.0-beta", "1", "v2.0.0"}) {
    ReleaseFiles files;
    files.version = version;
    publish(files);
    const auto outcome = check_succeeds();
    EXPECT_EQ(outcome.currentVersion, "1.0.0") << version;
    EXPECT_EQ(outcome.latestVersion, "1.0.0") << version;
    EXPECT_FALSE(outcome.updated) << version;
    EXPECT_FALSE(outcome.appliedToVault) << version;
  }
  EXPECT_EQ(requests_for("/files/main.js"), 0);
}

TEST_F(UpdatesTest, StoresANewerReleaseAndIsThenUpToDate) {
  const ReleaseFiles files;
  // The extra notes member must not make the answer unreadable.
  publish(files, [](Json& release) { release["notes"] = "other members are ignored"; });

  const auto first = check_succeeds();
  EXPECT_EQ(
      to_compact_json(to_json(first)),
      R"({"currentVersion":"1.0.0","latestVersion":"1.2.0","updated":true,"appliedToVault":false})");
  EXPECT_EQ(testing::read_text(cache() / "main.js"), files.main_js);
  EXPECT_EQ(testing::read_text(cache() / "manifest.json"), files.manifest_json);
  EXPECT_EQ(testing::read_text(cache() / "styles.css"), files.styles_css);
  // After the store, load_plugin_bundle takes the bundle from the cache, so the second check
  // compares the release against 1.2.0.
  EXPECT_EQ(load_plugin_bundle(context.carried, home.settings_folder()).version, "1.2.0");

  const auto second = check_succeeds();
  EXPECT_EQ(
      to_compact_json(to_json(second)),
      R"({"currentVersion":"1.2.0","latestVersion":"1.2.0","updated":false,"appliedToVault":false})");
  // Only the first check downloaded main.js, and the second found nothing newer.
  EXPECT_EQ(requests_for("/files/main.js"), 1);
}

TEST_F(UpdatesTest, AppliesTheReleaseToTheSavedVaultWithoutProgressEvents) {
  const path vault = installed_vault();
  // data.json holds an extra member and an outdated apiBase before the update.
  testing::write_text(plugin_folder(vault) / "data.json", R"({"theme": "dark", "apiBase": "old"})");
  const std::size_t events_before = events->snapshot().size();
  const ReleaseFiles files;
  publish(files);

  const auto outcome = check_succeeds();
  EXPECT_TRUE(outcome.updated);
  EXPECT_TRUE(outcome.appliedToVault);
  EXPECT_EQ(outcome.latestVersion, "1.2.0");
  EXPECT_EQ(testing::read_text(plugin_folder(vault) / "main.js"), files.main_js);
  EXPECT_EQ(testing::read_text(plugin_folder(vault) / "manifest.json"), files.manifest_json);
  EXPECT_EQ(testing::read_text(plugin_folder(vault) / "styles.css"), files.styles_css);
  // The other member is kept while apiBase is rewritten to the current service address, in the
  // two-space pretty format.
  EXPECT_EQ(testing::read_text(plugin_folder(vault) / "data.json"),
            "{\n  \"theme\": \"dark\",\n  \"apiBase\": \"" + server.base() + "\"\n}");
  // A check raises no progress events even though it writes into the vault.
  EXPECT_EQ(events->snapshot().size(), events_before);
}

// In each case the cache is still updated, but appliedToVault stays false and the vault's bytes,
// compared by snapshot, stay the same.
TEST_F(UpdatesTest, UpdatesTheCacheButLeavesVaultsThatCannotTakeIt) {
  struct Case {
    const char* name;
    std::function<void(const path& vault)> prepare;
  };
  const Case cases[] = {
      {"no saved vault", [](const path&) {}},
      {"saved vault deleted",
       [](const path& vault) {
         ASSERT_TRUE(save_config(LauncherConfig{vault.string(), "Gone"}));
       }},
      {"saved vault without the plugin",
       [](const path& vault) {
         testing::make_folder(plugin_folder(vault));
         testing::write_text(plugin_folder(vault) / "styles.css", "old");
         ASSERT_TRUE(save_config(LauncherConfig{vault.string(), "Bare"}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a settings folder, so the cache and any saved config from the
    // previous case are gone.
    testing::fs::remove_all(home.settings_folder());
    const path vault = home.path() / "Vault";
    testing::fs::remove_all(vault);
    c.prepare(vault);
    const auto vault_before = snapshot(vault);
    publish(ReleaseFiles{});
    const auto outcome = check_succeeds();
    EXPECT_TRUE(outcome.updated);
    EXPECT_FALSE(outcome.appliedToVault);
    EXPECT_EQ(snapshot(vault), vault_before);
    EXPECT_EQ(load_plugin_bundle(context.carried, home.settings_folder()).version, "1.2.0");
  }
}

// With styles.css missing, main.js and manifest.json were each fetched once, so the missing entry
// is noticed only after those downloads, yet nothing is cached.
TEST_F(UpdatesTest, AMissingFileStopsBeforeAnythingIsWritten) {
  publish(ReleaseFiles{}, [](Json& release) { release["files"].erase("styles.css"); });
  EXPECT_EQ(check_fails(), "The update is missing styles.css.");
  EXPECT_EQ(requests_for("/files/main.js"), 1);
  EXPECT_EQ(requests_for("/files/manifest.json"), 1);
  EXPECT_FALSE(testing::fs::exists(cache()));

  publish(ReleaseFiles{}, [](Json& release) { release["files"].erase("main.js"); });
  EXPECT_EQ(check_fails(), "The update is missing main.js.");
  // Still 1: a missing main.js stops this check before any new download.
  EXPECT_EQ(requests_for("/files/main.js"), 1);
}

TEST_F(UpdatesTest, OnlyAddressesUnderTheServiceAreTrusted) {
  // The service is known as localhost here, so 127.0.0.1 is another host even
  // though it reaches the same server.
  use_base(server.base_localhost());
  const std::string base = server.base_localhost();
  const std::string port = std::to_string(server.port());
  // Refused forms: the other host name, plain http, an upper-case host or scheme, a longer port,
  // an address whose real host follows an @, a longer host name, the bare base with no path, a
  // relative path, and an empty address.
  const std::string untrusted[] = {
      server.base() + "/files/main.js",
      "http://localhost:" + port + "/files/main.js",
      "https://LOCALHOST:" + port + "/files/main.js",
      "HTTPS://localhost:" + port + "/files/main.js",
      base + "0/files/main.js",
      base + "@127.0.0.1:" + port + "/files/main.js",
      base + ".evil.test/files/main.js",
      base,
      "/files/main.js",
      "",
  };
  for (const auto& address : untrusted) {
    publish(ReleaseFiles{}, [&](Json& release) { release["files"]["main.js"] = address; });
    EXPECT_EQ(check_fails(), kUntrusted) << address;
  }
  // Every listed address was refused before its request went out.
  EXPECT_EQ(requests_for("/files/main.js"), 0);

  // The third file untrusted: the first two were fetched, nothing was written.
  publish(ReleaseFiles{}, [&](Json& release) {
    release["files"]["main.js"] = base + "/files/main.js";
    release["files"]["manifest.json"] = base + "/files/manifest.json";
    release["files"]["styles.css"] = server.base() + "/files/styles.css";
  });
  EXPECT_EQ(check_fails(), kUntrusted);
  EXPECT_EQ(requests_for("/files/manifest.json"), 1);
  // styles.css is refused before it is ever requested, and the two earlier downloads are not
  // written anywhere.
  EXPECT_EQ(requests_for("/files/styles.css"), 0);
  EXPECT_FALSE(testing::fs::exists(cache()));
}

// The base plus a single slash counts as under the service, and the file is then fetched from the
// server root.
TEST_F(UpdatesTest, TheBaseFollowedBySlashAloneIsTrusted) {
  const ReleaseFiles files;
  publish(files, [&](Json& release) { release["files"]["main.js"] = server.base() + "/"; });
  reply("/", {200, files.main_js});
  const auto outcome = check_succeeds();
  EXPECT_TRUE(outcome.updated);
  EXPECT_EQ(requests_for("/"), 1);
  EXPECT_EQ(testing::read_text(cache() / "main.js"), files.main_js);
}

// The trusted base is server.base(). Its address is checked, but the redirect goes to the
// localhost form and is still followed.
TEST_F(UpdatesTest, RedirectsAfterATrustedAddressAreFollowed) {
  const ReleaseFiles files;
  publish(files, [&](Json& release) { release["files"]["styles.css"] = server.base() + "/moved"; });
  reply("/moved", {302, "", false, server.base_localhost() + "/files/styles.css"});
  EXPECT_TRUE(check_succeeds().updated);
  EXPECT_EQ(testing::read_text(cache() / "styles.css"), files.styles_css);
}

// A missing digest, whether sha256 is absent, empty or lacks one file, gives one sentence. A
// digest that differs by a trailing space or line feed, belongs to another file or lacks one
// character gives another. Nothing is cached in any case.
TEST_F(UpdatesTest, ChecksumsMustBeGivenAndMatch) {
  const ReleaseFiles files;
  struct Case {
    std::function<void(Json&)> edit;
    std::string expected;
  };
  const Case cases[] = {
      {[](Json& r) { r.erase("sha256"); }, "The update has no checksum for main.js."},
      {[](Json& r) { r["sha256"] = Json::object(); }, "The update has no checksum for main.js."},
      {[](Json& r) { r["sha256"].erase("manifest.json"); },
       "The update has no checksum for manifest.json."},
      {[&](Json& r) { r["sha256"]["main.js"] = sha256_hex(files.main_js) + " "; },
       "main.js didn't match its checksum, so the update was skipped."},
      {[&](Json& r) { r["sha256"]["manifest.json"] = sha256_hex(files.manifest_json) + "\n"; },
       "manifest.json didn't match its checksum, so the update was skipped."},
      {[&](Json& r) { r["sha256"]["styles.css"] = sha256_hex(files.main_js); },
       "styles.css didn't match its checksum, so the update was skipped."},
      {[&](Json& r) { r["sha256"]["styles.css"] = sha256_hex(files.styles_css).substr(0, 63); },
       "styles.css didn't match its checksum, so the update was skipped."},
  };
  for (const auto& c : cases) {
    publish(files, c.edit);
    EXPECT_EQ(check_fails(), c.expected);
  }
  EXPECT_FALSE(testing::fs::exists(cache()));
}

// Hex digests are compared without regard to letter case.
TEST_F(UpdatesTest, UpperCaseDigestsAreAccepted) {
  const ReleaseFiles files;
  publish(files, [&](Json& release) {
    std::string digest = sha256_hex(files.main_js);
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    release["sha256"]["main.js"] = digest;
  });
  EXPECT_TRUE(check_succeeds().updated);
}

// An empty file is refused as well as an oversized one.
TEST_F(UpdatesTest, FileSizesAreBoundedOnBothSides) {
  ReleaseFiles files;
  files.styles_css = "";
  publish(files);
  EXPECT_EQ(check_fails(), kBadSize);

  files.styles_css = std::string(kLimit + 1, 's');
  publish(files);
  EXPECT_EQ(check_fails(), kBadSize);
  EXPECT_FALSE(testing::fs::exists(cache()));

  // Exactly kLimit bytes is accepted and stored whole.
  files.styles_css = std::string(kLimit, 's');
  publish(files);
  EXPECT_TRUE(check_succeeds().updated);
  EXPECT_EQ(testing::fs::file_size(cache() / "styles.css"), kLimit);
}

TEST_F(UpdatesTest, DownloadFailuresAreWordedForTheUser) {
  const ReleaseFiles files;
  struct Case {
    Reply manifest;
    std::string expected;
  };
  // A non-success status on a file names that status. A cut body reads as unreachable, and so does
  // a redirect whose relative location points back to the same path.
  const Case cases[] = {
      {{404, "gone"}, "Couldn't download the update (404)."},
      {{503, files.manifest_json}, "Couldn't download the update (503)."},
      {{200, files.manifest_json.substr(0, 10), true}, kCantReach},
      {{302, "", false, "/files/manifest.json"}, kCantReach},  // redirects to itself
  };
  for (const auto& c : cases) {
    publish(files);
    reply("/files/manifest.json", c.manifest);
    EXPECT_EQ(check_fails(), c.expected);
  }
  EXPECT_FALSE(testing::fs::exists(cache()));
}

// A cut third file must leave the cache, the vault and config.json exactly as the earlier update
// left them.
TEST_F(UpdatesTest, AFailedThirdDownloadLeavesCacheAndVaultAsTheyWere) {
  // An earlier update sits in the cache and in the vault.
  ReleaseFiles earlier;
  earlier.version = "1.1.0";
  earlier.main_js = "// 1.1.0\n";
  earlier.manifest_json = R"({"id": "tessarine", "version": "1.1.0"})";
  const path vault = installed_vault();
  publish(earlier);
  // Sets 1.1.0 in both the cache and the vault as the starting state for the snapshots.
  ASSERT_TRUE(check_succeeds().appliedToVault);

  const auto cache_before = snapshot(cache());
  const auto vault_before = snapshot(vault);
  const auto config_before = testing::read_text(home.settings_folder() / "config.json");
  publish(ReleaseFiles{});
  reply("/files/styles.css", {200, ReleaseFiles{}.styles_css, true});
  EXPECT_EQ(check_fails(), kCantReach);
  // Two requests: one from the earlier update and one from this check.
  EXPECT_EQ(requests_for("/files/styles.css"), 2);
  EXPECT_EQ(snapshot(cache()), cache_before);
  EXPECT_EQ(snapshot(vault), vault_before);
  EXPECT_EQ(testing::read_text(home.settings_folder() / "config.json"), config_before);
}

TEST_F(UpdatesTest, TheManifestMustBeTessarineOfThatVersion) {
  // The manifest must be one JSON object whose id is exactly tessarine and whose version string
  // equals the release's byte for byte. Prefixes, spaces, a shorter version, case, a missing
  // member, a number, leading marker bytes, trailing text and non-JSON all fail.
  const char* manifests[] = {
      R"({"id": "tessarine", "version": "v1.2.0"})",
      R"({"id": "tessarine", "version": " 1.2.0 "})",
      R"({"id": "tessarine", "version": "1.2"})",
      R"({"id": "Tessarine", "version": "1.2.0"})",
      R"({"id": "other", "version": "1.2.0"})",
      R"({"version": "1.2.0"})",
      R"({"id": "tessarine"})",
      R"({"id": "tessarine", "version": 1.2})",
      "\xEF\xBB\xBF{\"id\": \"tessarine\", \"version\": \"1.2.0\"}",
      R"({"id": "tessarine", "version": "1.2.0"} extra)",
      "not json at all",
  };
  for (const char* manifest : manifests) {
    ReleaseFiles files;
    files.manifest_json = manifest;
    publish(files);
    EXPECT_EQ(check_fails(), kNotTessarine) << manifest;
  }
  EXPECT_FALSE(testing::fs::exists(cache()));
}

TEST_F(UpdatesTest, TheReleaseVersionIsTakenExactlyAsWritten) {
  // " 1.2.0" is newer than 1.0.0; the manifest must repeat it byte for byte.
  ReleaseFiles files;
  files.version = " 1.2.0";
  files.manifest_json = R"({"id": "tessarine", "version": " 1.2.0"})";
  publish(files);
  const auto outcome = check_succeeds();
  // latestVersion reports the string as given, leading space included.
  EXPECT_EQ(outcome.latestVersion, " 1.2.0");
  EXPECT_TRUE(outcome.updated);
}

TEST_F(UpdatesTest, ACacheThatCannotBeWrittenFailsWithTheStoresSentence) {
  // A regular file where the cache folder belongs makes the store fail. Only the start of the
  // message is fixed, since the rest is the system's text.
  testing::write_text(cache(), "a file where the cache folder goes");
  publish(ReleaseFiles{});
  const std::string message = check_fails();
  EXPECT_TRUE(message.starts_with("Couldn't create " + cache().string() + ": ")) << message;
}

TEST_F(UpdatesTest, AVaultThatCannotTakeTheFilesFailsAfterTheCacheIsWritten) {
  const path vault = installed_vault();
  testing::fs::remove(plugin_folder(vault) / "data.json");
  // data.json becomes a non-empty folder, so writing that file fails.
  testing::make_folder(plugin_folder(vault) / "data.json" / "in-the-way");
  publish(ReleaseFiles{});
  const std::string message = check_fails();
  EXPECT_TRUE(
      message.starts_with("Couldn't write " + (plugin_folder(vault) / "data.json").string()))
      << message;
  // The cache was written before the vault step failed, so it still holds 1.2.0.
  EXPECT_EQ(load_plugin_bundle(context.carried, home.settings_folder()).version, "1.2.0");
}

// The parser would stop at a NUL, and copying a value nested 100,000 levels
// deep overflowed the stack: a bad or hostile service could crash every
// launcher that checks. Both are unreadable answers now.
TEST_F(UpdatesTest, DeepOrNulAnswersAreUnreadable) {
  const ReleaseFiles files;
  publish(files);
  std::string valid;
  {
    Json answer = {{"version", files.version},
                   {"files",
                    {{"main.js", server.base() + "/files/main.js"},
                     {"manifest.json", server.base() + "/files/manifest.json"},
                     {"styles.css", server.base() + "/files/styles.css"}}},
                   {"sha256",
                    {{"main.js", sha256_hex(files.main_js)},
                     {"manifest.json", sha256_hex(files.manifest_json)},
                     {"styles.css", sha256_hex(files.styles_css)}}}};
    valid = answer.dump();
  }
  // kLevels opening brackets followed by as many closing ones form one valid nested value in an
  // extra notes member. substr(1) drops the valid answer's opening brace so its members follow.
  constexpr std::size_t kLevels = 100'000;
  // The first two answers are the valid one followed by a NUL byte, so they fail only if text
  // after a NUL is not ignored.
  const std::string answers[] = {
      valid + std::string(1, '\0') + "anything",
      valid + std::string(1, '\0'),
      "{\"notes\": " + std::string(kLevels, '[') + std::string(kLevels, ']') + ", " +
          valid.substr(1),
  };
  for (const auto& answer : answers) {
    reply("/api/plugin-release", {200, answer});
    // Only the first 60 characters are printed, keeping the deep answer out of the failure log.
    EXPECT_EQ(check_fails(), kUnreadable) << answer.substr(0, 60);
  }
  EXPECT_EQ(requests_for("/files/main.js"), 0);
  EXPECT_FALSE(testing::fs::exists(cache()));
}

// The three plugin files of a release, as a vault or the cache holds them.
struct PluginFiles {
  std::string main_js, manifest_json, styles_css;
  // The defaulted comparison checks all three texts, so EXPECT_EQ can compare a folder against a
  // release.
  bool operator==(const PluginFiles&) const = default;
};

// gtest finds this PrintTo in the type's namespace and uses it to show the three files when a
// comparison fails.
void PrintTo(const PluginFiles& files, std::ostream* out) {
  *out << "main.js " << ::testing::PrintToString(files.main_js) << ", manifest.json "
       << ::testing::PrintToString(files.manifest_json) << ", styles.css "
       << ::testing::PrintToString(files.styles_css);
}

PluginFiles files_in(const path& folder) {
  return {testing::read_text(folder / "main.js"), testing::read_text(folder / "manifest.json"),
          testing::read_text(folder / "styles.css")};
}

// Overwrites the three plugin files in folder with the given texts.
void put_files(const path& folder, const PluginFiles& files) {
  testing::write_text(folder / "main.js", files.main_js);
  testing::write_text(folder / "manifest.json", files.manifest_json);
  testing::write_text(folder / "styles.css", files.styles_css);
}

// Lists each path under folder whose file name contains .ts-tmp, so a temporary left by an
// interrupted write shows up by name.
std::vector<std::string> temporaries_in(const path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : testing::fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find(".ts-tmp") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// A kill or a full disk during the apply step leaves the vault with the old
// plugin or a mix of two releases; the next check finds the cache current,
// sees the vault differ from it, and puts the whole release back.
TEST_F(UpdatesTest, ACheckRepairsAVaultThatAnApplyLeftMixed) {
  const path vault = installed_vault();
  const ReleaseFiles release;
  publish(release);
  // The first apply puts 1.2.0 in both the cache and the vault, so the cache is current for every
  // case below.
  ASSERT_TRUE(check_succeeds().appliedToVault);
  const PluginFiles fresh{release.main_js, release.manifest_json, release.styles_css};
  // The old files are the carried bundle that installed_vault wrote.
  const PluginFiles old{std::string(context.carried.plugin_main_js),
                        std::string(context.carried.plugin_manifest_json),
                        std::string(context.carried.plugin_styles_css)};
  const path plugin = plugin_folder(vault);

  struct Case {
    const char* name;
    PluginFiles left;
    bool no_release;  // the service answers 404 this time
  };
  // Each case leaves a different mixture or a truncated file. The last one gets no release, so the
  // repair must come from the cache alone.
  const Case cases[] = {
      {"killed before any file", old, false},
      {"killed after main.js", {fresh.main_js, old.manifest_json, old.styles_css}, false},
      {"killed after manifest.json", {fresh.main_js, fresh.manifest_json, old.styles_css}, false},
      {"an old install cut short", {old.main_js, fresh.manifest_json, fresh.styles_css}, false},
      {"a file cut short",
       {fresh.main_js.substr(0, 10), fresh.manifest_json, fresh.styles_css},
       false},
      {"killed after main.js, no release today",
       {fresh.main_js, old.manifest_json, old.styles_css},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put_files(plugin, c.left);
    // The killed writer's partial temporary is still there.
    testing::write_text(plugin / "manifest.json.ts-tmp.0123456789abcdef", "{\"id\": \"tess");
    if (c.no_release) {
      reply("/api/plugin-release", {404, "none"});
    } else {
      publish(release);
    }

    // updated is false because the cache was already current, and appliedToVault is true because
    // the vault was put back.
    const auto repaired = check_succeeds();
    EXPECT_EQ(
        to_compact_json(to_json(repaired)),
        R"({"currentVersion":"1.2.0","latestVersion":"1.2.0","updated":false,"appliedToVault":true})");
    EXPECT_EQ(files_in(plugin), fresh);
    // The stray temporary must be removed as part of the repair.
    EXPECT_EQ(temporaries_in(vault), std::vector<std::string>{});

    // Whole again: the next check leaves the vault alone.
    EXPECT_FALSE(check_succeeds().appliedToVault);
  }
  // Only the first check downloaded main.js. Every repair took its files from the cache.
  EXPECT_EQ(requests_for("/files/main.js"), 1);
}

// Only a vault that still holds the plugin, and not a newer release of it
// (a vault synced from a launcher with a newer release), is put back.
TEST_F(UpdatesTest, ACheckLeavesAloneVaultsItMustNotRepair) {
  const path vault = installed_vault();
  const path plugin = plugin_folder(vault);
  reply("/api/plugin-release", {404, "none"});
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // The cases run in order on the same vault, so each one builds on the files the previous one
  // left.
  const Case cases[] = {
      {"the same files", [] {}},
      {"a newer release of ours",
       [&] {
         put_files(plugin, {"// 3.0.0", R"({"id": "tessarine", "version": "3.0.0"})", ""});
       }},
      {"no main.js any more",
       [&] {
         testing::fs::remove(plugin / "main.js");
         testing::write_text(plugin / "styles.css", "edited");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const auto before = snapshot(vault);
    const auto outcome = check_succeeds();
    EXPECT_FALSE(outcome.updated);
    EXPECT_FALSE(outcome.appliedToVault);
    EXPECT_EQ(snapshot(vault), before);
  }
}

// The headless host started with a pipe on its stdin and stdout; its stderr
// is dropped.
class BridgeProcess {
 public:
  // Both pipes are close-on-exec, so the child keeps only the ends dup2'd onto its stdin and
  // stdout, and its stderr is opened on /dev/null.
  explicit BridgeProcess(std::vector<std::string> options) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {TESSARINE_BRIDGE_EXE};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = ::fdopen(in[1], "w");
    out_ = ::fdopen(out[0], "r");
  }
  // Both streams are closed before the wait, so the child sees end of input and the wait can
  // finish.
  ~BridgeProcess() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // The request is one line. Closing stdin at once tells the host that no further requests follow.
  void send_and_close(const std::string& request) {
    std::fputs((request + "\n").c_str(), in_);
    std::fclose(in_);
    in_ = nullptr;
  }
  // The next line of output, without its line feed; empty at the end.
  std::string line() {
    char* text = nullptr;
    std::size_t size = 0;
    // getline allocates text itself and returns -1 at end of file, which gives an empty string
    // here.
    const ssize_t length = ::getline(&text, &size, out_);
    std::string result = length > 0 ? std::string(text, static_cast<std::size_t>(length)) : "";
    std::free(text);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
  }
  // Every line to the end, the answer last.
  std::string answer() {
    std::string last;
    // An empty line also ends the loop, so this relies on the host writing no empty line before
    // its last one.
    for (std::string next = line(); !next.empty(); next = line()) last = next;
    return last;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// Two launchers at once, one installing and one checking (each way round),
// round after round: the vault always ends with exactly the release the cache
// holds, never a mix and never the old release written over an applied one.
TEST_F(UpdatesTest, ProcessesInstallingAndCheckingAtOnceNeverMixAVault) {
  const path ca_file = home.path() / "test-ca.pem";
  testing::write_text(ca_file, authority.root_pem());
  const path vault = testing::make_folder(home.path() / "Vaults" / "Notes");
  const path plugin = plugin_folder(vault);
  const std::string install =
      R"({"id": 1, "cmd": "install_plugin", "args": {"vaultPath": ")" + vault.string() + R"("}})";
  const ReleaseFiles release;
  publish(release);
  // progress_pause slows the in-process install, so the two launchers overlap for longer.
  context.progress_pause = 20ms;  // the in-process install takes a while too
  ASSERT_TRUE(install_plugin(context, vault.string()));

  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Removing the cache each round makes the carried 1.0.0 current again, so every check finds
    // 1.2.0 newer and stores it.
    testing::fs::remove_all(cache());
    if (round % 2 == 0) {
      // The other launcher installs; this one checks once the install is under way.
      BridgeProcess other({});
      other.send_and_close(install);
      // Waiting for the first install-progress line means the other install is already under way
      // when this check starts.
      EXPECT_TRUE(other.line().find("install-progress") != std::string::npos);
      const auto outcome = check_succeeds();
      EXPECT_TRUE(outcome.updated);
      EXPECT_TRUE(outcome.appliedToVault);
      EXPECT_TRUE(other.answer().find("\"ok\"") != std::string::npos);
    } else {
      // The other launcher checks while this one installs.
      BridgeProcess other({"--api-base", server.base(), "--ca-file", ca_file.string()});
      other.send_and_close(R"({"id": 2, "cmd": "check_updates"})");
      const auto installed = install_plugin(context, vault.string());
      EXPECT_TRUE(installed) << (installed ? "" : installed.error().message);
      EXPECT_TRUE(other.answer().find("\"updated\":true") != std::string::npos);
    }
    // Whichever launcher finished last, the vault's three files equal the bundle now current, and
    // no temporaries remain.
    const PluginBundle current = load_plugin_bundle(context.carried, home.settings_folder());
    EXPECT_EQ(current.version, "1.2.0");
    EXPECT_EQ(files_in(plugin),
              (PluginFiles{current.main_js, current.manifest_json, current.styles_css}));
    EXPECT_EQ(temporaries_in(vault), std::vector<std::string>{});
  }
}

// Runs the headless host with the options, one request on its stdin, and
// gives what it wrote to stdout.
std::string run_bridge(const path& folder, const std::vector<std::string>& options,
                       const std::string& request) {
  // Stdin and stdout are files rather than pipes, so the host runs to completion with no reader
  // needed, and each call truncates the answer file.
  const path in = folder / "request.jsonl";
  const path out = folder / "answer.jsonl";
  testing::write_text(in, request + "\n");
  std::vector<std::string> args = {TESSARINE_BRIDGE_EXE};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  if (spawned == 0) waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return testing::read_text(out);
}

// The test root is written to a file only the second run is told about.
TEST_F(UpdatesTest, TheHeadlessHostChecksAgainstTheGivenServiceAndRoots) {
  const path ca_file = home.path() / "test-ca.pem";
  testing::write_text(ca_file, authority.root_pem());
  publish(ReleaseFiles{});
  const std::string request = R"({"id": 7, "cmd": "check_updates"})";

  // The carried roots don't know the test CA, and nothing else is consulted.
  EXPECT_EQ(run_bridge(home.path(), {"--api-base", server.base()}, request),
            std::string(R"({"id":7,"err":")") + kCantReach + "\"}\n");
  EXPECT_FALSE(testing::fs::exists(cache()));

  // A base given with a trailing slash and space is still accepted. The compact answer line
  // carries the request's id, then ok and the outcome.
  EXPECT_EQ(
      run_bridge(home.path(), {"--api-base", server.base() + "/ ", "--ca-file", ca_file.string()},
                 request),
      R"({"id":7,"ok":{"currentVersion":"1.0.0","latestVersion":"1.2.0","updated":true,)"
      R"("appliedToVault":false}})"
      "\n");
  EXPECT_EQ(load_plugin_bundle(context.carried, home.settings_folder()).version, "1.2.0");
}

}  // namespace
}  // namespace tessarine
