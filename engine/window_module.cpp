// The module goes from the engine's own bytes into an anonymous memory file
// and is loaded from there: the engine stays one file, as it is installed,
// and nothing is written to disk.
#include "window_module.hpp"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/files.hpp"

namespace tessarine::engine {

namespace {

int cannot_open(const std::string& why) {
  std::fprintf(stderr, "Couldn't open Cerebrine's window: %s.\n", why.c_str());
  return 1;
}

}  // namespace

int run_window_module(const char* vault) {
  const std::string_view bytes = find_embedded(embedded_brain_window(), "cerebrine-window.so");
  if (bytes.empty()) return cannot_open("this engine carries no window");
  const int fd = ::memfd_create("cerebrine-window", MFD_CLOEXEC);
  if (fd < 0) return cannot_open(std::strerror(errno));
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return cannot_open(written.error().message());
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);
  if (module == nullptr) {
    const char* why = ::dlerror();
    return cannot_open(why != nullptr ? why : "the module didn't load");
  }
  using Entry = int (*)(const char*);
  auto* entry = reinterpret_cast<Entry>(::dlsym(module, "tessarine_run_brain_window"));
  if (entry == nullptr) return cannot_open("the module has no window in it");
  // Never unloaded: the window's threads and GTK live until the process ends.
  return entry(vault);
}

}  // namespace tessarine::engine
