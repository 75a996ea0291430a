#include <dlfcn.h>

#include "net/curl_api.hpp"

namespace tessarine {

namespace {

// The library's name as its Debian package installs it (libcurl4 and its
// successors keep this soname).
constexpr const char* kLibrary = "libcurl.so.4";

template <class Function>
bool bind(void* library, const char* name, Function& into) {
  into = reinterpret_cast<Function>(dlsym(library, name));
  return into != nullptr;
}

const CurlApi* load() {
  // Never closed: sessions may live to the end of the process.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static CurlApi api;
  const bool bound =
      bind(library, "curl_global_init", api.global_init) &&
      bind(library, "curl_easy_init", api.easy_init) &&
      bind(library, "curl_easy_cleanup", api.easy_cleanup) &&
      bind(library, "curl_easy_setopt", api.easy_setopt) &&
      bind(library, "curl_easy_getinfo", api.easy_getinfo) &&
      bind(library, "curl_easy_pause", api.easy_pause) &&
      bind(library, "curl_easy_strerror", api.easy_strerror) &&
      bind(library, "curl_multi_init", api.multi_init) &&
      bind(library, "curl_multi_cleanup", api.multi_cleanup) &&
      bind(library, "curl_multi_add_handle", api.multi_add_handle) &&
      bind(library, "curl_multi_remove_handle", api.multi_remove_handle) &&
      bind(library, "curl_multi_perform", api.multi_perform) &&
      bind(library, "curl_multi_poll", api.multi_poll) &&
      bind(library, "curl_multi_info_read", api.multi_info_read) &&
      bind(library, "curl_multi_strerror", api.multi_strerror) &&
      bind(library, "curl_slist_append", api.slist_append) &&
      bind(library, "curl_slist_free_all", api.slist_free_all) &&
      bind(library, "curl_url", api.url) && bind(library, "curl_url_set", api.url_set) &&
      bind(library, "curl_url_get", api.url_get) &&
      bind(library, "curl_url_cleanup", api.url_cleanup) &&
      bind(library, "curl_url_strerror", api.url_strerror) && bind(library, "curl_free", api.free);
  return bound ? &api : nullptr;
}

}  // namespace

const CurlApi* curl_api() {
  // Loaded once, on the first session: a function-local static is
  // initialised once even when two threads open sessions together.
  static const CurlApi* const api = load();
  return api;
}

}  // namespace tessarine
