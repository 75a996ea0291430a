/*
 * Builds the description of Cerebrine's web window and runs it. It checks the vault folder first,
 * then starts a thread that follows the vault into a GraphHolder shared with the page's bridge
 * commands, so commands answer from whatever snapshot the follower last published. The follower's
 * events are passed to the page's event sink. The layout cache and the view settings go under the
 * engine data folder only when there is one.
 */
#include "brain/window/brain_window.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "brain/vault/vault_files.hpp"
#include "brain/window/brain_page.hpp"
#include "contract/engine_contract.hpp"

namespace tessarine::brain {

namespace {

// As strict as the launcher's: the bridge travels over script messages, so
// the page needs no connection; three.js compiles shaders, never script, so
// no 'unsafe-eval'.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob:; connect-src 'none'";

}  // namespace

// The title ends in the vault's folder name, so a vault at "/a/My Vault/" gives "Cerebrine — My
// Vault".
WindowDescription brain_window_description(const std::filesystem::path& vault,
                                           std::span<const EmbeddedFile> page_files,
                                           const WindowTestHooks& hooks) {
  return WindowDescription{
      .app_id = "app.tessarine.cerebrine",
      .product_name = "Cerebrine",
      .title = "Cerebrine — " + vault_folder_name(vault),
      .owner = "Cerebrine",
      .width = 1100,
      .height = 760,
      .resizable = true,
      .page_files = page_files,
      .content_security_policy = kContentSecurityPolicy,
      .webgl = true,
      .first_screen_command = "graph",
      .start_failure = "Cerebrine could not start",
      .hooks = hooks,
  };
}

int run_brain_window(const std::filesystem::path& vault, const WindowTestHooks& hooks,
                     std::span<const EmbeddedFile> page_files) {
  // Checked before any window or thread exists, so a bad path costs only one sentence on standard
  // error and status 1.
  if (auto checked = check_vault_folder(vault); !checked) {
    std::fprintf(stderr, "%s\n", checked.error().message.c_str());
    return 1;
  }
  auto holder = std::make_shared<GraphHolder>();
  const auto data_folder = contract::engine_data_folder_path();
  FollowOptions follow;
  // With no data folder, the layout cache stays unset and every run lays the graph out from
  // scratch.
  if (data_folder)
    follow.layout_cache = per_vault_file(*data_folder, "brain-layout", vault, ".bin");
  // Ends (and is joined) after the window: its events go nowhere once the
  // loop has stopped.
  std::jthread follower;
  const int status =
      run_web_window(brain_window_description(vault, page_files, hooks), [&](PageEventSink events) {
        // Started inside the setup callback, once the page's event sink exists; assigning to the
        // outer jthread keeps it running until this function returns.
        follower = follow_vault(
            vault, holder,
            [events](std::string_view name, std::string payload) {
              events(name, EventPayload::from_text(std::move(payload)));
            },
            follow);
        // The same holder goes to the commands, so `graph` and `active_note` read what the
        // follower published; each asynchronous command gets a thread of its own.
        return std::make_unique<Bridge>(
            brain_page_commands(holder, PageSetup{.vault = vault,
                                                  .vault_name = vault_folder_name(vault),
                                                  .opener = platform_url_opener(),
                                                  .data_folder = data_folder}),
            thread_per_task());
      });
  return status;
}

}  // namespace tessarine::brain
