#include "webwindow/main_thread.hpp"

#include <glib.h>

namespace tessarine {

void run_on_main(std::function<void()> job) {
  // An idle source rather than g_main_context_invoke: invoke runs the job on
  // the calling thread whenever it can acquire the context, which a worker can
  // before the loop starts or after it ends.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace tessarine
