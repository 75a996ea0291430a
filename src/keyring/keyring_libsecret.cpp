// The Secret Service of the user's session, through libsecret.
#include <libsecret/secret.h>

#include <chrono>
#include <string>

#include "base/platform.hpp"
#include "keyring/keyring.hpp"

namespace tessarine {
namespace {

using std::chrono::milliseconds;

// Searching never prompts, so an answer is due at once. Storing, reading and
// removing may ask the user to unlock the keyring, which takes a person.
constexpr milliseconds kSearchLimit{3'000};
constexpr milliseconds kPromptLimit{20'000};
// How long a cancelled call may take to wind down before it is abandoned.
constexpr milliseconds kWindDown{2'000};

const SecretSchema* canvas_schema() {
  static const SecretSchema schema = [] {
    SecretSchema built{};
    built.name = "app.tessarine.launcher.CanvasToken";
    built.flags = SECRET_SCHEMA_NONE;
    built.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    built.attributes[1] = {"canvas_url", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return built;
  }();
  return &schema;
}

// The attributes that name one item; the engine looks the token up by them.
struct ItemName {
  std::string application{kAppIdentifier};
  std::string canvas_url;
};

std::unexpected<KeyringFault> fault(GError* error, const char* fallback) {
  KeyringFault result{error != nullptr ? error->message : fallback};
  g_clear_error(&error);
  return std::unexpected(std::move(result));
}

struct Call {
  GAsyncResult* result = nullptr;
  bool abandoned = false;
};

void on_finished(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Call*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean on_deadline(gpointer cancellable) {
  g_cancellable_cancel(G_CANCELLABLE(cancellable));
  return G_SOURCE_REMOVE;
}

gboolean on_give_up(gpointer call) {
  static_cast<Call*>(call)->abandoned = true;
  return G_SOURCE_REMOVE;
}

GSource* attach_timer(GMainContext* context, milliseconds after, GSourceFunc function,
                      gpointer data) {
  GSource* timer = g_timeout_source_new(static_cast<guint>(after.count()));
  g_source_set_callback(timer, function, data, nullptr);
  g_source_attach(timer, context);
  return timer;
}

// Runs one asynchronous libsecret call to its end on a private main context,
// so the caller's own loop (the window's, on the UI thread) is not re-entered,
// and cancels it when it outlasts `limit`: a session bus without a Secret
// Service, or a keyring daemon that never answers, can't hold the launcher.
// `start(cancellable, callback, data)` begins the call; `finish(result)`
// turns its outcome into a KeyringResult.
template <class Start, class Finish>
auto run_call(milliseconds limit, Start start, Finish finish)
    -> decltype(finish(static_cast<GAsyncResult*>(nullptr))) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  // The call object outlives this function only when the call is abandoned;
  // its callback can then never run, since nobody iterates the context again.
  auto* call = new Call;
  GSource* deadline = attach_timer(context, limit, on_deadline, cancellable);
  GSource* give_up = attach_timer(context, limit + kWindDown, on_give_up, call);

  start(cancellable, on_finished, call);
  while (call->result == nullptr && !call->abandoned) g_main_context_iteration(context, TRUE);

  g_source_destroy(deadline);
  g_source_unref(deadline);
  g_source_destroy(give_up);
  g_source_unref(give_up);

  using Outcome = decltype(finish(static_cast<GAsyncResult*>(nullptr)));
  Outcome outcome = std::unexpected(KeyringFault{"the keyring didn't answer in time"});
  if (call->result != nullptr) {
    outcome = finish(call->result);
    g_object_unref(call->result);
  }
  g_object_unref(cancellable);
  // No client outlives the operation that made it.
  secret_service_disconnect();
  // The D-Bus objects just released hand their clean-up to this context;
  // let it run, or it would be lost with the context.
  if (!call->abandoned) {
    while (g_main_context_iteration(context, FALSE)) {
    }
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!call->abandoned) delete call;
  return outcome;
}

class SecretServiceKeyring final : public Keyring {
 public:
  KeyringResult<bool> has_canvas_token(std::string_view canvas_url) override {
    const ItemName name{.canvas_url = std::string(canvas_url)};
    return run_call(
        kSearchLimit,
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          // Without SECRET_SEARCH_UNLOCK, items in a locked keyring are found
          // too, and nobody is asked for a password.
          secret_password_search(canvas_schema(), SECRET_SEARCH_NONE, cancellable, done, data,
                                 "application", name.application.c_str(), "canvas_url",
                                 name.canvas_url.c_str(), nullptr);
        },
        [](GAsyncResult* result) -> KeyringResult<bool> {
          GError* error = nullptr;
          GList* items = secret_password_search_finish(result, &error);
          if (error != nullptr) return fault(error, "the keyring search failed");
          const bool found = items != nullptr;
          g_list_free_full(items, g_object_unref);
          return found;
        });
  }

  KeyringResult<std::string> read_canvas_token(std::string_view canvas_url) override {
    const ItemName name{.canvas_url = std::string(canvas_url)};
    return run_call(
        kPromptLimit,
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          secret_password_lookup(canvas_schema(), cancellable, done, data, "application",
                                 name.application.c_str(), "canvas_url", name.canvas_url.c_str(),
                                 nullptr);
        },
        [](GAsyncResult* result) -> KeyringResult<std::string> {
          GError* error = nullptr;
          gchar* secret = secret_password_lookup_finish(result, &error);
          if (error != nullptr) return fault(error, "the keyring lookup failed");
          std::string token = secret != nullptr ? secret : "";
          secret_password_free(secret);  // wipes the secret's memory
          return token;
        });
  }

  KeyringResult<std::string> read_canvas_token_without_prompt(
      std::string_view canvas_url) override {
    const ItemName name{.canvas_url = std::string(canvas_url)};
    return run_call(
        kSearchLimit,
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          // Secrets of unlocked items come with the search; without
          // SECRET_SEARCH_UNLOCK a locked keyring is never asked to open.
          secret_password_search(canvas_schema(), SECRET_SEARCH_LOAD_SECRETS, cancellable, done,
                                 data, "application", name.application.c_str(), "canvas_url",
                                 name.canvas_url.c_str(), nullptr);
        },
        [](GAsyncResult* result) -> KeyringResult<std::string> {
          GError* error = nullptr;
          GList* items = secret_password_search_finish(result, &error);
          if (error != nullptr) return fault(error, "the keyring search failed");
          if (items == nullptr) return std::string();
          KeyringResult<std::string> outcome =
              std::unexpected(KeyringFault{"the keyring's item can't be read without unlocking"});
          if (SECRET_IS_ITEM(items->data)) {
            auto* item = SECRET_ITEM(items->data);
            SecretValue* value =
                secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
            if (value != nullptr) {
              const gchar* text = secret_value_get_text(value);
              if (text != nullptr) outcome = std::string(text);
              secret_value_unref(value);
            }
          }
          g_list_free_full(items, g_object_unref);
          return outcome;
        });
  }

  KeyringResult<void> store_canvas_token(std::string_view canvas_url,
                                         std::string_view token) override {
    const ItemName name{.canvas_url = std::string(canvas_url)};
    const std::string label = "Tessarine Canvas access token for " + name.canvas_url;
    const std::string secret(token);
    return run_call(
        kPromptLimit,
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          secret_password_store(canvas_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                secret.c_str(), cancellable, done, data, "application",
                                name.application.c_str(), "canvas_url", name.canvas_url.c_str(),
                                nullptr);
        },
        [](GAsyncResult* result) -> KeyringResult<void> {
          GError* error = nullptr;
          if (!secret_password_store_finish(result, &error)) {
            return fault(error, "the keyring refused the token");
          }
          return {};
        });
  }

  KeyringResult<void> remove_canvas_token(std::string_view canvas_url) override {
    const ItemName name{.canvas_url = std::string(canvas_url)};
    return run_call(
        kPromptLimit,
        [&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
          secret_password_clear(canvas_schema(), cancellable, done, data, "application",
                                name.application.c_str(), "canvas_url", name.canvas_url.c_str(),
                                nullptr);
        },
        [](GAsyncResult* result) -> KeyringResult<void> {
          GError* error = nullptr;
          // False without an error means there was nothing to remove.
          if (!secret_password_clear_finish(result, &error) && error != nullptr) {
            return fault(error, "the keyring couldn't remove the token");
          }
          return {};
        });
  }
};

}  // namespace

std::shared_ptr<Keyring> system_keyring() {
  return std::make_shared<SecretServiceKeyring>();
}

}  // namespace tessarine
