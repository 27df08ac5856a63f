#pragma once
// The platform's View on GTK: one widget, kept alive while the view lives.

#include <gtk/gtk.h>

#include "platform/shell.hpp"

namespace chorvale::platform {

class GtkView : public View {
 public:
  // Takes a reference to `widget` (sinking a floating one).
  explicit GtkView(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}
  // A widget still shown keeps living in its container.
  ~GtkView() override { g_object_unref(widget_); }
  GtkView(const GtkView&) = delete;
  GtkView& operator=(const GtkView&) = delete;

  GtkWidget* widget() const { return widget_; }

 private:
  GtkWidget* widget_;
};

// The widget of a view made by the GTK layer; nothing for a null view or
// one made elsewhere.
inline GtkWidget* widgetOf(const std::shared_ptr<View>& view) {
  auto* v = dynamic_cast<GtkView*>(view.get());
  return v ? v->widget() : nullptr;
}

}  // namespace chorvale::platform
