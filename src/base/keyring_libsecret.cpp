/*
 * Supplies the Keyring that system_keyring returns. Every token query, read, store and removal
 * answers with the same KeyringFault value, so callers handle an error result rather than an
 * exception.
 */
#include "base/keyring.hpp"

namespace tessarine {
namespace {

class UnbuiltKeyring final : public Keyring {
 public:
  KeyringResult<bool> has_canvas_token(std::string_view) override { return missing(); }
  KeyringResult<std::string> read_canvas_token(std::string_view) override { return missing(); }
  KeyringResult<void> store_canvas_token(std::string_view, std::string_view) override {
    return missing();
  }
  KeyringResult<void> remove_canvas_token(std::string_view) override { return missing(); }

 private:
  static std::unexpected<KeyringFault> missing() {
    return std::unexpected(KeyringFault{"the keyring backend isn't built yet"});
  }
};

}  // namespace

// Each call builds a new instance; the instances hold no state.
std::shared_ptr<Keyring> system_keyring() { return std::make_shared<UnbuiltKeyring>(); }

}  // namespace tessarine
