#include "webwindow/folder_picker.hpp"

namespace tessarine {

namespace {

using Done = std::function<void(std::optional<std::string>)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* done = static_cast<Done*>(data);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A folder with no local path (a remote location) can't be a vault.
      if (gchar* path = g_file_get_path(file)) {
        folder = path;
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  (*done)(std::move(folder));
  // Ours was the only reference; the emission holds its own until it ends.
  g_object_unref(dialog);
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, Done done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)),
      [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, G_CONNECT_DEFAULT);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tessarine
