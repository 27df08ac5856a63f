#pragma once
// The window's drop target as GTK would call it, with the list of files
// that a drag carries.

#include <gtk/gtk.h>

#include <vector>

#include "platform/linux/shell_linux.hpp"

namespace chorvale::testing {

inline GtkDropTarget* dropTargetOf(platform::LinuxShell& shell) {
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(shell.window()->gobj()));
  GtkDropTarget* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(c)) found = GTK_DROP_TARGET(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

// Whether the target took the drop.
inline bool dropFiles(GtkDropTarget* target, const std::vector<GFile*>& files) {
  GdkFileList* list = gdk_file_list_new_from_array(const_cast<GFile**>(files.data()), files.size());
  GValue value = G_VALUE_INIT;
  g_value_init(&value, GDK_TYPE_FILE_LIST);
  g_value_take_boxed(&value, list);
  gboolean taken = FALSE;
  g_signal_emit_by_name(target, "drop", &value, 10.0, 10.0, &taken);
  g_value_unset(&value);
  return taken;
}

}  // namespace chorvale::testing
