// Where the launcher keeps the secret it must not write in the clear: the
// Canvas access token, one item per Canvas address. Each platform has one
// backend (libsecret's Secret Service on Linux; a keychain backend stands
// beside it on macOS); tests inject their own through Context.
//
// The engine finds the token by the same item: on the Secret Service, the
// attributes "application" = "app.tessarine.launcher" and "canvas_url" = the
// "canvas_url" of canvas_config.json; a "token" still in that file (kept there
// when no keyring answered) comes first.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tessarine {

// Why the keyring gave no answer. For tests and diagnosis only: it is never
// shown to the user, and never holds a secret.
struct KeyringFault {
  std::string reason;
};

template <class T>
using KeyringResult = std::expected<T, KeyringFault>;

class Keyring {
 public:
  virtual ~Keyring() = default;

  // Whether a token is kept for the address. Never asks the user to unlock.
  virtual KeyringResult<bool> has_canvas_token(std::string_view canvas_url) = 0;
  // The token kept for the address, empty when there is none. May ask the
  // user to unlock the keyring.
  virtual KeyringResult<std::string> read_canvas_token(std::string_view canvas_url) = 0;
  // The same without ever asking the user: a locked keyring answers a fault.
  // For runs nobody watches (the hourly sync). A keyring that never prompts
  // needs no override.
  virtual KeyringResult<std::string> read_canvas_token_without_prompt(std::string_view canvas_url) {
    return read_canvas_token(canvas_url);
  }
  // Keeps the token for the address, replacing any kept before.
  virtual KeyringResult<void> store_canvas_token(std::string_view canvas_url,
                                                 std::string_view token) = 0;
  // Forgets the token for the address; none kept is fine.
  virtual KeyringResult<void> remove_canvas_token(std::string_view canvas_url) = 0;
};

// The keyring of the user's session on this platform. Connects on first use,
// never when made.
std::shared_ptr<Keyring> system_keyring();

}  // namespace tessarine
